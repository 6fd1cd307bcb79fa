// POSIX stop signals: the handler only records the signal and writes a byte
// to a pipe (the self-pipe), which the line reader polls beside its input, so
// a stop never waits for the next line.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "server/bank_server.h"
#include "server/line_source.h"
#include "server/stop_signals.h"

namespace standin {

namespace {

static_assert(ATOMIC_INT_LOCK_FREE == 2 && ATOMIC_BOOL_LOCK_FREE == 2,
              "the signal handler needs lock-free atomics");

const int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
const size_t CAUGHT_COUNT = sizeof CAUGHT_SIGNALS / sizeof CAUGHT_SIGNALS[0];

std::atomic<int> received{0};
std::atomic<bool> caught{false};
// The self-pipe: read end polled by the line reader, write end for the handler.
int wake_read = -1;
int wake_write = -1;
struct sigaction previous[CAUGHT_COUNT];
struct sigaction previous_pipe;

void Stop(int signal) {
    if (!caught.load()) return;
    int none = 0;
    if (!received.compare_exchange_strong(none, signal)) _exit(EXIT_STOPPED_AT_ONCE);
    const int saved = errno;
    const char byte = 1;
    // The pipe is non-blocking and one byte is all it ever needs to hold.
    const ssize_t written = write(wake_write, &byte, 1);
    (void)written;
    errno = saved;
}

void On_Signal(int signal) { Stop(signal); }

std::string System_Error(int code) { return strerror(code); }

// Lines of one descriptor, with poll() on it and the self-pipe together.
class DescriptorLines : public LineSource {
public:
    DescriptorLines(int descriptor, bool owned) : descriptor_(descriptor), owned_(owned) {}
    ~DescriptorLines() override {
        if (owned_) close(descriptor_);
    }
    DescriptorLines(const DescriptorLines&) = delete;
    DescriptorLines& operator=(const DescriptorLines&) = delete;

    Result Next_Line(std::string* line, std::string* error) override {
        for (;;) {
            if (received.load() != 0) return Result::STOPPED;
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line->assign(pending_, 0, end);
                pending_.erase(0, end + 1);
                return Result::LINE;
            }
            if (at_end_) {
                if (pending_.empty()) return Result::END;
                line->swap(pending_);  // a last line without its line feed
                pending_.clear();
                return Result::LINE;
            }
            pollfd ready[2] = {{descriptor_, POLLIN, 0}, {wake_read, POLLIN, 0}};
            const nfds_t count = wake_read >= 0 ? 2 : 1;
            const int polled = poll(ready, count, -1);
            if (polled < 0) {
                if (errno == EINTR) continue;
                *error = "cannot wait for input: " + System_Error(errno);
                return Result::FAILED;
            }
            if (count == 2 && ready[1].revents != 0) continue;  // the stop is looked at above
            if ((ready[0].revents & POLLNVAL) != 0) {
                *error = "the input is not open";
                return Result::FAILED;
            }
            if (ready[0].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(descriptor_, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                *error = "cannot read input: " + System_Error(errno);
                return Result::FAILED;
            }
            if (got == 0) {
                at_end_ = true;
            } else {
                pending_.append(buffer, static_cast<size_t>(got));
            }
        }
    }

private:
    int descriptor_;
    bool owned_;
    bool at_end_ = false;
    std::string pending_;
};

}  // namespace

std::unique_ptr<StopSignals> StopSignals::Catch(std::string* error) {
    bool expected = false;
    if (!caught.compare_exchange_strong(expected, true)) {
        *error = "stop signals are caught already";
        return nullptr;
    }
    int ends[2];
    if (pipe(ends) != 0) {
        *error = "cannot make the stop signals' pipe: " + System_Error(errno);
        caught = false;
        return nullptr;
    }
    for (int end : ends) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    wake_read = ends[0];
    wake_write = ends[1];
    received = 0;

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = On_Signal;
    sigemptyset(&action.sa_mask);
    // Writes and file calls in progress go on after the handler; only the
    // line reader's poll() needs to notice, and the pipe wakes it.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < CAUGHT_COUNT; ++i) {
        sigaction(CAUGHT_SIGNALS[i], nullptr, &previous[i]);
        // A signal ignored from the start stays ignored, as nohup and a
        // shell's background jobs expect.
        if (previous[i].sa_handler != SIG_IGN) sigaction(CAUGHT_SIGNALS[i], &action, nullptr);
    }
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe);
    return std::unique_ptr<StopSignals>(new StopSignals());
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < CAUGHT_COUNT; ++i) sigaction(CAUGHT_SIGNALS[i], &previous[i], nullptr);
    sigaction(SIGPIPE, &previous_pipe, nullptr);
    close(wake_read);
    close(wake_write);
    wake_read = -1;
    wake_write = -1;
    received = 0;
    caught = false;
}

int StopSignals::Received() { return received.load(); }

void StopSignals::Request(int signal) { Stop(signal); }

std::unique_ptr<LineSource> StopSignals::Open_Lines(const std::string& path, std::string* error) {
    if (path.empty()) return std::unique_ptr<LineSource>(new DescriptorLines(STDIN_FILENO, false));
    int descriptor;
    do {
        descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        *error = System_Error(errno);
        return nullptr;
    }
    return std::unique_ptr<LineSource>(new DescriptorLines(descriptor, true));
}

}  // namespace standin
