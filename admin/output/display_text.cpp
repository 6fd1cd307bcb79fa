#include "admin/output/display_text.h"

#include "file/console_text.h"
#include "host/string_class.h"
#include "ledger/whole_credits.h"

namespace admin {

std::string Escaped(const char* text, size_t length) {
    // The file layer's escaping, so the tool and the bank's console lines
    // show one name alike. A NUL byte cannot pass through its text type, so
    // each NUL is shown here and the pieces between go through it.
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != '\0') continue;
        if (i > start) {
            StringClass piece;
            Append_Escaped(&piece, text + start, static_cast<int>(i - start));
            out.append(piece.Peek_Buffer(), piece.Get_Length());
        }
        if (i < length) out += "\\x00";
        start = i + 1;
    }
    return out;
}

std::string Escaped(const std::string& text) { return Escaped(text.data(), text.size()); }

std::string Credits_Text(int64_t value) {
    char text[CREDITS_TEXT_SIZE];
    const int length = Format_Credits(value, text);
    return std::string(text, length > 0 ? length : 0);
}

bool Parse_Credits(const std::string& text, bool allow_negative, int64_t* value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-' && !allow_negative) return false;
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return false;
    const uint64_t most = static_cast<uint64_t>(INT64_MAX);
    uint64_t result = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (result > (most - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = negative ? -static_cast<int64_t>(result) : static_cast<int64_t>(result);
    return true;
}

}  // namespace admin
