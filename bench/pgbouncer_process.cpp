/*
 * Runs one pgbouncer as a child process for the life of the object. Start makes a private folder,
 * writes the settings and the user list into it, forks and execs the program, then polls until the
 * listening socket appears. The folder and the child's pid are the state the methods share:
 * Connection builds its string from the folder, and Stop ends the child and deletes the folder. A
 * connection string therefore holds only between a Start that returned true and the next Stop.
 */
#include "bench/pgbouncer_process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Keeps the last 2000 bytes, where the reason of a failed start stands. A file that was never
// created reads as empty text and adds nothing to the message.
std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace

PgbouncerProcess::~PgbouncerProcess() { Stop(); }

std::string PgbouncerProcess::Program() {
    const char* named = getenv("BANK_PGBOUNCER");
    std::string program = named != nullptr && named[0] != '\0' ? named : "/usr/sbin/pgbouncer";
    return access(program.c_str(), X_OK) == 0 ? program : std::string();
}

bool PgbouncerProcess::Start(const std::string& server_socket_folder, int server_port,
                             const std::string& server_database, int pool_size,
                             std::string* error) {
    std::string program = Program();
    if (program.empty()) {
        *error = "no pgbouncer (set BANK_PGBOUNCER)";
        return false;
    }
    // Its own folder (mode 0700), which its user may enter: the socket's
    // name carries the port, and nothing else listens here.
    char pattern[] = "/tmp/mirt_bank_pgbouncer_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        *error = "cannot make a folder for pgbouncer";
        return false;
    }
    // Set before the checks that follow, so that Stop or the destructor removes the folder also
    // when Start fails further down.
    folder_ = pattern;
    port_ = 6432;
    std::string user_option;
    if (geteuid() == 0) {
        const char* name = getenv("BANK_POSTGRES_USER");
        struct passwd* user = getpwnam(name != nullptr && name[0] != '\0' ? name : "nobody");
        // mkdtemp made the folder for root alone; without the chown the user that pgbouncer
        // switches to could not create its socket or log there.
        if (user == nullptr || user->pw_uid == 0 ||
            chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
            *error = "no unprivileged user to run pgbouncer as (set BANK_POSTGRES_USER)";
            return false;
        }
        user_option = user->pw_name;
    }
    const std::string config = folder_ + "/pgbouncer.ini";
    const std::string log = folder_ + "/pgbouncer.log";
    {
        std::ofstream users(folder_ + "/users.txt");
        users << "\"bank\" \"\"\n";
        std::ofstream ini(config);
        ini << "[databases]\n"
            << Database() << " = host=" << server_socket_folder << " port=" << server_port
            << " dbname=" << server_database << " user=bank\n"
            << "[pgbouncer]\n"
            << "unix_socket_dir = " << folder_ << "\n"
            << "listen_port = " << port_ << "\n"
            << "auth_type = trust\n"
            << "auth_file = " << folder_ << "/users.txt\n"
            << "pool_mode = transaction\n"
            << "default_pool_size = " << pool_size << "\n"
            << "max_client_conn = 1000\n"
            << "logfile = " << log << "\n";
        if (!ini || !users) {
            *error = "cannot write pgbouncer's settings in " + folder_;
            return false;
        }
    }
    std::vector<std::string> arguments = {program, "-q"};
    if (!user_option.empty()) {
        arguments.push_back("-u");
        arguments.push_back(user_option);
    }
    arguments.push_back(config);
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, which must stay unchanged until the exec.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out_path = folder_ + "/stderr.txt";
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams go to the file that Tail reads later. _exit keeps the child from running
        // the parent's exit handlers.
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid_ < 0) {
        *error = "cannot start pgbouncer";
        return false;
    }
    const std::string socket = folder_ + "/.s.PGSQL." + std::to_string(port_);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (access(socket.c_str(), F_OK) == 0) return true;
        int status = 0;
        // A child that has already ended is reaped here; with pid_ back at -1, Stop cannot signal
        // a pid the system has since given to another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = "pgbouncer did not come up: " + Tail(out_path) + Tail(log);
    // Only after the message is built, as Stop deletes the files that Tail reads.
    Stop();
    return false;
}

void PgbouncerProcess::Stop() {
    // The child is waited for before its folder goes. Both members are reset, so a second call,
    // such as the destructor's after an explicit Stop, does nothing.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

std::string PgbouncerProcess::Connection() const {
    return "host=" + folder_ + " port=" + std::to_string(port_) + " user=bank dbname=" +
           Database();
}
