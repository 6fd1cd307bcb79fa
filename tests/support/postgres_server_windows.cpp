// The Windows side of the test server: the server runs on the Linux side of
// Wine (tests/support/wine_database_test.sh), the connection text comes from
// BANK_TEST_DATABASE, and the tests' own SQL goes through libpq.dll, loaded
// at run time so that a program without it still starts and skips.
#include "tests/support/postgres_server.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace testing_support {

namespace {

const char* const VARIABLE = "BANK_TEST_DATABASE";
// The folder where the script takes requests to signal a backend.
const char* const CONTROL = "BANK_TEST_DATABASE_CONTROL";

// The blocking calls the tests' own SQL needs, from libpq.dll.
struct BlockingLibpq {
    // libpq's connection and result handles are opaque here, so they pass as void pointers. These
    // signatures must match the library's own, because GetProcAddress returns an untyped address
    // and nothing checks them.
    typedef void* (*Connect)(const char*);
    typedef int (*Status)(const void*);
    typedef char* (*Error)(const void*);
    typedef void* (*Exec)(void*, const char*);
    typedef int (*ResultStatus)(const void*);
    typedef char* (*ResultError)(const void*);
    typedef int (*Count)(const void*);
    typedef char* (*Value)(const void*, int, int);
    typedef int (*IsNull)(const void*, int, int);
    typedef void (*Free)(void*);

    Connect connectdb = nullptr;
    Status status = nullptr;
    Error error_message = nullptr;
    Exec exec = nullptr;
    ResultStatus result_status = nullptr;
    ResultError result_error = nullptr;
    Count ntuples = nullptr;
    Value getvalue = nullptr;
    IsNull getisnull = nullptr;
    Free clear = nullptr;
    Free finish = nullptr;
    bool loaded = false;

    // Looks up eleven functions and stops at the first one missing. loaded turns true only when
    // every pointer is set, so callers test it before they call through any of them.
    BlockingLibpq() {
        HMODULE library = LoadLibraryA("libpq.dll");
        if (library == nullptr) return;
        loaded = Find(library, "PQconnectdb", &connectdb) && Find(library, "PQstatus", &status) &&
                 Find(library, "PQerrorMessage", &error_message) &&
                 Find(library, "PQexec", &exec) &&
                 Find(library, "PQresultStatus", &result_status) &&
                 Find(library, "PQresultErrorMessage", &result_error) &&
                 Find(library, "PQntuples", &ntuples) && Find(library, "PQgetvalue", &getvalue) &&
                 Find(library, "PQgetisnull", &getisnull) && Find(library, "PQclear", &clear) &&
                 Find(library, "PQfinish", &finish);
        // Kept loaded for the program's life: the store loads it too.
    }

    template <typename Function>
    static bool Find(HMODULE library, const char* name, Function* slot) {
        FARPROC address = GetProcAddress(library, name);
        if (address == nullptr) return false;
        // Copies the bits of the address into the typed slot, which avoids a cast between
        // unrelated function pointer types. Both sides are plain function pointers of the same
        // size.
        memcpy(slot, &address, sizeof(*slot));
        return true;
    }

    // Loads the library on the first call and keeps that outcome for the rest of the program: a
    // failed load is not tried again.
    static const BlockingLibpq& Get() {
        static const BlockingLibpq libpq;
        return libpq;
    }
};

// libpq's values of ConnStatusType and ExecStatusType the tests look at.
const int CONNECTION_IS_OK = 0;
const int COMMAND_IS_OK = 1;
const int TUPLES_ARE_OK = 2;

// An unset variable and one set to nothing both come back as an empty string, so callers need only
// one test.
std::string Variable(const char* name = VARIABLE) {
    const char* text = getenv(name);
    return text != nullptr ? text : "";
}

}  // namespace

std::string PostgresServer::Binaries() { return std::string(); }

bool PostgresServer::Can_Start(std::string* why) {
    if (Variable().empty()) {
        *why = std::string("no database server for the Windows build (") + VARIABLE +
               " is not set: tests/support/wine_database_test.sh sets it when libpq.dll and the "
               "PostgreSQL server binaries are there)";
        return false;
    }
    if (!BlockingLibpq::Get().loaded) {
        *why = "libpq.dll could not be loaded, or lacks a function the tests call";
        return false;
    }
    return true;
}

bool PostgresServer::Controllable() { return false; }

PostgresServer::~PostgresServer() { Stop(); }

// Launches nothing: it checks that the outside server can be used and takes over its connection
// text. The durable flag has no effect here.
bool PostgresServer::Start(std::string* error, bool) {
    if (!Can_Start(error)) return false;
    connection_ = Variable();
    control_ = Variable(CONTROL);
    size_t at = connection_.find("port=");
    // Skips the five characters of "port=" and reads digits up to the first other character, so
    // "port=5433 user=x" gives 5433. Without that key the port is 5432, PostgreSQL's default.
    port_ = at == std::string::npos ? 5432 : std::atoi(connection_.c_str() + at + 5);
    running_ = true;
    return true;
}

