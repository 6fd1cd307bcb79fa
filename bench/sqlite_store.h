// The store most operators would pick instead of a text file: one SQLite
// table keyed by the lowered serial hash, WAL journal, synchronous=NORMAL,
// prepared statements, one transaction per deposit or withdrawal. It is a
// store under the ledger's seam (BankStoreClass), so the transaction rules
// that run over it are the ledger's own (BankTellerClass), not a copy.
//
// Begin starts an immediate transaction (a writer lock) and reads the row;
// Write_Balance and Open_Account run their statement inside it; Commit
// commits (a busy database answers try again, after a rollback); Abandon
// rolls back. None of the store operations throws.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/data_set.h"
#include "ledger/bank_store.h"

namespace bench {

class SqliteStore : public BankStoreClass {
public:
    // Opens (creating when absent) the database at path, switches it to WAL
    // and synchronous=NORMAL and prepares every statement. Throws
    // std::runtime_error when any step fails.
    explicit SqliteStore(const std::string& path);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // Fills an empty table with accounts in one transaction.
    void Insert_All(const std::vector<Account>& accounts);

    // BankStoreClass. Keys compare ignoring ASCII case (rows are keyed by
    // the lowered key).
    bool Is_Available() override;
    BankStoreResult Begin(const char* key, bool* found, int64_t* balance) override;
    bool Write_Balance(int64_t balance) override;
    bool Open_Account(const char* name, int64_t balance) override;
    BankStoreResult Commit() override;
    void Abandon() override;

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
    int64_t Balance_Of(const std::string& key);

private:
    sqlite3_stmt* Prepare(const char* sql);
    void Execute(sqlite3_stmt* statement);  // steps to the end and resets
    void Check(int code, const char* what);
    // Reads the balance of the row into *balance; false without a row.
    // Throws on a failure (bulk use only).
    bool Select_Balance(const std::string& lowered, int64_t* balance);
    void Set_Balance(const std::string& lowered, int64_t balance);
    // Steps statement to its end and resets it; the last step's code.
    int Run(sqlite3_stmt* statement);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* begin_immediate_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* read_all_ = nullptr;
    sqlite3_stmt* delete_empty_ = nullptr;

    // The open transaction: whether one is open and the lowered key it holds.
    bool held_ = false;
    bool held_found_ = false;
    std::string held_key_;
};

}  // namespace bench
