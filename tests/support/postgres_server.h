// A throwaway PostgreSQL server for the database store's tests: initdb into
// a fresh directory, started with pg_ctl on a private unix socket folder
// (trusted) and a free port on 127.0.0.1 (password logins only: the password
// is random, in a libpq password file that PGPASSFILE names), stopped and
// removed at the end. When the tests run as root, the server runs as an
// unprivileged user ("nobody", or the one BANK_POSTGRES_USER names), as
// PostgreSQL insists. Used by the tests and by the benchmark.
//
// On Windows (under Wine) a test program cannot start the Linux server: it
// uses the one tests/support/wine_database_test.sh started, named by the connection
// text in BANK_TEST_DATABASE, and reaches it through libpq.dll loaded at run
// time; such a server can only have a backend signalled, through that script.
#pragma once

#if !defined(_WIN32)
#include <libpq-fe.h>
#include <sys/types.h>
#endif

#include <string>
#include <vector>

namespace testing_support {

// A loopback port nothing listens on right now, from the kernel (POSIX).
int Free_Port();

class PostgresServer {
public:
    PostgresServer() = default;
    ~PostgresServer();  // Stop()
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The folder of initdb, pg_ctl and postgres: BANK_POSTGRES_BIN when set,
    // else PostgreSQL 15's Debian folder; empty when pg_ctl is not there.
    static std::string Binaries();
    // Whether Start can work here; false with *why set when it cannot (no
    // server binaries; on Windows, no BANK_TEST_DATABASE).
    static bool Can_Start(std::string* why);
    // Whether this program started the server, so that Stop_Immediately,
    // Restart and Signal_All work on it (not on Windows, where only
    // Signal_Backend does, through the script that started the server).
    static bool Controllable();

    // Creates and starts the server; durable keeps fsync on (the benchmark),
    // the tests run faster without. False with *error set when any step
    // fails; nothing is left running then.
    bool Start(std::string* error, bool durable = false);
    // Creates and starts a streaming standby of primary (a running server
    // this program started): pg_basebackup -R over primary's unix socket,
    // so it inherits primary's settings (synchronous_standby_names too),
    // on a port of its own. Not on Windows. False with *error set when any
    // step fails; nothing is left running then.
    bool Start_Standby(const PostgresServer& primary, std::string* error);
    // Promotes a standby (pg_ctl promote) and waits until it takes writes.
    bool Promote(std::string* error);
    // Stops the server at once (immediate mode) and removes its directory.
    void Stop();
    // Sends signal to the postmaster and every process it started (Linux:
    // read from /proc). SIGSTOP hangs the whole server, SIGCONT resumes it.
    // False when the postmaster's process id cannot be read.
    bool Signal_All(int signal);
    // Stops (SIGSTOP) or resumes (SIGCONT) one of the server's backends, as
    // when the network or that backend hangs. False when it cannot.
    bool Signal_Backend(int pid, bool stop);
    // Stops the server at once (immediate mode), keeping its directory.
    void Stop_Immediately();
    // Stops the server in immediate mode and starts it again on the same
    // port and folder. False with *error set when it does not come back.
    bool Restart(std::string* error);

    // A libpq connection string for database on the unix socket.
    std::string Connection(const std::string& database) const;
    int Port() const { return port_; }

    // Creates an empty database and returns its name; empty on failure,
    // with *error set.
    std::string Create_Database(std::string* error);

    // Runs sql on a new blocking connection to database and puts the first
    // column of each row, as text, in *rows. False with *error set when it
    // cannot connect or the statement fails.
    bool Execute(const std::string& database, const std::string& sql,
                 std::vector<std::string>* rows, std::string* error);
    // The folder holding the server's socket (empty on Windows).
    const std::string& Socket_Folder() const { return directory_; }

private:
    std::string directory_;
    int port_ = 0;
    bool running_ = false;
    int databases_ = 0;
#if defined(_WIN32)
    std::string connection_;  // the text of BANK_TEST_DATABASE, without dbname
    std::string control_;     // the folder of requests to the script that started it
    int requests_ = 0;
#else
    bool Make(std::string* error, bool durable, const PostgresServer* primary);
    bool Run_As_Server_User(const std::vector<std::string>& arguments, std::string* error);

    std::string data_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
#endif
};

}  // namespace testing_support
