/*
 * Takes a binary COPY stream in pieces cut at any byte and hands each whole row to the row
 * handler. Feed passes the bytes to Parse, which tells how many it used up; the rest waits in
 * pending_ and is parsed again with the next piece behind it. After a fault, or once the handler
 * asks to stop, every later Feed and Finish answers false. Finish belongs after the last piece, as
 * only it notices a stream cut short.
 */
#include "admin/database/binary_copy_reader.h"

#include <string.h>

#include <utility>

namespace admin {

namespace {

// "PGCOPY\n\377\r\n\0": the signature binary COPY starts with.
const char SIGNATURE[] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n', '\0'};
const size_t SIGNATURE_SIZE = sizeof SIGNATURE;
// The signature, the flags and the header extension's length.
const size_t HEADER_SIZE = SIGNATURE_SIZE + 4 + 4;

// Read through unsigned char, since plain char may be signed and a byte such as 0xff would then
// spread its sign over the higher bits.
inline uint32_t Be32(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (static_cast<uint32_t>(u[0]) << 24) | (static_cast<uint32_t>(u[1]) << 16) |
           (static_cast<uint32_t>(u[2]) << 8) | u[3];
}

inline uint16_t Be16(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>((u[0] << 8) | u[1]);
}

}  // namespace

BinaryCopyReader::BinaryCopyReader(int columns, RowHandler on_row)
    : columns_(columns), on_row_(std::move(on_row)), fields_(static_cast<size_t>(columns)) {}

bool BinaryCopyReader::Fail(const std::string& why) {
    failed_ = true;
    error_ = why;
    return false;
}

// A NULL field has size -1, so it is refused here too, with *value left alone.
bool BinaryCopyReader::Int8(const CopyField& field, int64_t* value) {
    if (field.size != 8) return false;
    const uint64_t high = Be32(field.data);
    const uint64_t low = Be32(field.data + 4);
    *value = static_cast<int64_t>((high << 32) | low);
    return true;
}

// Moves *used past the header and each whole row, never into an unfinished one. True can also mean
// that more bytes are needed.
bool BinaryCopyReader::Parse(const char* data, size_t size, size_t* used) {
    size_t at = 0;
    *used = 0;
    if (!header_read_) {
        if (size < HEADER_SIZE) {
            // Enough of it to tell a stream that is not binary COPY at once.
            const size_t seen = size < SIGNATURE_SIZE ? size : SIGNATURE_SIZE;
            if (memcmp(data, SIGNATURE, seen) != 0) return Fail("the rows are not binary COPY");
            return true;
        }
        if (memcmp(data, SIGNATURE, SIGNATURE_SIZE) != 0) {
            return Fail("the rows are not binary COPY");
        }
        const uint32_t flags = Be32(data + SIGNATURE_SIZE);
        // Bits 16 to 31 are critical: a reader that does not know one must
        // not go on. Bit 16 (OIDs in the rows) is one this reader does not read.
        if ((flags & 0xffff0000u) != 0) return Fail("the rows hold a part this reader cannot read");
        const uint32_t extension = Be32(data + SIGNATURE_SIZE + 4);
        // At least the 19 bytes of HEADER_SIZE are here, so the subtraction cannot wrap. With 20
        // bytes and an extension of 5, 5 is above 1: nothing is used up, and the header is read
        // from its start again with the next piece.
        if (extension > size - HEADER_SIZE) {
            // The extension (which a reader may skip) is not all here yet.
            if (extension > (1u << 20)) return Fail("the rows' header is too long");
            return true;
        }
        at = HEADER_SIZE + extension;
        header_read_ = true;
        *used = at;
    }
    while (at < size) {
        // Even one byte after the end marker is a fault, whether it comes in the same piece or a
        // later one.
        if (ended_) return Fail("the rows go on after their end");
        if (size - at < 2) break;
        const int16_t count = static_cast<int16_t>(Be16(data + at));
        if (count == -1) {
            ended_ = true;
            at += 2;
            *used = at;
            continue;
        }
        if (count != columns_) {
            return Fail("a row holds " + std::to_string(count) + " fields, not " +
                        std::to_string(columns_));
        }
        // The row is measured with a position of its own, and at follows only when the row is
        // whole. Two columns, one of 8 bytes and one NULL, take 2 + 4 + 8 + 4 = 18 bytes.
        size_t next = at + 2;
        bool whole = true;
        for (int i = 0; i < columns_; ++i) {
            if (size - next < 4) {
                whole = false;
                break;
            }
            const int32_t length = static_cast<int32_t>(Be32(data + next));
            next += 4;
            if (length < -1) return Fail("a field has a negative length");
            fields_[i].size = length;
            fields_[i].data = data + next;
            if (length == -1) continue;
            if (size - next < static_cast<size_t>(length)) {
                whole = false;
                break;
            }
            next += static_cast<size_t>(length);
        }
        if (!whole) break;
        ++rows_;
        // The fields point into the buffer being parsed, so the handler must copy whatever it
        // wants to keep.
        if (!on_row_(fields_.data())) {
            failed_ = true;
            // An empty error_ makes Feed and Finish leave *error untouched, so the handler's own
            // reason stands.
            error_.clear();
            return false;
        }
        at = next;
        *used = at;
    }
    return true;
}

bool BinaryCopyReader::Feed(const char* data, size_t size, std::string* error) {
    if (failed_) {
        if (!error_.empty()) *error = error_;
        return false;
    }
    size_t used = 0;
    bool ok;
    // With nothing left over, rows are parsed where they lie and only an unfinished tail is
    // copied.
    if (pending_.empty()) {
        ok = Parse(data, size, &used);
        if (ok && used < size) pending_.assign(data + used, size - used);
    } else {
        // The leftover and the new piece are joined because Parse needs a row in one stretch of
        // memory.
        pending_.append(data, size);
        ok = Parse(pending_.data(), pending_.size(), &used);
        if (ok) pending_.erase(0, used);
    }
    if (!ok && !error_.empty()) *error = error_;
    return ok;
}

bool BinaryCopyReader::Finish(std::string* error) const {
    if (failed_) {
        if (!error_.empty()) *error = error_;
        return false;
    }
    // A stream without rows is still whole: a header with no extension and the end marker, 19 + 2
    // = 21 bytes.
    if (!ended_ || !pending_.empty()) {
        *error = !header_read_ ? "the rows ended before their header"
                               : "the rows ended midway, without their end marker";
        return false;
    }
    return true;
}

}  // namespace admin
