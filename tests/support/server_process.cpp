/*
 * Runs a child process with its standard input and output on pipes, so that a test can send it
 * commands, wait for given lines and kill it. The reading methods all go through Read_Until_Match,
 * which keeps bytes beyond the matched line in pending_ for the next read. A positive pid_ means a
 * child that has not been reaped; Wait and Wait_Until clear it and close the input, but leave the
 * output open so that its last lines can still be read.
 */
#include "tests/support/server_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace testing_support {

namespace {

// The -1 makes a second call harmless; closing the old number again could hit a descriptor opened
// since.
void Close(int* descriptor) {
    if (*descriptor >= 0) close(*descriptor);
    *descriptor = -1;
}

}  // namespace

// Wait follows Kill so that the child is reaped and leaves no zombie.
ServerProcess::~ServerProcess() {
    Close_Input();
    if (pid_ > 0) {
        Kill();
        Wait();
    }
    Close(&output_);
}

bool ServerProcess::Start(const std::string& server, const std::string& module,
                          const std::string& data_dir, const std::string& error_file,
                          const std::vector<std::string>& options) {
    if (pid_ > 0) return false;
    // A write to a server that was just killed must fail, not end the test.
    signal(SIGPIPE, SIG_IGN);
    int to_child[2];
    int from_child[2];
    // Close-on-exec drops the child's spare copies of both pipes at execv. If it kept the write
    // end of its own input, it would never see end of file. The copies dup2 makes on 0 and 1 do
    // not carry the flag.
    if (pipe2(to_child, O_CLOEXEC) != 0) return false;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return false;
    }
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> words = {server, "--data", data_dir, "--module", module};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // These pointers refer to the strings in words, which must not change or go away before execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const char* error_path = error_file.c_str();

    const pid_t pid = fork();
    if (pid == 0) {
        // The server starts as from a shell: stop signals and SIGPIPE at
        // their defaults, whatever this test runner inherited.
        for (int caught : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(caught, SIG_DFL);
        const int error = open(error_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (error < 0 || dup2(to_child[0], 0) < 0 || dup2(from_child[1], 1) < 0 ||
            dup2(error, 2) < 0) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails. Start still returns true in the parent, and the failure
        // shows up as exit code 127 in the wait status. _exit avoids flushing stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // The parent must let go of the child's ends: while it held the write end of the output pipe,
    // its reads would never reach end of file.
    close(to_child[0]);
    close(from_child[1]);
    if (pid < 0) {
        close(to_child[1]);
        close(from_child[0]);
        return false;
    }
    pid_ = pid;
    input_ = to_child[1];
    output_ = from_child[0];
    pending_.clear();
    return true;
}

bool ServerProcess::Send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        if (input_ < 0) return false;
        // A write may take only part of the text, so done marks where the next one continues. It
        // blocks while the pipe is full, and no deadline applies.
        const ssize_t count = write(input_, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

std::optional<std::vector<std::string>> ServerProcess::Read_Until(
    const std::string& line, Clock::time_point deadline, const std::function<void()>& idle) {
    return Read_Until_Match([&line](const std::string& next) { return next == line; }, deadline,
                            idle);
}

bool ServerProcess::Wait_Until_Loaded(Clock::time_point deadline) {
    // All three commands go out in one write. Lines before the credits answer are discarded, and
    // whatever leave prints remains for the next read.
    return Send("join 999 load-probe 0 Probe\ncredits 999\nleave 999\n") &&
           Read_Until("credits 999: 0.00", deadline).has_value();
}

std::optional<std::vector<std::string>> ServerProcess::Read_Until_Prefix(
    const std::string& prefix, Clock::time_point deadline) {
    // rfind with position 0 tests only the start of the line. The matching line is consumed but
    // not returned.
    return Read_Until_Match(
        [&prefix](const std::string& next) { return next.rfind(prefix, 0) == 0; }, deadline, {});
}

std::optional<std::vector<std::string>> ServerProcess::Read_Through_Prefix(
    const std::string& prefix, Clock::time_point deadline) {
    std::string matched;
    std::optional<std::vector<std::string>> lines = Read_Until_Match(
        [&prefix, &matched](const std::string& next) {
            if (next.rfind(prefix, 0) != 0) return false;
            // Read_Until_Match drops the line that matched, so the lambda saves a copy to append
            // afterwards.
            matched = next;
            return true;
        },
        deadline, {});
    if (lines) lines->push_back(matched);
    return lines;
}

std::optional<std::vector<std::string>> ServerProcess::Read_Until_Match(
    const std::function<bool(const std::string&)>& matches, Clock::time_point deadline,
    const std::function<void()>& idle) {
    std::vector<std::string> lines;
    for (;;) {
        size_t end;
        // Buffered lines are examined before the deadline, so a line that has already arrived is
        // found even when time is up. Lines taken here are gone from pending_ if the call later
        // returns nullopt; an unfinished line stays there.
        while ((end = pending_.find('\n')) != std::string::npos) {
            std::string next = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!next.empty() && next.back() == '\r') next.pop_back();
            if (matches(next)) return lines;
            lines.push_back(next);
        }
        if (output_ < 0) return std::nullopt;
        const auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        // Short polls while someone watches; otherwise up to the deadline.
        int wait_ms = idle ? 0
                           : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - now)
                                                  .count()) +
                                 1;
        // Converting the time left to milliseconds truncates, so one is added: 0.4 ms left would
        // become 0 and spin, but becomes 1.
        pollfd ready = {output_, POLLIN, 0};
        const int polled = poll(&ready, 1, wait_ms);
        if (polled < 0 && errno != EINTR) return std::nullopt;
        if (polled <= 0) {
            if (idle) idle();
            continue;
        }
        char buffer[4096];
        const ssize_t count = read(output_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // At end of output the loop goes round once more, finds no whole line and returns
            // nullopt through the closed descriptor.
            Close(&output_);
            continue;
        }
        pending_.append(buffer, static_cast<size_t>(count));
    }
}

void ServerProcess::Close_Input() { Close(&input_); }

void ServerProcess::Close_Output() { Close(&output_); }

int ServerProcess::Unread_Output() const {
    int count = 0;
    if (output_ < 0 || ioctl(output_, FIONREAD, &count) != 0) return -1;
    return count;
}

int ServerProcess::Output_Capacity() const {
    return output_ < 0 ? -1 : fcntl(output_, F_GETPIPE_SZ);
}

void ServerProcess::Kill() { Signal(SIGKILL); }

void ServerProcess::Signal(int signal) {
    // The guard matters: kill with -1 would signal every process this user may signal, and 0 the
    // whole process group.
    if (pid_ > 0) kill(pid_, signal);
}

std::optional<int> ServerProcess::Wait_Until(Clock::time_point deadline) {
    if (pid_ <= 0) return -1;
    for (;;) {
        int status = 0;
        // Checked before the deadline, so a child that has already ended is reaped even when the
        // deadline has passed.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once reaped, the id can be reused by the system, so it must not be signalled again.
            pid_ = -1;
            Close_Input();
            return status;
        }
        if (done < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Blocks without limit and closes the input only afterwards, so a child that ends at end of input
// needs Close_Input first.
int ServerProcess::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    pid_ = -1;
    Close_Input();
    return done < 0 ? -1 : status;
}

}  // namespace testing_support
