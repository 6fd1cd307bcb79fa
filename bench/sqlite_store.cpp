#include "bench/sqlite_store.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace bench {

namespace {

// "%.0f" of a float widened to double: round half to even, as printf does.
int Whole(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

SqliteStore::SqliteStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("sqlite open " + path + ": " + message);
    }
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
    commit_ = Prepare("COMMIT");
    select_ = Prepare("SELECT balance FROM accounts WHERE key = ?1");
    update_ = Prepare("UPDATE accounts SET balance = ?2 WHERE key = ?1");
    insert_ = Prepare("INSERT INTO accounts(key, name, balance) VALUES(?1, ?2, ?3)");
    read_all_ = Prepare("SELECT name, key, balance FROM accounts");
    delete_empty_ = Prepare("DELETE FROM accounts WHERE balance = 0");
}

SqliteStore::~SqliteStore() {
    for (sqlite3_stmt* statement :
         {begin_, commit_, select_, update_, insert_, read_all_, delete_empty_}) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(db_);
}

void SqliteStore::Check(int code, const char* what) {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
    }
}

sqlite3_stmt* SqliteStore::Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), sql);
    return statement;
}

void SqliteStore::Execute(sqlite3_stmt* statement) {
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    sqlite3_reset(statement);
    Check(code, sqlite3_sql(statement));
}

void SqliteStore::Insert_All(const std::vector<Account>& accounts) {
    Execute(begin_);
    for (const Account& account : accounts) {
        const std::string key = Lowered(account.key);
        sqlite3_bind_text(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 2, account.name.data(), static_cast<int>(account.name.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int(insert_, 3, account.balance);
        Execute(insert_);
    }
    Execute(commit_);
}

bool SqliteStore::Select_Balance(const std::string& lowered, int* balance) {
    sqlite3_bind_text(select_, 1, lowered.data(), static_cast<int>(lowered.size()), SQLITE_STATIC);
    const int code = sqlite3_step(select_);
    const bool found = code == SQLITE_ROW;
    if (found) *balance = sqlite3_column_int(select_, 0);
    sqlite3_reset(select_);
    Check(code, "select");
    return found;
}

void SqliteStore::Set_Balance(const std::string& lowered, int balance) {
    sqlite3_bind_text(update_, 1, lowered.data(), static_cast<int>(lowered.size()), SQLITE_STATIC);
    sqlite3_bind_int(update_, 2, balance);
    Execute(update_);
}

bool SqliteStore::Deposit(const std::string& key, const std::string& name, float amount,
                          float limit, float* credits) {
    const float money = *credits;
    if (amount > money) return false;
    if (!(amount >= 0)) return false;
    const std::string lowered = Lowered(key);
    Execute(begin_);
    int balance = 0;
    float deposit;
    if (Select_Balance(lowered, &balance)) {
        const float room = static_cast<float>(balance) > limit ? 0.0f : limit - balance;
        deposit = amount > room ? room : amount;
        Set_Balance(lowered, Whole(static_cast<double>(balance + deposit)));
    } else {
        deposit = amount > limit ? limit : amount;
        sqlite3_bind_text(insert_, 1, lowered.data(), static_cast<int>(lowered.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(insert_, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert_, 3, Whole(deposit));
        Execute(insert_);
    }
    Execute(commit_);
    *credits = money - deposit;
    return true;
}

bool SqliteStore::Withdraw(const std::string& key, float amount, float* credits) {
    if (!(amount >= 0)) return false;
    const std::string lowered = Lowered(key);
    Execute(begin_);
    int balance = 0;
    bool moved = false;
    if (Select_Balance(lowered, &balance)) {
        const float held = static_cast<float>(balance);
        if (amount <= held) {
            Set_Balance(lowered, Whole(static_cast<double>(held - amount)));
            *credits += amount;
            moved = true;
        } else if (!(held >= 0 && held < 1)) {
            Set_Balance(lowered, 0);
            *credits += held;
            moved = true;
        }
    }
    Execute(commit_);
    return moved;
}

std::vector<Account> SqliteStore::Read_All() {
    std::vector<Account> accounts;
    int code;
    while ((code = sqlite3_step(read_all_)) == SQLITE_ROW) {
        Account account;
        account.name.assign(reinterpret_cast<const char*>(sqlite3_column_text(read_all_, 0)),
                            static_cast<size_t>(sqlite3_column_bytes(read_all_, 0)));
        account.key.assign(reinterpret_cast<const char*>(sqlite3_column_text(read_all_, 1)),
                           static_cast<size_t>(sqlite3_column_bytes(read_all_, 1)));
        account.balance = sqlite3_column_int(read_all_, 2);
        accounts.push_back(std::move(account));
    }
    sqlite3_reset(read_all_);
    Check(code, "read all");
    return accounts;
}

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
    const int deleted = sqlite3_changes(db_);
    Execute(commit_);
    return deleted;
}

int SqliteStore::Balance_Of(const std::string& key) {
    int balance = -1;
    return Select_Balance(Lowered(key), &balance) ? balance : -1;
}

}  // namespace bench
