/*
 * Keeps accounts in one SQLite database through statements that are prepared once and reused. Bulk
 * work (insert, read, update, delete) wraps its writes in one transaction and throws on errors.
 * Single account changes follow a fixed order: Begin takes the write lock and looks the key up,
 * Write_Balance or Open_Account changes that row, and Commit or Abandon ends it. Those steps
 * report failure by their return value, and held_, held_found_ and held_key_ carry the open
 * transaction between them.
 */
#include "bench/sqlite_store.h"

#include <chrono>
#include <stdexcept>

namespace bench {

SqliteStore::SqliteStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        // A failed open usually still yields a handle that has to be closed. The message was
        // copied first, because its text belongs to the connection.
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("sqlite open " + path + ": " + message);
    }
    // The table must exist before the statements below are prepared, since preparing checks table
    // and column names. WITHOUT ROWID stores the rows in the primary key's own tree, so a lookup
    // by key takes one search.
    Check(sqlite3_exec(db_,
                       "PRAGMA journal_mode=WAL;"
                       "PRAGMA synchronous=NORMAL;"
                       "CREATE TABLE IF NOT EXISTS accounts("
                       " key TEXT PRIMARY KEY NOT NULL,"
                       " name TEXT NOT NULL,"
                       " balance INTEGER NOT NULL) WITHOUT ROWID;",
                       nullptr, nullptr, nullptr),
          "setup");
    begin_ = Prepare("BEGIN");
    // Takes the write lock at once, while a plain BEGIN waits until the first access. Two writers
    // therefore meet at the start and not after both have read a balance.
    begin_immediate_ = Prepare("BEGIN IMMEDIATE");
    rollback_ = Prepare("ROLLBACK");
    commit_ = Prepare("COMMIT");
    select_ = Prepare("SELECT balance FROM accounts WHERE key = ?1");
    update_ = Prepare("UPDATE accounts SET balance = ?2 WHERE key = ?1");
    insert_ = Prepare("INSERT INTO accounts(key, name, balance) VALUES(?1, ?2, ?3)");
    read_all_ = Prepare("SELECT name, key, balance FROM accounts");
    delete_empty_ = Prepare("DELETE FROM accounts WHERE balance = 0");
}

// The order matters: sqlite3_close refuses to close a connection that still has unfinalized
// statements.
SqliteStore::~SqliteStore() {
    if (held_) Abandon();
    for (sqlite3_stmt* statement : {begin_, begin_immediate_, rollback_, commit_, select_, update_,
                                    insert_, read_all_, delete_empty_}) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(db_);
}

void SqliteStore::Check(int code, const char* what) {
    // A step ends in DONE or ROW when it succeeds, so these count as success next to OK.
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
    }
}

sqlite3_stmt* SqliteStore::Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), sql);
    return statement;
}

// Steps until no rows are left. The reset comes before the check so that the statement can be used
// again even when the check throws.
void SqliteStore::Execute(sqlite3_stmt* statement) {
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    sqlite3_reset(statement);
    Check(code, sqlite3_sql(statement));
}

// One transaction around all rows means one commit instead of one per row. A duplicate key, also
// one that differs just in case, violates the primary key and throws.
void SqliteStore::Insert_All(const std::vector<Account>& accounts) {
    Execute(begin_);
    for (const Account& account : accounts) {
        const std::string key = Lowered(account.key);
        sqlite3_bind_text(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 2, account.name.data(), static_cast<int>(account.name.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert_, 3, account.balance);
        Execute(insert_);
    }
    Execute(commit_);
}

// Returns false and leaves the balance untouched when the key has no row. SQLITE_STATIC makes no
// copy, so the text must stay alive while the statement runs. The column is read before the reset,
// which ends access to the row.
bool SqliteStore::Select_Balance(const std::string& lowered, int64_t* balance) {
    sqlite3_bind_text(select_, 1, lowered.data(), static_cast<int>(lowered.size()), SQLITE_STATIC);
    const int code = sqlite3_step(select_);
    const bool found = code == SQLITE_ROW;
    if (found) *balance = sqlite3_column_int64(select_, 0);
    sqlite3_reset(select_);
    Check(code, "select");
    return found;
}

// A key without a row changes nothing and raises no error.
void SqliteStore::Set_Balance(const std::string& lowered, int64_t balance) {
    sqlite3_bind_text(update_, 1, lowered.data(), static_cast<int>(lowered.size()), SQLITE_STATIC);
    sqlite3_bind_int64(update_, 2, balance);
    Execute(update_);
}

// Does the same stepping as Execute but hands the result code back, so that the store methods can
// turn it into a result instead of throwing.
int SqliteStore::Run(sqlite3_stmt* statement) {
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    sqlite3_reset(statement);
    return code;
}

bool SqliteStore::Is_Available() { return db_ != nullptr; }

BankStoreResult SqliteStore::Begin(const char* key, bool* found, int64_t* balance) {
    // One transaction at a time: a second Begin is refused until Commit or Abandon has ended the
    // first.
    if (held_ || key == nullptr) return BANK_STORE_FAILED;
    const std::string lowered = Lowered(key);
    const int begun = Run(begin_immediate_);
    // Another connection has the lock. Nothing is held at this point, so the caller can simply try
    // again.
    if (begun == SQLITE_BUSY || begun == SQLITE_LOCKED) return BANK_STORE_TRY_AGAIN;
    if (begun != SQLITE_DONE) return BANK_STORE_FAILED;
    sqlite3_bind_text(select_, 1, lowered.data(), static_cast<int>(lowered.size()), SQLITE_STATIC);
    const int code = sqlite3_step(select_);
    int64_t value = 0;
    if (code == SQLITE_ROW) value = sqlite3_column_int64(select_, 0);
    sqlite3_reset(select_);
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        // Without the rollback a failed lookup would leave the write lock taken while held_ is
        // false, and Abandon would then do nothing.
        Run(rollback_);
        return BANK_STORE_FAILED;
    }
    // Set once the lookup has succeeded. An unknown key is also a success: found becomes false,
    // balance is left alone, and the transaction stays open for Open_Account.
    held_ = true;
    held_found_ = code == SQLITE_ROW;
    held_key_ = lowered;
    *found = held_found_;
    if (held_found_) *balance = value;
    return BANK_STORE_DONE;
}

