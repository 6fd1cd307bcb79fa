/*
 * Condenses an import's accounts into values that can be compared with earlier imports: one digest
 * over keys and balances, and a sorted list of key hashes. Both go through the same big-endian
 * helpers, which fix the byte order whatever the machine. Key_Hashes sorts what its threads
 * computed, and Shared_Key_Count relies on that order to compare two lists in one pass.
 */
#include "admin/import/import_content.h"

#include <algorithm>
#include <future>
#include <thread>

#include "admin/import/sha256.h"

namespace admin {

namespace {

void Put_Big_Endian(uint64_t value, int bytes, uint8_t* out) {
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value & 0xff);
        value >>= 8;
    }
}

uint64_t Read_Big_Endian(const char* bytes) {
    uint64_t value = 0;
    // The cast keeps bytes of 0x80 and above from being sign-extended over the bits already read.
    for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

uint64_t Key_Hash(const std::string& key) {
    const std::array<uint8_t, 32> digest = Sha256::Of(key);
    return Read_Big_Endian(reinterpret_cast<const char*>(digest.data()));
}

}  // namespace

std::array<uint8_t, 32> Accounts_Digest(const std::vector<ImportAccount>& accounts,
                                        const std::vector<size_t>& by_key) {
    Sha256 digest;
    for (size_t index : by_key) {
        const ImportAccount& account = accounts[index];
        uint8_t length[4];
        // The length marks where a key ends, so key bytes cannot pass for balance bytes of a
        // neighbouring account.
        Put_Big_Endian(account.key.size(), 4, length);
        digest.Add(length, sizeof(length));
        digest.Add(account.key.data(), account.key.size());
        uint8_t balance[8];
        Put_Big_Endian(static_cast<uint64_t>(account.balance), 8, balance);
        digest.Add(balance, sizeof(balance));
    }
    return digest.Finish();
}

std::vector<uint64_t> Key_Hashes(const std::vector<ImportAccount>& accounts) {
    std::vector<uint64_t> hashes(accounts.size());
    // A SHA-256 a key: a million keys are worth a few threads.
    const size_t threads = std::max<size_t>(1, std::min<size_t>(4, accounts.size() / 50000));
    std::vector<std::future<void>> parts;
    // Rounded up so that no account is left over: 100001 accounts give 2 threads and a share of
    // 50001, hence the ranges 0 to 50001 and 50001 to 100001.
    const size_t share = (accounts.size() + threads - 1) / threads;
    for (size_t t = 0; t < threads; ++t) {
        const size_t begin = std::min(accounts.size(), t * share);
        const size_t end = std::min(accounts.size(), begin + share);
        // Each part writes only its own range of a vector that is already full size, so no lock is
        // needed.
        parts.push_back(std::async(std::launch::async, [&accounts, &hashes, begin, end] {
            for (size_t i = begin; i < end; ++i) hashes[i] = Key_Hash(accounts[i].key);
        }));
    }
    for (std::future<void>& part : parts) part.get();
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

std::string Key_Hashes_Bytes(const std::vector<uint64_t>& hashes) {
    std::string bytes(hashes.size() * 8, '\0');
    for (size_t i = 0; i < hashes.size(); ++i) {
        Put_Big_Endian(hashes[i], 8, reinterpret_cast<uint8_t*>(&bytes[i * 8]));
    }
    return bytes;
}

// Walks both ascending lists once. With hashes 2, 5, 9 and stored 5, 7, 9, the 5 skips 2 and
// matches, 7 matches nothing, 9 matches: 2 shared.
size_t Shared_Key_Count(const std::vector<uint64_t>& hashes, std::string_view stored) {
    size_t shared = 0;
    size_t mine = 0;
    for (size_t at = 0; at + 8 <= stored.size() && mine < hashes.size(); at += 8) {
        const uint64_t theirs = Read_Big_Endian(stored.data() + at);
        while (mine < hashes.size() && hashes[mine] < theirs) ++mine;
        if (mine < hashes.size() && hashes[mine] == theirs) {
            ++shared;
            // Stepping past a match keeps a hash repeated in stored from counting it twice.
            ++mine;
        }
    }
    return shared;
}

}  // namespace admin
