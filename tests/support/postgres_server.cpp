/*
 * Runs throwaway PostgreSQL servers for tests, each in its own folder under /tmp and under an
 * unprivileged user when the test is root. Start and Start_Standby both go through Make, which
 * builds the data folder by initdb or by a copy of the primary and ends in Restart.
 * Stop_Immediately leaves the data for another Restart, while Stop also deletes the folder. Tables
 * shared by the whole process record postmasters, stopped backends and live objects, so that the
 * exit and signal handlers can end what still runs. Make also points PGPASSFILE at the newest
 * server's password file.
 */
#include "tests/support/postgres_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The servers this program runs and the backends it stopped, so that its
// exit path and its stop signals leave none running or stopped behind. Plain
// arrays: a signal handler reads them.
constexpr int MOST_SERVERS = 16;
constexpr int MOST_STOPPED = 64;
// A zero marks a free slot in both pid tables.
volatile pid_t postmasters[MOST_SERVERS];
volatile pid_t stopped_backends[MOST_STOPPED];
// Used by the exit handler alone, which may run the full Stop. A signal handler may not, so it
// works from the pids.
testing_support::PostgresServer* live_servers[MOST_SERVERS];
bool cleanup_installed = false;
// The program that installed the cleanup: a child forked from it (before its
// exec, or one that never execs) inherits the handlers but owns no server.
pid_t cleanup_owner = 0;

