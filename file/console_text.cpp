/*
 * Appends text to a line with control bytes written as \xNN, copying the runs between them whole.
 */
#include "file/console_text.h"

#include <string.h>

namespace {

bool Is_Control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

void Append_Escaped(StringClass* line, const char* text, int length) {
    if (line == nullptr || text == nullptr) return;
    const int count = length < 0 ? static_cast<int>(strlen(text)) : length;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    int plain = 0;  // start of the run of bytes not yet appended
    for (int at = 0; at < count; ++at) {
        const unsigned char byte = bytes[at];
        // A backslash before x is escaped too, so a literal \x0A in the text comes out as \x5Cx0A
        // and cannot be mistaken for an escaped line feed.
        const bool backslash_before_x = byte == '\\' && at + 1 < count && bytes[at + 1] == 'x';
        if (!Is_Control(byte) && !backslash_before_x) continue;
        if (at > plain) line->Append(text + plain, at - plain);
        plain = at + 1;
        static const char HEX[] = "0123456789ABCDEF";
        // Byte 0x1B gives \x1B; the array has no terminator, hence the explicit length.
        const char escape[4] = {'\\', 'x', HEX[byte >> 4], HEX[byte & 0x0F]};
        line->Append(escape, 4);
    }
    if (count > plain) line->Append(text + plain, count - plain);
}
