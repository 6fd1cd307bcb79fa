#include "admin/copy_rows.h"

namespace admin {

namespace {

const char DIGITS[] = "0123456789abcdef";

// Each byte's value as a hex digit; -1 for any other byte.
}  // namespace

void CopyRows::Separate() {
    if (fields_++ > 0) text_.push_back('\t');
}

void CopyRows::Bytes(const char* bytes, size_t size) {
    Separate();
    // In COPY's text format a backslash escapes, so the bytea input
    // "\x..." is written with its backslash doubled.
    text_.append("\\\\x");
    const size_t start = text_.size();
    text_.resize(start + 2 * size);
    char* out = &text_[start];
    for (size_t i = 0; i < size; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        *out++ = DIGITS[byte >> 4];
        *out++ = DIGITS[byte & 15];
    }
}

void CopyRows::Number(int64_t value) {
    Separate();
    char digits[24];
    int length = 0;
    // Built from the magnitude as unsigned, so the most negative one too.
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value)
                                   : static_cast<uint64_t>(value);
    do {
        digits[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) text_.push_back('-');
    while (length > 0) text_.push_back(digits[--length]);
}

void CopyRows::End_Row() {
    text_.push_back('\n');
    fields_ = 0;
}

}  // namespace admin