// Unset and empty both give null, which turns statement logging off.
const char* Statement_Log_Folder() {
    const char* folder = getenv("BANK_TEST_STATEMENT_LOG");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

// The first pass looks for the pid, so that it never takes two slots. A full table is left as it
// is.
void Remember(volatile pid_t* table, int size, pid_t pid) {
    for (int i = 0; i < size; ++i) {
        if (table[i] == pid) return;
    }
    for (int i = 0; i < size; ++i) {
        if (table[i] == 0) {
            table[i] = pid;
            return;
        }
    }
}

void Forget(volatile pid_t* table, int size, pid_t pid) {
    for (int i = 0; i < size; ++i) {
        if (table[i] == pid) table[i] = 0;
    }
}

// Async-signal-safe: resumes every stopped backend, then has each postmaster
// shut down at once (SIGQUIT, PostgreSQL's immediate shutdown).
void Resume_And_Quit() {
    // Backends come first: a process held by SIGSTOP cannot act on the shutdown its postmaster
    // passes on.
    for (int i = 0; i < MOST_STOPPED; ++i) {
        if (stopped_backends[i] > 0) kill(stopped_backends[i], SIGCONT);
    }
    for (int i = 0; i < MOST_SERVERS; ++i) {
        // kill with 0 would signal this program's own process group, so free slots must be
        // skipped.
        if (postmasters[i] > 0) {
            // Signal_All may have stopped the postmaster itself, and SIGQUIT would then wait until
            // it continues.
            kill(postmasters[i], SIGCONT);
            kill(postmasters[i], SIGQUIT);
        }
    }
}

void On_Stop_Signal(int signal) {
    if (getpid() == cleanup_owner) Resume_And_Quit();
    ::signal(signal, SIG_DFL);
    // With the default action restored, the signal ends the program once the handler returns, so
    // whoever waits for it still sees a death by that signal.
    raise(signal);
}

void At_Exit() {
    if (getpid() != cleanup_owner) return;
    // Stop sets the object's own slot to null during this loop, which is harmless because the
    // array's size is fixed.
    for (testing_support::PostgresServer* server : live_servers) {
        if (server != nullptr) server->Stop();
    }
}

// Once a program starts a server: at exit, and on a stop signal whose
// handling nobody else took, the servers go.
void Install_Cleanup() {
    if (cleanup_installed) return;
    cleanup_installed = true;
    cleanup_owner = getpid();
    atexit(At_Exit);
    for (int caught : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now = {};
        // Only a signal at its default action is taken over. One that is ignored, or that has
        // another handler, stays as it was.
        if (sigaction(caught, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
            signal(caught, On_Stop_Signal);
        }
    }
}

}  // namespace

namespace testing_support {

// Binds to port 0, so that the kernel picks a free port, reads the number back and closes the
// socket to let the server bind it. Gives 0 when a step fails.
int Free_Port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

namespace {

// 32 hex digits from the system's random source; empty when it fails.
std::string Random_Password() {
    unsigned char bytes[16];
    int fd = open("/dev/urandom", O_RDONLY);
    // A short read counts as a failure, so the password never holds unfilled bytes.
    bool read_all = fd >= 0 && read(fd, bytes, sizeof(bytes)) == static_cast<ssize_t>(sizeof(bytes));
    if (fd >= 0) close(fd);
    if (!read_all) return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        // The high half of the byte comes first: 0xA7 adds "a" and then "7".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Writes text to a new file at path that only its owner may read.
bool Write_Private(const std::string& path, const std::string& text) {
    // O_EXCL refuses a path that already exists, and the mode applies from creation, so the text
    // is at no moment readable by others.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the test, so the descriptor is released even when the write failed.
    return close(fd) == 0 && written;
}

// Keeps error messages short: of a 5000-byte log it returns the text from byte 3000 on. A file
// that cannot be read gives an empty text.
std::string Tail_Of(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

// Both programs must be executable. An empty result means no usable server, which Can_Start and
// Make test for.
std::string PostgresServer::Binaries() {
    const char* chosen = getenv("BANK_POSTGRES_BIN");
    std::string folder =
        chosen != nullptr && chosen[0] != '\0' ? chosen : "/usr/lib/postgresql/15/bin";
    return access((folder + "/pg_ctl").c_str(), X_OK) == 0 &&
                   access((folder + "/initdb").c_str(), X_OK) == 0
               ? folder
               : std::string();
}

bool PostgresServer::Can_Start(std::string* why) {
    if (!Binaries().empty()) return true;
    *why = "PostgreSQL server binaries not found (set BANK_POSTGRES_BIN)";
    return false;
}

bool PostgresServer::Controllable() { return true; }

PostgresServer::~PostgresServer() { Stop(); }

// Runs one command to its end and succeeds only on exit status 0. The first argument must be a
// path, since execv does not search PATH. Each run overwrites command.log, so the error text shows
// this command's output alone.
bool PostgresServer::Run_As_Server_User(const std::vector<std::string>& arguments,
                                        std::string* error) {
    std::string log = directory_ + "/command.log";
    // Made before the fork: after it, the child makes only system calls.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const char* log_path = log.c_str();
    const char* folder = directory_.c_str();
    const bool as_server_user = geteuid() == 0;
    pid_t child = fork();
    if (child < 0) {
        *error = "fork failed";
        return false;
    }
    if (child == 0) {
        // Opened before the user change, so the descriptors stay usable whoever owns the file.
        int out = open(log_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // The test's own working folder may be closed to the server's user, while this one belongs
        // to it.
        if (chdir(folder) != 0) _exit(126);
        // setuid comes last, because it gives up the right to make the other two calls.
        if (as_server_user &&
            (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0))
            _exit(126);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers the
        // child inherited from the test.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child is reaped.
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = arguments[0] + " failed: " + Tail_Of(log);
    return false;
}

bool PostgresServer::Start(std::string* error, bool durable) {
    return Make(error, durable, nullptr);
}

bool PostgresServer::Start_Standby(const PostgresServer& primary, std::string* error) {
    // The copy is made over a connection to the primary, so it has to be up.
    if (!primary.running_) {
        *error = "the primary is not running";
        return false;
    }
    // The durable argument has no effect here: the copied postgresql.conf carries the primary's
    // own fsync setting.
    return Make(error, false, &primary);
}

bool PostgresServer::Promote(std::string* error) {
    if (!Run_As_Server_User(
            {Binaries() + "/pg_ctl", "-D", data_, "-w", "-t", "60", "promote"}, error))
        return false;
    std::vector<std::string> rows;
    // Asks until the server itself reports that recovery is over, up to 600 times with 100 ms
    // between. libpq gives a false boolean as the text "f".
    for (int i = 0; i < 600; ++i) {
        if (Execute("postgres", "SELECT pg_is_in_recovery()", &rows, error) &&
            rows == std::vector<std::string>{"f"})
            return true;
        usleep(100 * 1000);
    }
    *error = "the promoted standby stays in recovery";
    return false;
}

// The shared path of Start and Start_Standby, where a null primary means a new cluster. From the
// moment directory_ is set, each failure calls Stop, which removes the folder.
bool PostgresServer::Make(std::string* error, bool durable, const PostgresServer* primary) {
    std::string binaries = Binaries();
    if (binaries.empty()) {
        *error = "no PostgreSQL server binaries";
        return false;
    }
    // mkdtemp replaces the six X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/mirt_bank_pg_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        *error = "mkdtemp failed";
        return false;
    }
    directory_ = pattern;
    data_ = directory_ + "/data";
    // Set up before any server process exists, so that there is no time in which one runs without
    // it.
    Install_Cleanup();
    for (PostgresServer*& server : live_servers) {
        if (server == this) break;
        if (server == nullptr) {
            server = this;
            break;
        }
    }
    uid_ = geteuid();
    gid_ = getegid();
    // PostgreSQL refuses to run as root. A configured user that is itself uid 0 is turned down for
    // the same reason.
    if (uid_ == 0) {
        const char* name = getenv("BANK_POSTGRES_USER");
        struct passwd* user = getpwnam(name != nullptr && name[0] != '\0' ? name : "nobody");
        if (user == nullptr || user->pw_uid == 0) {
            *error = "no unprivileged user to run PostgreSQL as (set BANK_POSTGRES_USER)";
            Stop();
            return false;
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        // mkdtemp gave the folder to root with mode 0700, so without this the server's user could
        // not enter it.
        if (chown(directory_.c_str(), uid_, gid_) != 0) {
            *error = "cannot hand the server's directory to its user";
            Stop();
            return false;
        }
    }
    chmod(directory_.c_str(), 0700);
    port_ = Free_Port();
    // The copy goes over the primary's unix socket, which asks for no password. -R writes the
    // settings that make the new server follow the primary.
    if (primary != nullptr) {
        // The primary's password, settings and passfile come with the copy.
        if (!Run_As_Server_User({binaries + "/pg_basebackup", "-D", data_, "-R", "-X", "stream",
                                 "-c", "fast", "-h", primary->directory_, "-p",
                                 std::to_string(primary->port_), "-U", "bank"},
                                error)) {
            Stop();
            return false;
        }
        // PostgreSQL takes the last value of a repeated setting, so these lines override the
        // primary's port and socket folder in the copied file.
        std::ofstream conf(data_ + "/postgresql.conf", std::ios::app);
        conf << "port = " << port_ << "\n"
             << "unix_socket_directories = '" << directory_ << "'\n";
        // Restart below runs while conf is still in scope, so the text must be flushed to the file
        // here.
        conf.close();
        // The same password: a copy of the passfile, which outlives the primary's.
        std::ifstream in(primary->directory_ + "/passfile");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string passfile = directory_ + "/passfile";
        if (text.empty() || !Write_Private(passfile, text)) {
            *error = "cannot copy the primary's passfile";
            Stop();
            return false;
        }
        // Replaces the primary's path for the whole process, so later libpq connections read this
        // copy.
        setenv("PGPASSFILE", passfile.c_str(), 1);
        return Restart(error);
    }
    // The unix socket, in a folder only the server's user may enter, trusts;
    // TCP on 127.0.0.1 (open to every local user) asks for a password: a
    // fresh random one, in a password file this program's libpq reads.
    std::string password = Random_Password();
    std::string password_file = directory_ + "/password";
    std::string passfile = directory_ + "/passfile";
    // Only the first file changes owner, because initdb reads it as the server's user. The
    // passfile stays with this program's user, whose libpq reads it.
    if (password.empty() || !Write_Private(password_file, password + "\n") ||
        (uid_ != geteuid() && chown(password_file.c_str(), uid_, gid_) != 0) ||
        !Write_Private(passfile, "127.0.0.1:*:*:bank:" + password + "\nlocalhost:*:*:bank:" +
                                     password + "\n")) {
        *error = "cannot write the server's password files";
        Stop();
        return false;
    }
    bool made = Run_As_Server_User({binaries + "/initdb", "-D", data_, "-U", "bank",
                                    "--pwfile=" + password_file, "--auth-local=trust",
                                    "--auth-host=scram-sha-256", "-E", "UTF8", "--no-locale",
                                    "--no-sync"},
                                   error);
    // initdb is the only reader, so the plain password goes at once, whether or not initdb worked.
    unlink(password_file.c_str());
    if (!made) {
        Stop();
        return false;
    }
    // For every connection of this process and its children (one server a
    // process).
    setenv("PGPASSFILE", passfile.c_str(), 1);
    {
        // In the file, not on pg_ctl's command line, so that a restart after
        // an immediate stop finds the same port and folder.
        std::ofstream conf(data_ + "/postgresql.conf", std::ios::app);
        // Without durable, fsync is off for speed. Data still survives an immediate stop, because
        // the operating system keeps what was written, but not a power loss.
        conf << "port = " << port_ << "\n"
             << "unix_socket_directories = '" << directory_ << "'\n"
             << "listen_addresses = '127.0.0.1'\n"
             << "max_connections = 200\n"
             << (durable ? "" : "fsync = off\n") << "shared_buffers = 16MB\n";
        // BANK_TEST_STATEMENT_LOG=<folder>: every statement in the server's
        // log, kept there when the server stops, to compare two builds.
        if (Statement_Log_Folder() != nullptr)
            conf << "log_statement = 'all'\nlog_line_prefix = '%a|'\n";
    }
    // conf was closed by the end of its block, so the server finds the full settings.
    return Restart(error);
}

// Serves both as the first start and as a start after a stop: Stop_Immediately does nothing while
// running_ is false.
bool PostgresServer::Restart(std::string* error) {
    std::string binaries = Binaries();
    Stop_Immediately();
    if (!Run_As_Server_User({binaries + "/pg_ctl", "-D", data_, "-l", directory_ + "/server.log",
                             "-w", "-t", "60", "start"},
                            error)) {
        *error += Tail_Of(directory_ + "/server.log");
        // The log's tail is read before this, because Stop deletes the log with the folder.
        Stop();
        return false;
    }
    running_ = true;
    // For the exit path and stop signals, and a note for the cleanup fixture
    // (tests/support/postgres_cleanup.sh) in case this program is killed outright.
    std::ifstream pid_file(data_ + "/postmaster.pid");
    // The first line of postmaster.pid is the postmaster's process id.
    pid_t postmaster = 0;
    if (pid_file >> postmaster && postmaster > 0) Remember(postmasters, MOST_SERVERS, postmaster);
    std::ofstream(directory_ + "/owner") << BANK_TEST_BUILD_TAG << "\n" << getpid() << "\n";
    return true;
}

// Signals the postmaster and then its direct children, found by parent id in /proc. With SIGSTOP
// this order matters: a stopped postmaster cannot fork a new backend during the scan.
bool PostgresServer::Signal_All(int signal) {
    std::ifstream pid_file(data_ + "/postmaster.pid");
    pid_t postmaster = 0;
    if (!(pid_file >> postmaster) || postmaster <= 0) return false;
    kill(postmaster, signal);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Passes over entries that are not processes and processes that ended during the scan.
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...: the name may hold spaces, so after ')'.
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // For "812 (postgres) S 800 ..." the rest starts with "S 800", so the parent is 800.
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == postmaster)
            kill(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())), signal);
    }
    return true;
}

bool PostgresServer::Signal_Backend(int pid, bool stop) {
    // kill takes 0 and negative numbers as process groups, so they are refused.
    if (pid <= 0) return false;
    // Remembered before the stop, so that a signal between the two finds it.
    if (stop) Remember(stopped_backends, MOST_STOPPED, pid);
    const bool sent = kill(pid, stop ? SIGSTOP : SIGCONT) == 0;
    // Forgotten after a resume or a failed stop, so that the cleanup does not later signal a
    // number that belongs to another process.
    if (!stop || !sent) Forget(stopped_backends, MOST_STOPPED, pid);
    return sent;
}

void PostgresServer::Stop_Immediately() {
    if (!running_) return;
    // A stopped backend would hold the shutdown up.
    for (int i = 0; i < MOST_STOPPED; ++i) {
        // The table is shared, so this also resumes backends stopped on another server of this
        // program.
        if (stopped_backends[i] > 0) {
            kill(stopped_backends[i], SIGCONT);
            stopped_backends[i] = 0;
        }
    }
    // Read before the shutdown, since the postmaster removes this file as it ends.
    std::ifstream pid_file(data_ + "/postmaster.pid");
    pid_t postmaster = 0;
    if (pid_file >> postmaster && postmaster > 0) Forget(postmasters, MOST_SERVERS, postmaster);
    std::string ignored;
    Run_As_Server_User({Binaries() + "/pg_ctl", "-D", data_, "-m", "immediate", "-w", "stop"},
                       &ignored);
    running_ = false;
}

// May be called repeatedly: it empties directory_ at the end, and an empty directory_ makes the
// next call return early, as for an object that never started.
void PostgresServer::Stop() {
    for (PostgresServer*& server : live_servers) {
        if (server == this) server = nullptr;
    }
    if (directory_.empty()) return;
    Stop_Immediately();
    std::error_code ignored;
    // Copied before the folder goes. Program name, process id and port make up the file name, so
    // two servers of one run get separate logs.
    if (const char* folder = Statement_Log_Folder()) {
        std::string program = std::filesystem::read_symlink("/proc/self/exe", ignored).filename();
        std::filesystem::copy_file(directory_ + "/server.log",
                                   std::string(folder) + "/" + program + "-" +
                                       std::to_string(getpid()) + "-" + std::to_string(port_) +
                                       ".log",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    std::filesystem::remove_all(directory_, ignored);
    directory_.clear();
}

// libpq takes a host that starts with a slash as a socket folder, so this connects without a
// password.
std::string PostgresServer::Connection(const std::string& database) const {
    return "host=" + directory_ + " port=" + std::to_string(port_) +
           " user=bank dbname=" + database;
}

std::string PostgresServer::Create_Database(std::string* error) {
    // The counter rises even when the creation fails, so a name is not tried twice on this object:
    // bank_test_1, then bank_test_2.
    std::string name = "bank_test_" + std::to_string(++databases_);
    std::vector<std::string> rows;
    return Execute("postgres", "CREATE DATABASE " + name, &rows, error) ? name : std::string();
}

// Opens a connection of its own for each call, so no session state carries over. Only the first
// column of each row is returned, and a null comes back as the text "NULL".
bool PostgresServer::Execute(const std::string& database, const std::string& sql,
                             std::vector<std::string>* rows, std::string* error) {
    rows->clear();
    PGconn* connection = PQconnectdb(Connection(database).c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        *error = std::string("cannot connect: ") + PQerrorMessage(connection);
        // libpq allocates the connection object even when connecting fails, so it must be released
        // on this path too.
        PQfinish(connection);
        return false;
    }
    PGresult* result = PQexec(connection, sql.c_str());
    ExecStatusType status = PQresultStatus(result);
    bool ran = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ran) {
        *error = sql + ": " + PQresultErrorMessage(result);
    } else {
        // A command that returns no rows has a count of 0 here, which leaves rows empty.
        for (int i = 0; i < PQntuples(result); ++i)
            rows->push_back(PQgetisnull(result, i, 0) ? "NULL" : PQgetvalue(result, i, 0));
    }
    PQclear(result);
    PQfinish(connection);
    return ran;
}

}  // namespace testing_support
