#include "file/console_text.h"

#include <string.h>

namespace {

bool Is_Control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Whether a backslash right before byte must be doubled to stay a backslash.
bool Escape_Follows(unsigned char byte) {
    return byte == '\\' || byte == 't' || byte == 'n' || byte == 'r' || byte == 'x' ||
           Is_Control(byte);
}

}  // namespace

void Append_Escaped(StringClass* line, const char* text, int length) {
    if (line == nullptr || text == nullptr) return;
    const int count = length < 0 ? static_cast<int>(strlen(text)) : length;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    int plain = 0;  // start of the run of bytes not yet appended
    for (int at = 0; at < count; ++at) {
        const unsigned char byte = bytes[at];
        const bool doubled_backslash = byte == '\\' && at + 1 < count && Escape_Follows(bytes[at + 1]);
        if (!Is_Control(byte) && !doubled_backslash) continue;
        if (at > plain) line->Append(text + plain, at - plain);
        plain = at + 1;
        if (doubled_backslash) {
            line->Append("\\\\", 2);
        } else if (byte == '\t') {
            line->Append("\\t", 2);
        } else if (byte == '\n') {
            line->Append("\\n", 2);
        } else if (byte == '\r') {
            line->Append("\\r", 2);
        } else {
            static const char HEX[] = "0123456789ABCDEF";
            const char escape[4] = {'\\', 'x', HEX[byte >> 4], HEX[byte & 0x0F]};
            line->Append(escape, 4);
        }
    }
    if (count > plain) line->Append(text + plain, count - plain);
}
