// The imports the shared bank took before, as mirt_bank_imports records
// them, and whether a new import repeats one of them: a file is refused by
// what it holds, not only by its bytes. An import repeats an earlier one
// when its data file has the same SHA-256, when its data directory has the
// same identity, when it holds the same set of (lowered key, balance), or
// when more than half of its keys were brought in by an earlier import of a
// directory without an identity (line ends, a UTF-8 mark, the order of the
// lines and the file's name change none of these).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "admin/database/database_link.h"
#include "ledger/directory_identity.h"

namespace admin {

// What a new import is compared by.
struct ImportFacts {
    std::string data_path;  // as the operator named it, for the texts
    std::array<uint8_t, 32> file_digest{};
    const DirectoryIdentityClass* identity = nullptr;  // null: the directory has none
    std::array<uint8_t, 32> accounts_digest{};
    size_t accounts = 0;
    // The keys' hashes (import_content.h), made when first asked for.
    std::function<const std::vector<uint64_t>&()> key_hashes;
};

// Imports recorded before this build told them by their content hold only
// their file's SHA-256: their accounts digest and key hashes are rebuilt
// from their audit rows (reason "import " and the digest's first 16 hex
// digits), once, in one statement that commits on its own. An import whose
// audit rows are no longer all there (folded by the archive recipe) keeps
// what could be rebuilt of its keys and no accounts digest. False with
// *error when the database fails.
bool Rebuild_Earlier_Imports(DatabaseLink& link, std::string* error);

// Takes the lock every import holds until its transaction ends, so that it
// is compared with every import committed before it. *taken false (and
// nothing else done) while another import holds it.
bool Take_Import_Lock(DatabaseLink& link, bool* taken, std::string* error);

// Inside the import's transaction, under the import lock: *repeat gets why
// the import repeats an earlier one, naming that import (when, which file,
// accounts and credits), or stays empty. False with *error when the
// database fails.
bool Find_Repeat(DatabaseLink& link, const ImportFacts& facts, std::string* repeat,
                 std::string* error);

}  // namespace admin
