// Rows of PostgreSQL's COPY ... TO STDOUT (FORMAT binary): the signature and
// header, then per row a 16-bit field count and each field as a 32-bit
// length (-1: null) and its bytes, all most significant byte first, then a
// count of -1 that ends the stream. Read as it arrives, in whatever pieces
// (PQgetCopyData gives a row a piece, the header with the first row): a row
// split over pieces waits for the rest. A bytea field is its bytes as they
// are, so nothing is decoded and no byte of a name or key can end a field.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace admin {

// One field of a row: its bytes (valid during the call that hands it), or
// null (size -1).
struct CopyField {
    const char* data;
    int32_t size;
};

class BinaryCopyReader {
public:
    // on_row gets each row's fields (exactly columns of them) and answers
    // false to stop (its own error then stands).
    using RowHandler = std::function<bool(const CopyField* fields)>;

    BinaryCopyReader(int columns, RowHandler on_row);

    // Takes the next piece of the stream. False with *error when the stream
    // is not binary COPY of columns fields, or on_row answered false; every
    // later Feed then fails too.
    bool Feed(const char* data, size_t size, std::string* error);
    // After the last piece: false with *error unless the stream ended as it
    // should (header, whole rows, the end marker, nothing after it).
    bool Finish(std::string* error) const;
    // Rows handed so far.
    long long Rows() const { return rows_; }

    // A bigint field's value (8 bytes); false for any other size.
    static bool Int8(const CopyField& field, int64_t* value);

private:
    // Reads what it can of [data, data + size); *used: bytes consumed (whole
    // header or rows only). False on a fault (error_ set).
    bool Parse(const char* data, size_t size, size_t* used);
    bool Fail(const std::string& why);

    int columns_;
    RowHandler on_row_;
    std::string pending_;  // the start of a row (or header) cut off by a piece's end
    std::string error_;
    std::vector<CopyField> fields_;
    long long rows_ = 0;
    bool header_read_ = false;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace admin
