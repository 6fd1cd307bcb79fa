// The stop signals in-process: catching and giving back, the first stop and
// the second, and the line readers that a stop wakes.
#include "server/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "server/bank_server.h"
#include "server/line_source.h"
#include "tests/support/test_support.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using standin::LineSource;
using standin::StopSignals;
using testing_support::TempDir;
using Result = LineSource::Result;

// Drives StopSignals inside the test process, by Request and by real signals, and checks what line
// readers return afterwards. Catch gives an owning object; while it lives, the first stop is
// recorded for Received and makes Next_Line return STOPPED, and a second stop ends the process.
// That state belongs to the whole process, so a case must let its object go before another can
// catch.
TEST(StopSignalsTest, OneCatchAtATimeAndAStopLastsUntilItGoes) {
    std::string error;
    std::unique_ptr<StopSignals> stop = StopSignals::Catch(&error);
    ASSERT_NE(stop, nullptr) << error;
    EXPECT_EQ(StopSignals::Received(), 0);
    // The refused second catch leaves the first in force, as the request further down shows.
    EXPECT_EQ(StopSignals::Catch(&error), nullptr);
    EXPECT_EQ(error, "stop signals are caught already");

    std::istringstream in("players\nquit\n");
    standin::StreamLines lines(in);
    std::string line;
    ASSERT_EQ(lines.Next_Line(&line, &error), Result::LINE);
    EXPECT_EQ(line, "players");
    StopSignals::Request(SIGTERM);
    EXPECT_EQ(StopSignals::Received(), SIGTERM);
    // Lines still unread are not handed out once a stop came.
    EXPECT_EQ(lines.Next_Line(&line, &error), Result::STOPPED);
    // Reporting a stop does not use it up.
    EXPECT_EQ(lines.Next_Line(&line, &error), Result::STOPPED);

    stop.reset();
    EXPECT_EQ(StopSignals::Received(), 0);
    // Not caught: a request does nothing, and nothing stops the lines.
    StopSignals::Request(SIGTERM);
    EXPECT_EQ(StopSignals::Received(), 0);
    // The line "quit" was still in the stream: the two stopped calls took nothing from it.
    ASSERT_EQ(lines.Next_Line(&line, &error), Result::LINE);
    EXPECT_EQ(line, "quit");
    stop = StopSignals::Catch(&error);
    ASSERT_NE(stop, nullptr) << error;
    // The request made while nothing was caught is not remembered for the new catch.
    EXPECT_EQ(StopSignals::Received(), 0);
}

TEST(StopSignalsDeathTest, ASecondStopEndsTheProcessAtOnce) {
    // In this style the child runs the test program afresh up to this statement, so it does not
    // depend on the state of threads at a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The other exit codes show where the child went wrong: 100 when Catch failed, 101 when the
    // first stop was not recorded, 102 when the second one returned.
    EXPECT_EXIT(
        {
            std::string error;
            const std::unique_ptr<StopSignals> stop = StopSignals::Catch(&error);
            if (!stop) exit(100);
            StopSignals::Request(SIGINT);
            if (StopSignals::Received() != SIGINT) exit(101);
            StopSignals::Request(SIGTERM);
            exit(102);
        },
        ::testing::ExitedWithCode(standin::EXIT_STOPPED_AT_ONCE), "");
}

TEST(StopSignalsTest, FileLinesAreHandedOutWholeWithALastLineWithoutLineFeed) {
    TempDir dir;
    const std::string path = dir.File("script.bank");
    testing_support::Write_File(path, "join 1 a 1 A\r\n\nplayers");
    std::string error;
    const std::unique_ptr<StopSignals> stop = StopSignals::Catch(&error);
    ASSERT_NE(stop, nullptr) << error;
    const std::unique_ptr<LineSource> lines = StopSignals::Open_Lines(path, &error);
    ASSERT_NE(lines, nullptr) << error;
    std::string line;
    // Only the line feed is cut off, so the carriage return stays in the first line. The empty
    // line is handed out too, not skipped.
    for (const char* expected : {"join 1 a 1 A\r", "", "players"}) {
        ASSERT_EQ(lines->Next_Line(&line, &error), Result::LINE) << error;
        EXPECT_EQ(line, expected);
    }
    EXPECT_EQ(lines->Next_Line(&line, &error), Result::END);
    // The end is lasting: asking again gives END, not an error.
    EXPECT_EQ(lines->Next_Line(&line, &error), Result::END);

    EXPECT_EQ(StopSignals::Open_Lines(dir.File("absent.bank"), &error), nullptr);
    EXPECT_FALSE(error.empty());
}