bool SqliteStore::Write_Balance(int64_t balance) {
    // Needs an account that Begin found; the row is the one Begin looked up, so no key is passed
    // in.
    if (!held_ || !held_found_) return false;
    sqlite3_bind_text(update_, 1, held_key_.data(), static_cast<int>(held_key_.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(update_, 2, balance);
    return Run(update_) == SQLITE_DONE;
}

bool SqliteStore::Open_Account(const char* name, int64_t balance) {
    // The counterpart of Write_Balance, for a key that Begin did not find. held_found_ stays false
    // afterwards, so Write_Balance still refuses within the same transaction.
    if (!held_ || held_found_) return false;
    const std::string shown = name != nullptr ? name : "";
    sqlite3_bind_text(insert_, 1, held_key_.data(), static_cast<int>(held_key_.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(insert_, 2, shown.data(), static_cast<int>(shown.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert_, 3, balance);
    return Run(insert_) == SQLITE_DONE;
}

BankStoreResult SqliteStore::Commit() {
    if (!held_) return BANK_STORE_FAILED;
    const int code = Run(commit_);
    if (code == SQLITE_DONE) {
        held_ = false;
        return BANK_STORE_DONE;
    }
    // Not committed: the transaction is rolled back so nothing stays held.
    Abandon();
    // Uses the code of the commit, kept from before the rollback. After TRY_AGAIN the caller has
    // to start over with Begin, because its change is gone.
    return (code == SQLITE_BUSY || code == SQLITE_LOCKED) ? BANK_STORE_TRY_AGAIN
                                                          : BANK_STORE_FAILED;
}

// Does nothing when no transaction is held, so calling it twice has no further effect.
void SqliteStore::Abandon() {
    if (!held_) return;
    Run(rollback_);
    held_ = false;
}

std::vector<Account> SqliteStore::Read_All() {
    std::vector<Account> accounts;
    int code;
    while ((code = sqlite3_step(read_all_)) == SQLITE_ROW) {
        Account account;
        // The text is copied because SQLite's pointer is valid only until the next step or reset.
        // Taking the length from the byte count keeps the full text even if it contains a zero
        // byte.
        account.name.assign(reinterpret_cast<const char*>(sqlite3_column_text(read_all_, 0)),
                            static_cast<size_t>(sqlite3_column_bytes(read_all_, 0)));
        account.key.assign(reinterpret_cast<const char*>(sqlite3_column_text(read_all_, 1)),
                           static_cast<size_t>(sqlite3_column_bytes(read_all_, 1)));
        account.balance = static_cast<int>(sqlite3_column_int64(read_all_, 2));
        accounts.push_back(std::move(account));
    }
    sqlite3_reset(read_all_);
    Check(code, "read all");
    return accounts;
}

// Writes each balance plus the offset, so 250 with offset 1 is stored as 251. The clock covers the
// commit alone, and commit_seconds may be null.
void SqliteStore::Update_All(const std::vector<Account>& accounts, int offset,
                             double* commit_seconds) {
    Execute(begin_);
    for (const Account& account : accounts) {
        const std::string key = Lowered(account.key);
        Set_Balance(key, account.balance + offset);
    }
    const auto start = std::chrono::steady_clock::now();
    Execute(commit_);
    if (commit_seconds) {
        *commit_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

int SqliteStore::Delete_Empty() {
    Execute(begin_);
    Execute(delete_empty_);
    // Gives the rows changed by the most recent insert, update or delete, so it is read right
    // after the delete.
    const int deleted = sqlite3_changes(db_);
    Execute(commit_);
    return deleted;
}

// Returns -1 for an unknown key, which looks the same as a stored balance of -1.
int64_t SqliteStore::Balance_Of(const std::string& key) {
    int64_t balance = -1;
    return Select_Balance(Lowered(key), &balance) ? balance : -1;
}

}  // namespace bench
