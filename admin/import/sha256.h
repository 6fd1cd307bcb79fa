// SHA-256 of a run of bytes: the digest that tells one data file from every
// other, so that the same file is never imported twice.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>

namespace admin {

class Sha256 {
public:
    Sha256();
    // Adds bytes to the message.
    void Add(const void* bytes, size_t size);
    // The digest of everything added; the object is spent afterwards.
    std::array<uint8_t, 32> Finish();

    // The digest of bytes, at once.
    static std::array<uint8_t, 32> Of(const std::string& bytes);

private:
    void Block(const uint8_t* block);

    uint32_t state_[8];
    uint8_t pending_[64];
    size_t pending_size_ = 0;
    uint64_t length_ = 0;
};

// 64 lower-case hex digits.
std::string Hex_Text(const std::array<uint8_t, 32>& digest);

}  // namespace admin
