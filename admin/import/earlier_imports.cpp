#include "admin/import/earlier_imports.h"

#include "admin/import/import_content.h"
#include "admin/import/sha256.h"
#include "admin/output/display_text.h"
#include "postgresql/postgres_import_sql.h"

namespace admin {

namespace {

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

// "on AT from "PATH" (N accounts, C credits)": the earlier import of a row
// of the statements above.
std::string Earlier(const SqlResult& rows, int row) {
    return "on " + rows.Bytes(row, 0) + " from " + Quoted(rows.Bytes(row, 1)) + " (" +
           rows.Bytes(row, 2) + " accounts, " + rows.Bytes(row, 3) + " credits)";
}

std::string Bytes_Of(const std::array<uint8_t, 32>& digest) {
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// The earliest import the statement finds for value: true with *earlier
// set, or false with *earlier empty; *error when the database fails.
bool Find_One(DatabaseLink& link, const char* sql, const std::string& value, std::string* earlier,
              std::string* error) {
    earlier->clear();
    SqlResult rows = link.Run(sql, {SqlValue::Bytes(value)});
    if (!rows.Ok()) {
        *error = rows.Error();
        return false;
    }
    if (rows.Rows() > 0) *earlier = Earlier(rows, 0);
    return true;
}

}  // namespace

bool Rebuild_Earlier_Imports(DatabaseLink& link, std::string* error) {
    SqlResult pending = link.Run(POSTGRES_IMPORT_PENDING_SQL);
    if (!pending.Ok()) {
        *error = pending.Error();
        return false;
    }
    if (pending.Bytes(0, 0) != "true") return true;
    // Two imports that rebuild at once: the second finds the rows done.
    return link.Execute(POSTGRES_IMPORT_REBUILD_SQL, {}, error);
}

bool Take_Import_Lock(DatabaseLink& link, bool* taken, std::string* error) {
    SqlResult lock = link.Run(POSTGRES_IMPORT_LOCK_SQL);
    if (!lock.Ok()) {
        *error = lock.Error();
        return false;
    }
    *taken = lock.Bytes(0, 0) == "true";
    return true;
}

bool Find_Repeat(DatabaseLink& link, const ImportFacts& facts, std::string* repeat,
                 std::string* error) {
    repeat->clear();
    const std::string source = Quoted(facts.data_path);
    std::string earlier;
    if (!Find_One(link, POSTGRES_IMPORT_BY_FILE_SQL, Bytes_Of(facts.file_digest), &earlier, error))
        return false;
    if (!earlier.empty()) {
        *repeat = source + " (SHA-256 " + Hex_Text(facts.file_digest) + ") was imported already, " +
                  earlier + ": importing it again would credit every account twice";
        return true;
    }
    if (facts.identity != nullptr) {
        const std::string identity(reinterpret_cast<const char*>(facts.identity->Bytes),
                                   DIRECTORY_IDENTITY_SIZE);
        if (!Find_One(link, POSTGRES_IMPORT_BY_SOURCE_SQL, identity, &earlier, error)) return false;
        if (!earlier.empty()) {
            char text[DIRECTORY_IDENTITY_TEXT];
            facts.identity->Text(text);
            *repeat = "the data directory of " + source + " (identity " + text +
                      ") was imported already, " + earlier +
                      ": importing it again would credit its accounts twice";
            return true;
        }
    }
    // Files without an account hold nothing to credit twice.
    if (facts.accounts > 0) {
        if (!Find_One(link, POSTGRES_IMPORT_BY_ACCOUNTS_SQL, Bytes_Of(facts.accounts_digest),
                      &earlier, error)) {
            return false;
        }
        if (!earlier.empty()) {
            *repeat = source + " holds the same accounts and balances as the file imported " +
                      earlier +
                      ", whatever its line ends, order or name: importing them again would "
                      "credit every account twice";
            return true;
        }
    }
    // The earlier import of a directory without an identity that brought in
    // the most of these keys, when that is more than half of them.
    size_t most = 0;
    std::string most_earlier;
    const bool read = link.Stream(
        POSTGRES_IMPORT_WITHOUT_IDENTITY_SQL, {},
        [&](const SqlResult& rows, int row) {
            const size_t shared = Shared_Key_Count(facts.key_hashes(), rows.View(row, 4));
            if (shared > most) {
                most = shared;
                most_earlier = Earlier(rows, row);
            }
            return true;
        },
        error);
    if (!read) return false;
    if (most * 2 > facts.accounts) {
        *repeat = std::to_string(most) + " of the " + std::to_string(facts.accounts) +
                  " accounts of " + source + " were brought in already, " + most_earlier +
                  ", by the import of a data directory without an identity: importing them "
                  "again would credit them twice";
    }
    return true;
}

}  // namespace admin
