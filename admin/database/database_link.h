// bank-admin's connection to the database a data directory's bank lives in.
//
// The directory's "mirt_bank.ini" is read with the bank's own settings
// reader (MirtBankStore, MirtBankDatabase, MirtBankDatabaseTimeout), libpq is
// loaded at run time as the store loads it (nothing links against it, so the
// tool runs on a machine without it, and the Windows build needs none), and
// the connection is made with libpq's blocking calls: the tool is not a
// game's thread, so it waits longer than a server would
// (PostgresConnectionSettingsClass::For_Tool) but never without end.
//
// Every outside value (keys, names, reasons, users) goes to the database as
// a parameter, never inside the statement's text. Results arrive in binary
// form: a bytea column is its bytes as they are; select every other column
// as text (e.g. "balance::text") and read it with Number or Bytes. The
// connection string is never printed or kept in a message: it may hold a
// password.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/bank_settings.h"
#include "postgresql/libpq_library.h"

class PostgresOptionsClass;
class PostgresConnectionSettingsClass;

namespace admin {

// One statement parameter: bytes (sent in binary, for bytea), text (for
// numbers and text columns), or null.
struct SqlValue {
    std::string bytes;
    bool binary = false;
    bool null = false;

    static SqlValue Bytes(const std::string& value);
    static SqlValue Text(const std::string& value);
    static SqlValue Number(int64_t value);
    static SqlValue Null();
};

// One result of libpq, cleared when it goes (PQclear).
class SqlResult {
public:
    SqlResult() = default;
    SqlResult(LibpqClass* pq, PqResult* result) : pq_(pq), result_(result) {}
    ~SqlResult();
    SqlResult(SqlResult&& other) noexcept;
    SqlResult& operator=(SqlResult&& other) noexcept;
    SqlResult(const SqlResult&) = delete;
    SqlResult& operator=(const SqlResult&) = delete;

    // The statement succeeded (a command, rows, or one streamed row).
    bool Ok() const;
    int Rows() const;
    int Columns() const;
    bool Is_Null(int row, int column) const;
    // The value's bytes (empty for null).
    std::string Bytes(int row, int column) const;
    // The same without a copy, valid while the result lives.
    std::string_view View(int row, int column) const;
    // A bigint column selected as it is (binary: 8 bytes, most significant
    // first); 0 when null or of another size.
    int64_t Int8(int row, int column) const;
    // A column selected as text holding a whole number; 0 when null or
    // not a number.
    int64_t Number(int row, int column) const;
    // How many rows the command changed (PQcmdTuples); 0 when it does not say.
    int64_t Affected() const;
    // The failure's message, one line; empty when it succeeded.
    std::string Error() const;
    // The failure's SQLSTATE; empty when none.
    std::string Sqlstate() const;
    PqResult* Raw() const { return result_; }

private:
    LibpqClass* pq_ = nullptr;
    PqResult* result_ = nullptr;
};

class DatabaseLink {
public:
    // The tool's waits and defaults (connecting, a row lock a server holds,
    // a transaction it left open) are PostgresConnectionSettingsClass::For_Tool's.

    DatabaseLink();
    ~DatabaseLink();
    DatabaseLink(const DatabaseLink&) = delete;
    DatabaseLink& operator=(const DatabaseLink&) = delete;

    // Reads directory's settings (directory ends in its separator); the
    // console lines the reader writes go to the stand-in host as usual.
    static BankSettingsClass Read_Settings(const std::string& directory);

    // Loads libpq and connects to the database directory's settings name.
    // False with *error (plain text, never the connection string) when the
    // settings name no database, libpq cannot be loaded, or the database
    // cannot be reached within the deadline.
    bool Open(const std::string& directory, std::string* error);
    // The same with the directory's settings already read.
    bool Open(const std::string& directory, const BankSettingsClass& settings, std::string* error);
    bool Is_Open() const { return connection_ != nullptr; }
    // Closes the connection (an open transaction is rolled back by the
    // server); Open may be called again.
    void Close();

    // Runs one statement with its parameters; the result tells how it went.
    SqlResult Run(const char* sql, const std::vector<SqlValue>& parameters = {});
    SqlResult Run(const std::string& sql, const std::vector<SqlValue>& parameters = {});
    // The same for a statement whose rows do not matter: false with *error.
    bool Execute(const char* sql, const std::vector<SqlValue>& parameters, std::string* error);
    // Whether the last Run or Execute failed because another transaction got there
    // first (an account opened meanwhile, a serialization failure or a
    // deadlock): the whole transaction may be tried again.
    bool Last_Failure_Was_Conflict() const;
    // BEGIN and the transaction's settings (lock and idle timeouts, message level).
    bool Begin(std::string* error);
    bool Commit(std::string* error);
    // Never fails in a way that matters: a failed rollback leaves the
    // server to roll back when the connection closes.
    void Rollback();

    // Runs a query and hands its rows one at a time, read through a cursor
    // STREAM_BATCH rows a fetch, so memory stays flat whatever the row count
    // and no query is made per row. on_row gets the batch and the row's
    // index in it, and answers false to stop early (one stream at a time: the
    // cursor has one name). Inside a transaction the
    // cursor is opened there; otherwise in one of its own (a consistent
    // snapshot of every row). False with *error when the query failed; rows
    // already handed stay handed.
    static constexpr int STREAM_BATCH = 10000;
    bool Stream(const char* sql, const std::vector<SqlValue>& parameters,
                const std::function<bool(const SqlResult& batch, int row)>& on_row,
                std::string* error);

    // The bank schema's version in the database, changing nothing: 0 when
    // there is no bank schema. False with *error when it cannot be read.
    bool Schema_Version(int* version, std::string* error);
    // Creates the schema when missing and upgrades an older one in place,
    // with the store's own statements and lock, so that a server starting
    // meanwhile and the tool agree. False with *error when the database
    // holds a version this build does not know (nothing is written then)
    // or the statements fail.
    bool Prepare_Schema(std::string* error);

    // "mirt_bank.unsettled" of the directory Open read.
    const std::string& Unsettled_Path() const { return unsettled_path_; }
    const BankSettingsClass& Settings() const { return settings_; }
    LibpqClass& Library() { return *pq_; }
    PqConnection* Connection() { return connection_; }
    // The connection's latest error message, one line.
    std::string Connection_Error() const;

private:
    bool Connect(std::string* error);
    std::vector<SqlValue> Setting_Parameters() const;

    BankSettingsClass settings_;
    std::string unsettled_path_;
    std::unique_ptr<LibpqClass> pq_;
    std::unique_ptr<PostgresOptionsClass> options_;
    std::unique_ptr<PostgresConnectionSettingsClass> settings_in_force_;
    PqConnection* connection_ = nullptr;
    std::string last_sqlstate_;
};

// One line of libpq's message text: line ends and tabs become spaces,
// trailing white space goes.
std::string One_Line(const char* message);

}  // namespace admin
