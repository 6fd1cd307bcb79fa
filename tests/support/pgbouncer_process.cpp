/*
 * Runs one pgbouncer child between a test and its PostgreSQL server. Start writes a config and a
 * user list into a folder inside the server's socket folder, forks, drops to the server's user and
 * polls the port until a connection succeeds. It needs a running server whose password is in the
 * file PGPASSFILE names, since clients log in with that password. Stop ends and reaps the child
 * and then removes the folder, so Log has to be read before it.
 */
#include "tests/support/pgbouncer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/postgres_server.h"

namespace testing_support {

namespace {

// Probes by making a real connection and closing it at once. A refused connection and a failed
// socket call both give false, which makes Start poll again.
bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool made = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return made;
}

// The password of user "bank" in the libpq password file the server's start
// wrote (host:port:database:user:password lines).
std::string Server_Password() {
    const char* file = getenv("PGPASSFILE");
    if (file == nullptr) return "";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field) {
            at = line.find(':', at);
            if (at != std::string::npos) ++at;
        }
        if (at != std::string::npos && line.find(":bank:") != std::string::npos)
            return line.substr(at);
    }
    return "";
}

}  // namespace

std::string PgbouncerProcess::Binary() {
    const char* set = getenv("BANK_PGBOUNCER");
    return set != nullptr && set[0] != '\0' ? set : "/usr/sbin/pgbouncer";
}

bool PgbouncerProcess::Can_Start(std::string* why) {
    if (access(Binary().c_str(), X_OK) == 0) return true;
    *why = Binary() + " is not installed (Debian's package pgbouncer)";
    return false;
}

PgbouncerProcess::~PgbouncerProcess() { Stop(); }

bool PgbouncerProcess::Start(const PostgresServer& server, int pool_size,
                             const std::string& pool_mode, std::string* error) {
    // A second Start first ends the earlier child and removes its folder, so the object holds one
    // pgbouncer at a time.
    Stop();
    const std::string socket_folder = server.Socket_Folder();
    // The owner of the socket folder is the user the server runs as. Its ids are used below for
    // the files and for the child.
    struct stat owner {};
    if (socket_folder.empty() || stat(socket_folder.c_str(), &owner) != 0) {
        *error = "the server's socket folder cannot be read";
        return false;
    }
    const std::string password = Server_Password();
    if (password.empty()) {
        *error = "the server's password is not in PGPASSFILE";
        return false;
    }
    // Inside the server's own folder, which only its user may enter, and
    // which goes with the server (tests/postgres_cleanup.sh removes it too).
    directory_ = socket_folder + "/pgbouncer";
    std::error_code ignored;
    // mkdir fails on an existing folder, so a leftover one has to go first.
    std::filesystem::remove_all(directory_, ignored);
    if (mkdir(directory_.c_str(), 0700) != 0 ||
        (geteuid() == 0 && chown(directory_.c_str(), owner.st_uid, owner.st_gid) != 0)) {
        *error = "cannot make pgbouncer's folder " + directory_;
        return false;
    }
    port_ = Free_Port();
    const std::string config = directory_ + "/pgbouncer.ini";
    const std::string users = directory_ + "/users.txt";
    {
        std::ofstream out(users);
        out << "\"bank\" \"" << password << "\"\n";
    }
    {
        std::ofstream out(config);
        // The star entry forwards whatever database name a client asks for, over the server's unix
        // socket. Both pool limits get the same number: with pool_size 2, at most two server
        // connections exist for a database, and further clients wait.
        out << "[databases]\n"
            << "* = host=" << socket_folder << " port=" << server.Port() << " user=bank\n"
            << "[pgbouncer]\n"
            << "listen_addr = 127.0.0.1\n"
            << "listen_port = " << port_ << "\n"
            << "unix_socket_dir =\n"
            << "auth_type = scram-sha-256\n"
            << "auth_file = " << users << "\n"
            << "pool_mode = " << pool_mode << "\n"
            << "default_pool_size = " << pool_size << "\n"
            << "max_db_connections = " << pool_size << "\n"
            << "min_pool_size = 0\n"
            << "reserve_pool_size = 0\n"
            << "max_client_conn = 200\n"
            << "log_connections = 0\n"
            << "log_disconnections = 0\n";
    }
    // Files written as root belong to root. The child reads them after its user change, so they
    // must belong to that user by then.
    if (geteuid() == 0 && (chown(config.c_str(), owner.st_uid, owner.st_gid) != 0 ||
                           chown(users.c_str(), owner.st_uid, owner.st_gid) != 0 ||
                           chmod(users.c_str(), 0600) != 0)) {
        *error = "cannot hand pgbouncer's files to the server's user";
        return false;
    }
    // Everything the child needs is made before the fork.
    const std::string binary = Binary();
    std::vector<char*> argv = {const_cast<char*>(binary.c_str()),
                               const_cast<char*>(config.c_str()), nullptr};
    const std::string output = directory_ + "/output.txt";
    const int output_fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output_fd < 0 || null_fd < 0) {
        if (output_fd >= 0) close(output_fd);
        if (null_fd >= 0) close(null_fd);
        *error = "cannot open pgbouncer's output";
        return false;
    }
    // Taken before the fork, so that the child can compare it with its own parent later.
    const pid_t parent = getpid();
    const bool as_root = geteuid() == 0;
    const pid_t child = fork();
    if (child == 0) {
        // The descriptors were opened close-on-exec. Their dup2 copies are not, so only 0, 1 and 2
        // reach pgbouncer.
        dup2(null_fd, 0);
        dup2(output_fd, 1);
        dup2(output_fd, 2);
        // Groups go first and the user last, because after setuid the process no longer has the
        // right to change its groups.
        if (as_root && (setgroups(0, nullptr) != 0 || setgid(owner.st_gid) != 0 ||
                        setuid(owner.st_uid) != 0))
            _exit(126);
        // After the user change, which clears it: killed with the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test died before prctl took effect, no signal would come. A changed parent shows
        // that case, and the child leaves by itself.
        if (getppid() != parent) _exit(125);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(output_fd);
    close(null_fd);
    if (child < 0) {
        *error = "fork failed";
        return false;
    }
    // Set before the wait, so that Stop can find and reap the child on a timeout.
    pid_ = child;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Accepts(port_)) {
        int status = 0;
        // This call also reaps an ended child. Clearing pid_ then keeps a later Stop from
        // signalling a number the system may have given to another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            *error = "pgbouncer ended at its start: " + Log();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *error = "pgbouncer did not listen within 30 s: " + Log();
            // Comes after Log has been read, because Stop deletes the output file.
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void PgbouncerProcess::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        // Polls for up to 250 times 20 ms, about five seconds, before it turns to SIGKILL.
        for (int i = 0; i < 250 && !ended; ++i) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = 0;
    }
    // Separate from the pid test, so that a Start that failed before its fork still has its folder
    // removed.
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
        directory_.clear();
    }
}

std::string PgbouncerProcess::Connection(const std::string& database) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database + " user=bank";
}

std::string PgbouncerProcess::Log() const {
    std::string text;
    // It logs on its standard error when it runs in the foreground.
    for (const char* name : {"/output.txt"}) {
        std::ifstream in(directory_ + name);
        std::stringstream read;
        read << in.rdbuf();
        text += read.str();
    }
    return text;
}

}  // namespace testing_support
