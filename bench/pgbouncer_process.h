// Debian's pgbouncer started for a benchmark in front of one throwaway
// PostgreSQL server: transaction pooling, its own private socket folder
// (trusted, like the server's own socket; no TCP listener), stopped when the
// object goes. When the benchmark runs as root, pgbouncer runs as the same
// unprivileged user as the server, as it insists on not being root.
#pragma once

#include <sys/types.h>

#include <string>

class PgbouncerProcess {
public:
    PgbouncerProcess() = default;
    ~PgbouncerProcess();  // Stop()
    PgbouncerProcess(const PgbouncerProcess&) = delete;
    PgbouncerProcess& operator=(const PgbouncerProcess&) = delete;

    // The program: BANK_PGBOUNCER when set, else /usr/sbin/pgbouncer; empty
    // when it is not there.
    static std::string Program();

    // Starts pgbouncer in a fresh folder under /tmp with pool_size server
    // connections for database "bench", which is server_database on the
    // server's socket. False with *error set when it does not come up.
    bool Start(const std::string& server_socket_folder, int server_port,
               const std::string& server_database, int pool_size, std::string* error);
    // Stops it and removes its folder.
    void Stop();

    // A libpq connection string for the pooled database.
    std::string Connection() const;
    const std::string& Socket_Folder() const { return folder_; }
    int Port() const { return port_; }
    static const char* Database() { return "bench"; }

private:
    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};
