// Debian's pgbouncer in front of a test's own PostgreSQL server, started by
// the test on 127.0.0.1 in transaction pooling with a small pool, as an
// operator with many game servers would run it. POSIX only.
//
// It runs as the server's user (pgbouncer refuses root), reaches the server
// on its unix socket, and asks its clients for the server's own password
// (the one PGPASSFILE holds). It dies with the test program even when that
// is killed outright (the kernel's parent-death signal), so nothing it
// started outlives the test.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class PostgresServer;

class PgbouncerProcess {
public:
    // The binary: BANK_PGBOUNCER when set, else Debian's /usr/sbin/pgbouncer.
    static std::string Binary();
    // Whether the binary is there; false with *why set when it is not.
    static bool Can_Start(std::string* why);

    PgbouncerProcess() = default;
    ~PgbouncerProcess();  // Stop()
    PgbouncerProcess(const PgbouncerProcess&) = delete;
    PgbouncerProcess& operator=(const PgbouncerProcess&) = delete;

    // Starts pgbouncer in front of server with pool_size server connections
    // per database in pool_mode, and waits until it accepts connections.
    // False with *error set (and nothing running) when it cannot.
    bool Start(const PostgresServer& server, int pool_size, const std::string& pool_mode,
               std::string* error);
    // Stops it (SIGTERM, SIGKILL if it lingers) and reaps it.
    void Stop();

    // A libpq connection string for database through the pooler.
    std::string Connection(const std::string& database) const;
    int Port() const { return port_; }
    // pgbouncer's log, for a failing test's message.
    std::string Log() const;

private:
    std::string directory_;
    int port_ = 0;
    pid_t pid_ = 0;
};

}  // namespace testing_support
