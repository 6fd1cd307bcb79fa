// Stop signals sent to a running bank-server (POSIX: fork, pipes, kill): the
// first ends the run as quit does, so every acknowledged transaction is in the
// data file; a second ends the process at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "ledger/bank_names.h"
#include "tests/support/server_process.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::ServerProcess;
using testing_support::TempDir;
using Clock = ServerProcess::Clock;

// Generous: a sanitizer build starts and saves many times slower.
const auto PATIENCE = std::chrono::seconds(60);
const char LOAD_BANNER[] = "Loading Bank System Plugin by Mirt version 0.9";
const char UNLOAD_BANNER[] = "Un-Loading Bank System Plugin by Mirt version 0.9";

// One bank-server on a fresh data directory.
class ServerRun {
public:
    std::string Data_File() const { return dir_.File("data/" + std::string(BANK_DATA_FILE)); }

    void Start() {
        ASSERT_TRUE(server_.Start(BANK_SERVER_PATH, BANK_MODULE_PATH, dir_.File("data"),
                                  dir_.File("stderr.txt")));
        ASSERT_TRUE(server_.Read_Until(LOAD_BANNER, Clock::now() + PATIENCE));
    }

    // Sends a !bank line and waits for the whole reply, which must hold page.
    void Acknowledged(int player, const std::string& line, const std::string& page) {
        ASSERT_TRUE(server_.Send("say " + std::to_string(player) + " " + line + "\n"));
        const std::string last =
            "page " + std::to_string(player) + ": The current limit is: 3000 credits.";
        const auto reply = server_.Read_Until(last, Clock::now() + PATIENCE);
        ASSERT_TRUE(reply.has_value()) << line;
        EXPECT_NE(std::find(reply->begin(), reply->end(), page), reply->end()) << line;
    }

    // Two accounts opened and changed, none saved yet.
    void Session() {
        ASSERT_TRUE(server_.Send("join 1 K1 1000 Ann\njoin 2 K2 500 Bob\n"));
        Acknowledged(1, "!bank dp 400", "page 1: Your new account balance is: 400 credits");
        Acknowledged(2, "!bank dp 500", "page 2: Your new account balance is: 500 credits");
        Acknowledged(1, "!bank wd 150", "page 1: Your new account balance is: 250 credits");
        // The last acknowledged line came after the last change; nothing saved it.
        ASSERT_FALSE(File_Exists(Data_File()));
    }

    std::string Error_Output() const {
        const std::string path = dir_.File("stderr.txt");
        return File_Exists(path) ? Read_File(path) : std::string();
    }

    TempDir dir_;
    ServerProcess server_;
};

class StopSignalTest : public ::testing::Test, protected ServerRun {};

TEST_F(StopSignalTest, EachStopSignalUnloadsAndSavesEveryAcknowledgedTransaction) {
    struct Case {
        int signal;
        const char* name;
    };
    const Case cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRun run;
        run.Start();
        run.Session();
        if (HasFatalFailure()) return;
        run.server_.Signal(c.signal);
        // The server is waiting for input, which never comes: the stop must
        // not wait for it.
        const auto rest = run.server_.Read_Until(UNLOAD_BANNER, Clock::now() + PATIENCE);
        ASSERT_TRUE(rest.has_value()) << run.Error_Output();
        EXPECT_TRUE(rest->empty());
        const std::optional<int> status = run.server_.Wait_Until(Clock::now() + PATIENCE);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 128 + c.signal);
        ASSERT_TRUE(File_Exists(run.Data_File()));
        EXPECT_EQ(Read_File(run.Data_File()), "Ann\tK1\t250\r\nBob\tK2\t500\r\n");
        EXPECT_EQ(run.Error_Output(), "");
    }
}

TEST_F(StopSignalTest, AStopStillSavesWhenStandardOutputHasNoReader) {
    // As with `bank-server | tee log` and Ctrl-C: the reader goes too, and
    // the unload banner is written to a pipe nobody reads.
    Start();
    Session();
    if (HasFatalFailure()) return;
    server_.Close_Output();
    server_.Signal(SIGTERM);
    const std::optional<int> status = server_.Wait_Until(Clock::now() + PATIENCE);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM);
    EXPECT_EQ(Read_File(Data_File()), "Ann\tK1\t250\r\nBob\tK2\t500\r\n");
}

TEST_F(StopSignalTest, ASecondSignalEndsTheProcessAtOnce) {
    Start();
    Session();
    if (HasFatalFailure()) return;
    // More output than the pipe holds, and nobody reads it: the server stays
    // blocked in a write, so the first stop cannot finish.
    const std::string name(1000, 'n');
    std::string lines = "join 3 K3 1 " + name + "\n";
    for (int i = 0; i < 200; ++i) lines += "players\n";
    ASSERT_TRUE(server_.Send(lines));
    // Blocked once the pipe is well filled and stays so for a while: the
    // server has far more to write.
    const int capacity = server_.Output_Capacity();
    ASSERT_GT(capacity, 0);
    const auto deadline = Clock::now() + PATIENCE;
    int unread = -1;
    for (int still = 0; still < 30 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int now = server_.Unread_Output();
        still = now == unread && now > capacity / 2 ? still + 1 : 0;
        unread = now;
        ASSERT_FALSE(server_.Wait_Until(Clock::now()).has_value()) << "the server ended";
    }
    ASSERT_GT(unread, capacity / 2);

    // Two different signals, so that the second never merges into the first.
    server_.Signal(SIGTERM);
    server_.Signal(SIGINT);
    const std::optional<int> status = server_.Wait_Until(Clock::now() + PATIENCE);
    ASSERT_TRUE(status.has_value()) << "still running after two stop signals";
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 3);
    // At once: no unload, so no save either.
    EXPECT_FALSE(File_Exists(Data_File()));
    EXPECT_EQ(server_.Unread_Output(), unread);
}

}  // namespace
