/*
 * Keeps one libpq connection to the bank's database and runs the tool's statements on it. Open
 * settles which database is meant, loads libpq if it is not loaded yet and lets Connect apply the
 * session settings; after that, statements pass through Run, on which Execute, Begin, Commit,
 * Rollback, Stream and Schema_Version are built. SqlValue carries a parameter out, and SqlResult
 * owns a libpq result and decodes its cells. Begin uses the settings object Connect made, so it
 * needs a successful Open first. Failures come back as false with a one-line message, and Run
 * keeps the SQLSTATE for Last_Failure_Was_Conflict.
 */
#include "admin/database/database_link.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "host/string_class.h"
#include "ledger/bank_names.h"
#include "postgresql/connection_options.h"
#include "postgresql/connection_settings.h"
#include "postgresql/postgres_read_sql.h"
#include "postgresql/postgres_schema.h"

namespace admin {

// Flattens a libpq message, which may span lines and end in a line feed: "a\nb\n" becomes "a b".
// Null gives an empty string.
std::string One_Line(const char* message) {
    std::string line = message != nullptr ? message : "";
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Binary format is sent with its length, so zero bytes inside the value survive and the server
// does no text parsing on it.
SqlValue SqlValue::Bytes(const std::string& value) {
    SqlValue parameter;
    parameter.bytes = value;
    parameter.binary = true;
    return parameter;
}

// In text format libpq ignores the length and stops at the first zero byte, so the value must not
// contain one.
SqlValue SqlValue::Text(const std::string& value) {
    SqlValue parameter;
    parameter.bytes = value;
    return parameter;
}

// Sent as decimal text, which the server converts to whatever integer type the statement expects
// there.
SqlValue SqlValue::Number(int64_t value) { return Text(std::to_string(value)); }

SqlValue SqlValue::Null() {
    SqlValue parameter;
    parameter.null = true;
    return parameter;
}

SqlResult::~SqlResult() {
    if (result_ != nullptr) pq_->PQclear(result_);
}

// The source is left with null, so exactly one object clears the result.
SqlResult::SqlResult(SqlResult&& other) noexcept
    : pq_(other.pq_), result_(std::exchange(other.result_, nullptr)) {}

SqlResult& SqlResult::operator=(SqlResult&& other) noexcept {
    // Without this check, assigning an object to itself would clear its result and then keep the
    // dangling pointer.
    if (this != &other) {
        if (result_ != nullptr) pq_->PQclear(result_);
        pq_ = other.pq_;
        result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
}

// The COPY states do not count as success here, which is why Copy_In and Copy_Out look at
// PQresultStatus themselves.
bool SqlResult::Ok() const {
    if (result_ == nullptr) return false;
    const int status = pq_->PQresultStatus(result_);
    return status == LIBPQ_COMMAND_OK || status == LIBPQ_TUPLES_OK || status == LIBPQ_SINGLE_TUPLE;
}

int SqlResult::Rows() const { return result_ != nullptr ? pq_->PQntuples(result_) : 0; }

int SqlResult::Columns() const { return result_ != nullptr ? pq_->PQnfields(result_) : 0; }

bool SqlResult::Is_Null(int row, int column) const {
    // With no result at all, each cell reads as NULL, and the readers below fall back to empty or
    // 0 without calling libpq.
    return result_ == nullptr || pq_->PQgetisnull(result_, row, column) != 0;
}

// The length comes from libpq, so zero bytes are kept. NULL and an empty value both give ""; ask
// Is_Null where the difference matters.
std::string SqlResult::Bytes(int row, int column) const {
    if (Is_Null(row, column)) return "";
    return std::string(pq_->PQgetvalue(result_, row, column),
                       static_cast<size_t>(pq_->PQgetlength(result_, row, column)));
}

// Copies nothing: the view points into the libpq result and ends with it.
std::string_view SqlResult::View(int row, int column) const {
    if (Is_Null(row, column)) return std::string_view();
    return std::string_view(pq_->PQgetvalue(result_, row, column),
                            static_cast<size_t>(pq_->PQgetlength(result_, row, column)));
}

// Reads a binary int8, eight bytes with the most significant first. A NULL or a value of another
// width, such as a four-byte int4, gives 0.
int64_t SqlResult::Int8(int row, int column) const {
    const std::string_view bytes = View(row, column);
    if (bytes.size() != 8) return 0;
    uint64_t value = 0;
    // Bytes 00 00 00 00 00 00 01 2C build up to 1 and then (1 << 8) | 0x2C = 300. The unsigned
    // char keeps bytes from 0x80 up from being sign-extended.
    for (unsigned char c : bytes) value = (value << 8) | c;
    return static_cast<int64_t>(value);
}

// Parses digits, while Run asks for binary results, so the query must cast the column to text; a
// binary integer belongs to Int8.
int64_t SqlResult::Number(int row, int column) const {
    if (Is_Null(row, column)) return 0;
    return strtoll(pq_->PQgetvalue(result_, row, column), nullptr, 10);
}

int64_t SqlResult::Affected() const {
    if (result_ == nullptr) return 0;
    const char* text = pq_->PQcmdTuples(result_);
    // Statements that report no row count give an empty string here, which strtoll turns into 0.
    return text != nullptr ? strtoll(text, nullptr, 10) : 0;
}

std::string SqlResult::Error() const {
    if (result_ == nullptr) return "the database gave no answer (the connection may be lost)";
    if (Ok()) return "";
    const std::string message = One_Line(pq_->PQresultErrorMessage(result_));
    return message.empty() ? "the statement failed" : message;
}

std::string SqlResult::Sqlstate() const {
    if (result_ == nullptr) return "";
    const char* state = pq_->PQresultErrorField(result_, LIBPQ_DIAG_SQLSTATE);
    return state != nullptr ? state : "";
}

DatabaseLink::DatabaseLink() = default;

DatabaseLink::~DatabaseLink() { Close(); }

void DatabaseLink::Close() {
    if (connection_ != nullptr) {
        pq_->PQfinish(connection_);
        // The null lets the destructor, a second Open and Connect's failure paths call Close
        // without finishing a connection twice.
        connection_ = nullptr;
    }
}

BankSettingsClass DatabaseLink::Read_Settings(const std::string& directory) {
    BankSettingsClass settings;
    // The command's own reading of them has said what they hold.
    settings.Read_File(directory.c_str(), BankReportClass());
    return settings;
}

bool DatabaseLink::Open(const std::string& directory, std::string* error) {
    return Open(directory, Read_Settings(directory), error);
}

bool DatabaseLink::Open(const std::string& directory, const BankSettingsClass& settings,
                        std::string* error) {
    // Opening again drops the earlier connection first, even if the new settings are then refused.
    Close();
    unsettled_path_ = directory + BANK_UNSETTLED_FILE;
    settings_ = settings;
    // The tool's own way to the database, past a pooler the servers use.
    if (!settings_.Admin_Database.Is_Empty()) settings_.Database = settings_.Admin_Database;
    if (settings_.Store != BANK_STORE_KIND_POSTGRESQL) {
        *error = std::string("the bank of this data directory is not kept in a database (") +
                 BANK_SETTINGS_STORE_KEY + " in mirt_bank.ini)";
        return false;
    }
    if (settings_.Database.Is_Empty()) {
        *error = std::string("mirt_bank.ini selects the database store but names no database (") +
                 BANK_SETTINGS_DATABASE_KEY + ")";
        return false;
    }
    // The library stays loaded across later Opens; each SqlResult holds a plain pointer to it, so
    // it must outlive them.
    if (!pq_) {
        const char* reason = "";
        pq_.reset(LibpqClass::Load(&reason));
        if (!pq_) {
            *error = reason;
            return false;
        }
    }
    return Connect(error);
}

bool DatabaseLink::Connect(std::string* error) {
    // The operator's connection string wins over the defaults. The session
    // form of the settings covers the statements the tool runs outside its
    // own transactions; each transaction Begin opens sets them again.
    settings_in_force_ = std::make_unique<PostgresConnectionSettingsClass>(
        PostgresConnectionSettingsClass::For_Tool(settings_.Database_Timeout));
    options_ = std::make_unique<PostgresOptionsClass>();
    const char* reason = "";
    StringClass unresolved;
    if (!options_->Parse(pq_.get(), settings_.Database, settings_in_force_->Defaults(), &reason,
                         &unresolved)) {
        *error = reason;
        return false;
    }
    // The final 0 turns off dbname expansion: a dbname value is taken as a plain name and not as a
    // further connection string.
    connection_ = pq_->PQconnectdbParams(options_->Keywords(), options_->Values(), 0);
    // libpq returns null only when it cannot allocate; other failures give an object with a bad
    // status, which still has to be finished.
    if (connection_ == nullptr) {
        *error = "out of memory";
        return false;
    }
    if (pq_->PQstatus(connection_) != LIBPQ_CONNECTION_OK) {
        *error = "the database cannot be reached: " + Connection_Error();
        // Closed only after Connection_Error has copied the message, because the text belongs to
        // the connection.
        Close();
        return false;
    }
    SqlResult set = Run(settings_in_force_->Session_Sql(), Setting_Parameters());
    if (!set.Ok()) {
        *error = "the database cannot be used: " + set.Error();
        Close();
        return false;
    }
    return true;
}

std::vector<SqlValue> DatabaseLink::Setting_Parameters() const {
    std::vector<SqlValue> parameters;
    // The order is that of the statement's placeholders: the first value is $1. Session_Sql and
    // Transaction_Sql are both run with this same list.
    for (int i = 0; i < settings_in_force_->Setting_Count(); ++i)
        parameters.push_back(SqlValue::Text(settings_in_force_->Setting_Values()[i]));
    return parameters;
}

std::string DatabaseLink::Connection_Error() const {
    if (connection_ == nullptr) return "not connected";
    const std::string message = One_Line(pq_->PQerrorMessage(connection_));
    return message.empty() ? "the connection failed" : message;
}

namespace {

// libpq's parameter arrays over the values, which must outlive them.
struct ParameterArrays {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    explicit ParameterArrays(const std::vector<SqlValue>& parameters) {
        for (const SqlValue& parameter : parameters) {
            // A null pointer is how libpq takes an SQL NULL. An empty string still has a non-null
            // data(), so it arrives as an empty value.
            values.push_back(parameter.null ? nullptr : parameter.bytes.data());
            lengths.push_back(static_cast<int>(parameter.bytes.size()));
            formats.push_back(parameter.binary ? 1 : 0);
        }
    }
};

}  // namespace

SqlResult DatabaseLink::Run(const std::string& sql, const std::vector<SqlValue>& parameters) {
    return Run(sql.c_str(), parameters);
}

SqlResult DatabaseLink::Run(const char* sql, const std::vector<SqlValue>& parameters) {
    // Each Run forgets the previous failure, and that includes the one inside Rollback. Ask
    // Last_Failure_Was_Conflict before rolling back.
    last_sqlstate_.clear();
    // Without a connection the caller gets an empty result: Ok() is false and Raw() is null, which
    // callers use to choose between the result's message and the connection's.
    if (connection_ == nullptr) return SqlResult(pq_.get(), nullptr);
    ParameterArrays arrays(parameters);
    // The null type list leaves the server to infer parameter types, and the closing 1 asks for
    // each column in binary, the form Int8 expects.
    SqlResult result(
        pq_.get(),
        pq_->PQexecParams(connection_, sql, static_cast<int>(parameters.size()), nullptr,
                          arrays.values.data(), arrays.lengths.data(), arrays.formats.data(), 1));
    if (!result.Ok()) last_sqlstate_ = result.Sqlstate();
    return result;
}

bool DatabaseLink::Execute(const char* sql, const std::vector<SqlValue>& parameters,
                           std::string* error) {
    SqlResult result = Run(sql, parameters);
    if (result.Ok()) return true;
    *error = result.Raw() != nullptr ? result.Error() : Connection_Error();
    return false;
}

// Knows only failures seen by Run. An error that comes up while COPY rows are being sent is not
// recorded here; Copy_In hands back its own SQLSTATE.
bool DatabaseLink::Last_Failure_Was_Conflict() const {
    return last_sqlstate_ == "23505"      // unique_violation: an account opened meanwhile
           || last_sqlstate_ == "40001"   // serialization_failure
           || last_sqlstate_ == "40P01";  // deadlock_detected
}

bool DatabaseLink::Begin(std::string* error) {
    return Execute("BEGIN", {}, error) &&
           Execute(settings_in_force_->Transaction_Sql(), Setting_Parameters(), error);
}

bool DatabaseLink::Commit(std::string* error) {
    // COMMIT of a failed transaction answers success and rolls back.
    if (connection_ != nullptr && pq_->PQtransactionStatus(connection_) == LIBPQ_TRANS_INERROR) {
        Rollback();
        *error = "the transaction failed, nothing of it was recorded";
        return false;
    }
    return Execute("COMMIT", {}, error);
}

void DatabaseLink::Rollback() {
    if (connection_ == nullptr) return;
    // The outcome is dropped: outside a transaction PostgreSQL only warns, and on a lost
    // connection the server abandons the transaction anyway.
    SqlResult ignored = Run("ROLLBACK");
    (void)ignored;
}

bool DatabaseLink::Stream(const char* sql, const std::vector<SqlValue>& parameters,
                          const std::function<bool(const SqlResult& batch, int row)>& on_row,
                          std::string* error) {
    if (connection_ == nullptr) {
        *error = "not connected";
        return false;
    }
    // A cursor lives in a transaction: the caller's, or one of its own.
    const bool own = pq_->PQtransactionStatus(connection_) == LIBPQ_TRANS_IDLE;
    // An idle connection means the caller has no transaction open, so this call opens one and must
    // also end it. Otherwise the caller's transaction is used and left open, even after a failure,
    // for the caller to roll back.
    if (own && !Begin(error)) return false;
    const std::string declare =
        std::string("DECLARE mirt_bank_admin_rows NO SCROLL CURSOR FOR ") + sql;
    // The cursor's name is fixed, so on_row must not call Stream on the same link: a second
    // DECLARE of that name would fail and put the transaction in error.
    bool good = Execute(declare.c_str(), parameters, error);
    bool wanted = true;
    while (good && wanted) {
        // Fetching in batches bounds memory to STREAM_BATCH rows at a time, however many the query
        // yields.
        SqlResult batch =
            Run("FETCH FORWARD " + std::to_string(STREAM_BATCH) + " FROM mirt_bank_admin_rows");
        if (!batch.Ok()) {
            *error = batch.Raw() != nullptr ? batch.Error() : Connection_Error();
            good = false;
            break;
        }
        const int rows = batch.Rows();
        // A false from on_row ends the reading early but is not a failure: good stays true, so
        // Stream still returns true and leaves *error alone.
        for (int row = 0; row < rows && wanted; ++row) wanted = on_row(batch, row);
        // A short batch means the cursor is exhausted. When the row count is an exact multiple of
        // STREAM_BATCH, one more fetch returns no rows and ends the loop.
        if (rows < STREAM_BATCH) break;
    }
    // Inside a caller's transaction the cursor would otherwise live on and block the next Stream.
    // After a failure there is no CLOSE, as the server would refuse it until a rollback.
    if (good) good = Execute("CLOSE mirt_bank_admin_rows", {}, error);
    if (own) {
        if (good) {
            good = Commit(error);
        } else {
            Rollback();
        }
    }
    return good;
}

bool DatabaseLink::Schema_Version(int* version, std::string* error) {
    // Presence is asked first, because selecting from a missing table is an error and would spoil
    // a transaction already open, such as the one in Prepare_Schema.
    SqlResult exists = Run(POSTGRES_SCHEMA_PRESENT_SQL);
    if (!exists.Ok() || exists.Rows() != 1) {
        *error = "the bank schema's version cannot be read: " +
                 (exists.Raw() != nullptr ? exists.Error() : Connection_Error());
        return false;
    }
    // The answer is compared as text, so the query must yield the word; a binary boolean would be
    // a single byte. No schema is reported as version 0 and counts as success.
    if (exists.Bytes(0, 0) != "true") {
        *version = 0;
        return true;
    }
    SqlResult rows = Run(POSTGRES_VERSION_TEXT_SQL);
    if (!rows.Ok()) {
        *error = "the bank schema's version cannot be read: " + rows.Error();
        return false;
    }
    if (rows.Rows() != 1) {
        *error = "the bank schema's version table holds " + std::to_string(rows.Rows()) +
                 " rows instead of one";
        return false;
    }
    *version = static_cast<int>(rows.Number(0, 0));
    return true;
}

bool DatabaseLink::Prepare_Schema(std::string* error) {
    // The version is looked at before anything is written: a newer schema
    // is refused without a statement that could touch it.
    int version = 0;
    if (!Schema_Version(&version, error)) return false;
    if (version > POSTGRES_SCHEMA_VERSION) {
        *error = "the database holds a bank schema of version " + std::to_string(version) +
                 ", which this build does not know";
        return false;
    }
    // An up-to-date schema costs no transaction and no lock.
    if (version == POSTGRES_SCHEMA_VERSION) return true;
    if (!Begin(error)) return false;
    // The first reading was made outside this transaction, and another session may have changed
    // the schema since. The version is therefore read again after the lock and the create
    // statement, and this second reading decides whether to commit.
    if (!Execute(POSTGRES_SCHEMA_LOCK_SQL, {}, error) || !Execute(POSTGRES_CREATE_SQL, {}, error) ||
        !Schema_Version(&version, error)) {
        // Rollback does not touch *error, so the failed step's message is still there to be
        // prefixed.
        Rollback();
        *error = "the bank schema cannot be created or upgraded: " + *error;
        return false;
    }
    // Covers a schema that became newer between the first reading and the lock; rolling back
    // undoes what the create statement did in this transaction.
    if (version != POSTGRES_SCHEMA_VERSION) {
        Rollback();
        *error = "the database holds a bank schema of version " + std::to_string(version) +
                 ", which this build does not know";
        return false;
    }
    return Commit(error);
}

}  // namespace admin
