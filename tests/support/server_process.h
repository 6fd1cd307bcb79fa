// A bank-server child process driven through pipes, for tests that must kill
// the real server at a chosen moment. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class ServerProcess {
public:
    using Clock = std::chrono::steady_clock;

    ServerProcess() = default;
    // Kills and reaps the child when it is still running.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts server with `--data data_dir --module module` and options, its
    // standard input and output on pipes and its standard error appended to
    // error_file. Returns false, with nothing running, when the pipes or the
    // fork fail.
    bool Start(const std::string& server, const std::string& module, const std::string& data_dir,
               const std::string& error_file, const std::vector<std::string>& options = {});

    // Writes text to the server's standard input. False when the pipe is
    // closed or broken (the server has gone).
    bool Send(const std::string& text);

    // Reads standard output until a line equal to `line` arrives, and returns
    // the lines before it; nullopt when the output ends or the deadline
    // passes first. While waiting, idle() (when given) is called between
    // short polls, so a caller can watch files as the server works.
    std::optional<std::vector<std::string>> Read_Until(const std::string& line,
                                                       Clock::time_point deadline,
                                                       const std::function<void()>& idle = {});

    // The same, up to a line that starts with prefix.
    std::optional<std::vector<std::string>> Read_Until_Prefix(const std::string& prefix,
                                                              Clock::time_point deadline);
    // The same, through that line: it is returned last.
    std::optional<std::vector<std::string>> Read_Through_Prefix(const std::string& prefix,
                                                                Clock::time_point deadline);

    // Waits until the server has loaded its bank (and so holds or was
    // refused its directory): the load banner comes before the load's work,
    // but the console answers a command only once the load is done. A
    // player of id 999 joins and leaves to ask. False when the server does
    // not answer by deadline.
    bool Wait_Until_Loaded(Clock::time_point deadline);

    // Closes the server's standard input, which ends its session.
    void Close_Input();

    // Closes our end of the server's standard output, as when a pipe's reader
    // goes; the server's writes then fail.
    void Close_Output();

    // Bytes the server wrote that nobody read yet, and how many its standard
    // output holds before a write blocks.
    int Unread_Output() const;
    int Output_Capacity() const;

    // Sends SIGKILL to this child (and to no other process).
    void Kill();

    // Sends that signal to this child (and to no other process).
    void Signal(int signal);

    // Waits for the child to end; its wait status, or -1 when none runs.
    int Wait();

    // The same, but gives up at the deadline: nullopt then, with the child
    // still running.
    std::optional<int> Wait_Until(Clock::time_point deadline);

    pid_t Pid() const { return pid_; }

private:
    std::optional<std::vector<std::string>> Read_Until_Match(
        const std::function<bool(const std::string&)>& matches, Clock::time_point deadline,
        const std::function<void()>& idle);

    pid_t pid_ = -1;
    int input_ = -1;   // the server's standard input, our end
    int output_ = -1;  // the server's standard output, our end
    std::string pending_;
};

}  // namespace testing_support
