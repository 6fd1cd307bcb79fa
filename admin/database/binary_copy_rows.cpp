/*
 * Builds the stream in one string. The constructor writes the header, a row's first field reserves
 * two bytes for the field count, and End_Row fills them in. Move_To belongs between rows, since it
 * forgets where an open row's count goes, and Finish comes after the last End_Row.
 */
#include "admin/database/binary_copy_rows.h"

namespace admin {

namespace {

void Put_Big_Endian(std::string* text, uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        text->push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

// "PGCOPY\n\377\r\n\0", no flags, no header extension.
const char SIGNATURE[] = "PGCOPY\n\377\r\n";

}  // namespace

BinaryCopyRows::BinaryCopyRows() {
    text_.reserve(BLOCK + 4096);
    text_.append(SIGNATURE, sizeof SIGNATURE);  // its NUL included
    Put_Big_Endian(&text_, 0, 4);
    Put_Big_Endian(&text_, 0, 4);
    row_start_ = text_.size();
}

void BinaryCopyRows::Start_Field(uint32_t size) {
    if (fields_++ == 0) {
        row_start_ = text_.size();
        Put_Big_Endian(&text_, 0, 2);  // the count, set by End_Row
    }
    Put_Big_Endian(&text_, size, 4);
}

void BinaryCopyRows::Bytes(const char* bytes, size_t size) {
    Start_Field(static_cast<uint32_t>(size));
    text_.append(bytes, size);
}

void BinaryCopyRows::Number(int64_t value) {
    Start_Field(8);
    Put_Big_Endian(&text_, static_cast<uint64_t>(value), 8);
}

void BinaryCopyRows::End_Row() {
    // No field reserved a count, so a zero one is appended whole.
    if (fields_ == 0) {
        Put_Big_Endian(&text_, 0, 2);
        return;
    }
    // A row of two fields turns its reserved bytes into 0 and 2.
    text_[row_start_] = static_cast<char>((fields_ >> 8) & 0xff);
    text_[row_start_ + 1] = static_cast<char>(fields_ & 0xff);
    fields_ = 0;
}

void BinaryCopyRows::Finish() { Put_Big_Endian(&text_, 0xffff, 2); }

}  // namespace admin
