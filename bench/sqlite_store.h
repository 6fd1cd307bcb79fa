// The store most operators would pick instead of a text file: one SQLite
// table keyed by the lowered serial hash, WAL journal, synchronous=NORMAL,
// prepared statements, one transaction per deposit or withdrawal. The
// transaction rules are the ledger's, so both sides do the same work.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/data_set.h"

namespace bench {

class SqliteStore {
public:
    // Opens (creating when absent) the database at path, switches it to WAL
    // and synchronous=NORMAL and prepares every statement. Throws
    // std::runtime_error when any step fails.
    explicit SqliteStore(const std::string& path);
    ~SqliteStore();
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // Fills an empty table with accounts in one transaction.
    void Insert_All(const std::vector<Account>& accounts);

    // The ledger's deposit rules on the row keyed by Lowered(key): refuses an
    // amount above *credits or below 0, caps it by the room under limit,
    // opens the row when there is none. Lowers *credits by what went in.
    // Returns false for a refusal (nothing changed).
    bool Deposit(const std::string& key, const std::string& name, float amount, float limit,
                 float* credits);
    // The ledger's withdrawal rules; raises *credits by what came out.
    // Returns false when refused or when there is no row.
    bool Withdraw(const std::string& key, float amount, float* credits);

    // Every row, read into memory.
    std::vector<Account> Read_All();
    // Writes every account's balance plus offset in one transaction;
    // *commit_seconds (when given) receives the time the COMMIT alone took.
    // SQLite writes nothing for a row whose value stays, so a save that is
    // to cost anything must change every row.
    void Update_All(const std::vector<Account>& accounts, int offset,
                    double* commit_seconds = nullptr);
    // Deletes every row holding 0 in one transaction; returns how many went.
    int Delete_Empty();

    // The balance of the row, or -1 when there is none.
    int Balance_Of(const std::string& key);

private:
    sqlite3_stmt* Prepare(const char* sql);
    void Execute(sqlite3_stmt* statement);  // steps to the end and resets
    void Check(int code, const char* what);
    // Reads the balance of the row into *balance; false without a row.
    bool Select_Balance(const std::string& lowered, int* balance);
    void Set_Balance(const std::string& lowered, int balance);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* read_all_ = nullptr;
    sqlite3_stmt* delete_empty_ = nullptr;
};

}  // namespace bench
