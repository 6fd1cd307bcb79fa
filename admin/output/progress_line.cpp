/*
 * Keeps one status line on standard error, rewriting it in place with carriage returns. Begin or
 * Begin_Timed sets up the work, Advance or a ticker thread redraws through Draw, and Finish stops
 * the thread before blanking the line. The caller and the ticker share the drawing state, so it
 * changes under mutex_.
 */
#include "admin/output/progress_line.h"

#include <stdio.h>
#if defined(_WIN32)
#include <io.h>
#define BANK_ISATTY _isatty
#define BANK_FILENO _fileno
#else
#include <unistd.h>
#define BANK_ISATTY isatty
#define BANK_FILENO fileno
#endif

#include "admin/output/display_text.h"

namespace admin {

bool Error_Is_Terminal() { return BANK_ISATTY(BANK_FILENO(stderr)) != 0; }

ProgressLine::ProgressLine() : enabled_(Error_Is_Terminal()) {}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Begin(const std::string& what, uint64_t total) {
    // Finish locks mutex_ itself, so it must run before the lock below; it also ends a ticker
    // still drawing the previous work.
    Finish();
    std::lock_guard<std::mutex> hold(mutex_);
    what_ = Escaped(what);
    total_ = total;
    active_ = enabled_;
    start_ = Clock::now();
    last_draw_ = start_;
}

void ProgressLine::Begin_Timed(const std::string& what) {
    Begin(what, 0);
    if (!enabled_) return;
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = false;
    ticker_ = std::thread([this] {
        std::unique_lock<std::mutex> held(mutex_);
        while (!stop_) {
            // The wait releases mutex_, which lets Stop_Ticker set stop_ meanwhile.
            wake_.wait_for(held, std::chrono::milliseconds(250));
            if (stop_ || !active_) break;
            if (Clock::now() - start_ >= std::chrono::seconds(1)) Draw(0);
        }
    });
}

void ProgressLine::Advance(uint64_t done) {
    if (!active_) return;
    std::lock_guard<std::mutex> hold(mutex_);
    const Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    if (shown_ && now - last_draw_ < std::chrono::milliseconds(200)) return;
    Draw(done);
}

void ProgressLine::Draw(uint64_t done) {
    last_draw_ = Clock::now();
    const double seconds = std::chrono::duration<double>(last_draw_ - start_).count();
    char figures[64];
    if (total_ > 0) {
        const double share = done >= total_ ? 100.0 : 100.0 * static_cast<double>(done) / total_;
        snprintf(figures, sizeof(figures), " %3.0f%%, %.0f s", share, seconds);
    } else {
        snprintf(figures, sizeof(figures), " %.0f s", seconds);
    }
    std::string line = "bank-admin: " + what_ + figures;
    const size_t width = line.size();
    // Blanks cover the tail of a longer earlier line: after 30 characters, a line of 27 gets 3
    // spaces. last_width_ then keeps 27, without the blanks.
    if (width < last_width_) line.append(last_width_ - width, ' ');
    fputs("\r", stderr);
    fputs(line.c_str(), stderr);
    fflush(stderr);
    last_width_ = width;
    shown_ = true;
}

void ProgressLine::Wipe() {
    if (shown_) {
        fputs(("\r" + std::string(last_width_, ' ') + "\r").c_str(), stderr);
        fflush(stderr);
    }
    shown_ = false;
    active_ = false;
    last_width_ = 0;
}

void ProgressLine::Stop_Ticker() {
    if (!ticker_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    ticker_.join();
}

void ProgressLine::Finish() {
    // The ticker needs mutex_ to leave its loop, so joining it with the lock held would never
    // return.
    Stop_Ticker();
    std::lock_guard<std::mutex> hold(mutex_);
    Wipe();
}

}  // namespace admin