#if !defined(_WIN32)

// The signals' own handlers, to see what the stop signals give back.
volatile sig_atomic_t hangups = 0;
// Writes nothing but a volatile sig_atomic_t, which a signal handler is allowed to do.
void Count_Hangup(int) { hangups = hangups + 1; }

TEST(StopSignalsTest, RealSignalsStopAndWhatWasThereBeforeComesBack) {
    struct sigaction counting = {};
    counting.sa_handler = Count_Hangup;
    sigemptyset(&counting.sa_mask);
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGHUP, &counting, &before), 0);
    hangups = 0;
    {
        std::string error;
        const std::unique_ptr<StopSignals> stop = StopSignals::Catch(&error);
        ASSERT_NE(stop, nullptr) << error;
        // raise returns only after the handler has run, so the checks below need no wait.
        ASSERT_EQ(raise(SIGHUP), 0);
        EXPECT_EQ(StopSignals::Received(), SIGHUP);
        EXPECT_EQ(hangups, 0);
    }
    // The object went at the end of the block, so this signal must reach Count_Hangup again.
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_EQ(hangups, 1);

    // Ignored from the start, as under nohup: it stays ignored.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &ignore, nullptr), 0);
    {
        std::string error;
        const std::unique_ptr<StopSignals> stop = StopSignals::Catch(&error);
        ASSERT_NE(stop, nullptr) << error;
        ASSERT_EQ(raise(SIGHUP), 0);
        EXPECT_EQ(StopSignals::Received(), 0);
        // SIGPIPE is ignored while caught: a write to a closed pipe fails.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        EXPECT_EQ(write(ends[1], "x", 1), -1);
        close(ends[1]);
    }
    // Puts back the action saved at the start; otherwise SIGHUP would stay ignored for the rest of
    // the process.
    sigaction(SIGHUP, &before, nullptr);
}

TEST(StopSignalsTest, AStopWakesAReaderWaitingForInput) {
    TempDir dir;
    const std::string fifo = dir.File("commands");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Read and write: the open does not wait for a reader, and the input
    // never ends while it stays open.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::string error;
    const std::unique_ptr<StopSignals> stop = StopSignals::Catch(&error);
    ASSERT_NE(stop, nullptr) << error;
    const std::unique_ptr<LineSource> lines = StopSignals::Open_Lines(fifo, &error);
    ASSERT_NE(lines, nullptr) << error;
    // One whole line and the start of another, 8 and 9 bytes. With no line feed and no end of
    // input, the second Next_Line has nothing to return until the stop.
    ASSERT_EQ(write(writer, "players\nhalf a li", 17), 17);
    std::string line;
    ASSERT_EQ(lines->Next_Line(&line, &error), Result::LINE) << error;
    EXPECT_EQ(line, "players");

    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Sent to the process, not to one thread, so either thread may take the signal and the
        // reader must wake in both cases.
        kill(getpid(), SIGTERM);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lines->Next_Line(&line, &error), Result::STOPPED);
    const auto waited = std::chrono::steady_clock::now() - start;
    signaller.join();
    // The clock starts after the thread does, so part of its 100 ms may have passed already; 90
    // leaves room for that.
    EXPECT_GE(waited, std::chrono::milliseconds(90));  // it did wait for input until then
    EXPECT_EQ(StopSignals::Received(), SIGTERM);
    close(writer);
}

#endif

}  // namespace
