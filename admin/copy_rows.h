// Rows for PostgreSQL's COPY in its text format, built without any outside
// byte reaching the stream as it is: bytea columns go as hex ("\\x..."), so
// a key or a name can hold tabs, line ends or backslashes and still cannot
// end a field or a row; numbers are digits. Gathered into blocks of about
// BLOCK bytes for PQputCopyData.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace admin {

class CopyRows {
public:
    static constexpr size_t BLOCK = 1 << 18;

    CopyRows() { text_.reserve(BLOCK + 4096); }

    // Appends a bytea field (its bytes as hex), a bigint field, and ends rows.
    void Bytes(const char* bytes, size_t size);
    void Bytes(const std::string& bytes) { Bytes(bytes.data(), bytes.size()); }
    void Number(int64_t value);
    void End_Row();

    // Whether a block is ready to send.
    bool Full() const { return text_.size() >= BLOCK; }
    const std::string& Text() const { return text_; }
    // Fields in the row being built.
    int Fields() const { return fields_; }
    // Hands the rows so far to *block and starts afresh (keeping storage).
    void Move_To(std::string* block) {
        block->swap(text_);
        text_.clear();
        fields_ = 0;
    }

private:
    void Separate();

    std::string text_;
    int fields_ = 0;  // in the row being built
};

}  // namespace admin
