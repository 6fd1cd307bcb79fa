// A progress line on the operator's terminal for work that takes longer than
// a second: nothing until a second has passed, then one line on standard
// error, redrawn at most a few times a second and wiped when the work ends.
// Silent when standard error is not a terminal, so scripts and logs never
// see it.
#pragma once

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace admin {

class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();  // Finish()
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Starts a piece of work named what (shown escaped) of total units
    // (bytes, say; 0 when unknown), whose progress Advance reports.
    void Begin(const std::string& what, uint64_t total);
    // The work has reached done units; cheap enough to call per block read.
    void Advance(uint64_t done);
    // Starts a piece of work that cannot report its progress (the bank's own
    // load and save): a thread of the tool redraws the line with the time
    // passed until Finish.
    void Begin_Timed(const std::string& what);
    // Wipes the line, if one was shown, and stops the timed redraw.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    // Called with mutex_ held.
    void Draw(uint64_t done);
    void Wipe();
    void Stop_Ticker();

    const bool enabled_;
    std::mutex mutex_;
    std::atomic<bool> active_{false};
    bool shown_ = false;
    std::string what_;
    uint64_t total_ = 0;
    Clock::time_point start_;
    Clock::time_point last_draw_;
    size_t last_width_ = 0;

    std::thread ticker_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// True when the standard error stream is a terminal.
bool Error_Is_Terminal();

}  // namespace admin
