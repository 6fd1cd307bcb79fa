// What an import holds, told apart from its bytes: the same accounts saved
// with other line ends, another order or a UTF-8 mark are the same content.
//
// The accounts digest is the SHA-256 of the accounts in the order of their
// (lowered) keys, each as its key's length (4 bytes, most significant first),
// the key's bytes and the balance (8 bytes, two's complement, most
// significant first). The database rebuilds the same digest from an import's
// audit rows (see earlier_imports.cpp), so both sides must encode alike.
//
// A key's hash is the first 8 bytes of the SHA-256 of its bytes, read most
// significant first: what mirt_bank_imports keeps of the keys an import of a
// directory without an identity brought in, 8 bytes a key, in ascending
// order.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "admin/import/import_source.h"

namespace admin {

// by_key: the accounts' positions in the order of their keys.
std::array<uint8_t, 32> Accounts_Digest(const std::vector<ImportAccount>& accounts,
                                        const std::vector<size_t>& by_key);

// Every account's key hash, ascending.
std::vector<uint64_t> Key_Hashes(const std::vector<ImportAccount>& accounts);

// The hashes as mirt_bank_imports keeps them: 8 bytes each.
std::string Key_Hashes_Bytes(const std::vector<uint64_t>& hashes);

// How many of hashes (ascending, each once) are among stored (as
// Key_Hashes_Bytes gives them, ascending); a trailing part of fewer than 8
// bytes is ignored.
size_t Shared_Key_Count(const std::vector<uint64_t>& hashes, std::string_view stored);

}  // namespace admin