// Only clears the flag. The outside server keeps running, and databases made through
// Create_Database stay on it.
void PostgresServer::Stop() { running_ = false; }

bool PostgresServer::Signal_All(int) { return false; }

// One request file ("STOP 123"), put in place whole by a rename; the script
// answers "done" or "refused" in a file of the same number.
bool PostgresServer::Signal_Backend(int pid, bool stop) {
    // Without a control folder nobody would answer. Zero and negative ids are refused because kill
    // on the Linux side takes them to mean groups of processes.
    if (control_.empty() || pid <= 0) return false;
    // The process id keeps programs that share the folder apart, and the counter does the same for
    // requests of one object. Process 412's first request uses 412-1.tmp, 412-1.request and
    // 412-1.answer.
    std::string base = control_ + "\\" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(++requests_);
    std::string line = std::string(stop ? "STOP " : "CONT ") + std::to_string(pid) + "\n";
    FILE* file = fopen((base + ".tmp").c_str(), "wb");
    if (file == nullptr) return false;
    bool written = fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose comes first in the expression so that it runs even after a short write. It also
    // flushes the buffer, so its failure means the request is incomplete.
    written = fclose(file) == 0 && written;
    if (!written || !MoveFileA((base + ".tmp").c_str(), (base + ".request").c_str())) return false;
    std::string answer;
    // Up to 2000 looks, 5 ms apart, give the script about ten seconds. If no answer file appears,
    // answer stays empty and the call returns false.
    for (int waited = 0; waited < 10000; waited += 5) {
        file = fopen((base + ".answer").c_str(), "rb");
        if (file != nullptr) {
            char text[16] = {};
            size_t got = fread(text, 1, sizeof(text) - 1, file);
            fclose(file);
            answer.assign(text, got);
            DeleteFileA((base + ".answer").c_str());
            break;
        }
        Sleep(5);
    }
    // Compares just the first four characters, so a line end after "done" does no harm.
    return answer.compare(0, 4, "done") == 0;
}

void PostgresServer::Stop_Immediately() {}

bool PostgresServer::Restart(std::string* error) {
    *error = "the server runs outside Wine: it cannot be restarted from a Windows program";
    return false;
}

// The name is appended without quoting, so it must hold no spaces or quotes.
std::string PostgresServer::Connection(const std::string& database) const {
    return connection_ + " dbname=" + database;
}

std::string PostgresServer::Create_Database(std::string* error) {
    // The counter advances even when the statement fails, so a later call tries the next name:
    // bank_test_1, then bank_test_2.
    std::string name = "bank_test_" + std::to_string(++databases_);
    std::vector<std::string> rows;
    return Execute("postgres", "CREATE DATABASE " + name, &rows, error) ? name : std::string();
}

// Each call opens and closes its own connection, so session state such as SET values, temporary
// tables or an open transaction does not carry over to the next call.
bool PostgresServer::Execute(const std::string& database, const std::string& sql,
                             std::vector<std::string>* rows, std::string* error) {
    rows->clear();
    const BlockingLibpq& pq = BlockingLibpq::Get();
    if (!pq.loaded) {
        *error = "libpq.dll could not be loaded";
        return false;
    }
    void* connection = pq.connectdb(Connection(database).c_str());
    // PQconnectdb returns null only when memory runs out. A failed connection is still an object
    // that holds the message, so the text is copied before finish frees it.
    if (connection == nullptr || pq.status(connection) != CONNECTION_IS_OK) {
        *error = std::string("cannot connect: ") +
                 (connection != nullptr ? pq.error_message(connection) : "out of memory");
        if (connection != nullptr) pq.finish(connection);
        return false;
    }
    // PQexec may return null; libpq's result functions accept that, and the status then reads as a
    // fatal error.
    void* result = pq.exec(connection, sql.c_str());
    int status = pq.result_status(result);
    bool ran = status == COMMAND_IS_OK || status == TUPLES_ARE_OK;
    if (!ran) {
        *error = sql + ": " + pq.result_error(result);
    } else {
        // A command without rows has a count of zero and skips the loop. An SQL null is stored as
        // the text NULL, which a caller cannot tell from a real string of that spelling.
        for (int i = 0; i < pq.ntuples(result); ++i)
            rows->push_back(pq.getisnull(result, i, 0) ? "NULL" : pq.getvalue(result, i, 0));
    }
    // getvalue points into the result, so the rows had to be copied into strings before this.
    pq.clear(result);
    pq.finish(connection);
    return ran;
}

}  // namespace testing_support
