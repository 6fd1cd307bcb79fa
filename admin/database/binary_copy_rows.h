// Rows for PostgreSQL's COPY in its binary format: every field its length and
// its bytes, so no byte of a key or a name is ever read as a separator, and
// the server parses no hex or digits (a good part of a bulk load's time).
// The signature heads the first block and the trailer ends the last, once
// Finish is called. Gathered into blocks of about BLOCK bytes for
// PQputCopyData.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace admin {

class BinaryCopyRows {
public:
    static constexpr size_t BLOCK = 1 << 18;

    BinaryCopyRows();

    // Appends a bytea field, a bigint field, and ends rows.
    void Bytes(const char* bytes, size_t size);
    void Bytes(const std::string& bytes) { Bytes(bytes.data(), bytes.size()); }
    void Number(int64_t value);
    void End_Row();
    // Appends the trailer that ends the COPY's data.
    void Finish();

    bool Full() const { return text_.size() >= BLOCK; }
    const std::string& Text() const { return text_; }
    // Fields in the row being built.
    int Fields() const { return fields_; }
    // Hands the bytes so far to *block and starts afresh (keeping storage).
    void Move_To(std::string* block) {
        block->swap(text_);
        text_.clear();
        fields_ = 0;
        row_start_ = 0;
    }

private:
    void Start_Field(uint32_t size);

    std::string text_;
    int fields_ = 0;        // in the row being built
    size_t row_start_ = 0;  // where its field count goes
};

}  // namespace admin
