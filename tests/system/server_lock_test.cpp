// Two real bank-server processes on one data directory (POSIX: fork, pipes,
// kill): the second refuses to serve while the first works on, and comes up
// at its first reload after the first has quit; a killed holder leaves no
// lock behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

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
const char LIMIT_PAGE[] = "The current limit is: 3000 credits.";
const char NOT_AVAILABLE[] = "The bank is not available right now.";

class ServerLockTest : public ::testing::Test {
protected:
    std::string Data_Dir() const { return dir_.File("data"); }
    std::string Data_File() const { return dir_.File("data/mirt_bank.tsv"); }

    // Starts a server on the shared directory; the lines it printed up to
    // its load banner's end are dropped, those after it returned by Lines.
    void Start(ServerProcess& server, const std::string& error_file) {
        ASSERT_TRUE(
            server.Start(BANK_SERVER_PATH, BANK_MODULE_PATH, Data_Dir(), dir_.File(error_file)));
        ASSERT_TRUE(server.Read_Until(LOAD_BANNER, Clock::now() + PATIENCE));
    }

    // Sends text, then a marker command, and returns what came before the
    // marker's answer.
    std::vector<std::string> Lines(ServerProcess& server, const std::string& text, int player) {
        EXPECT_TRUE(server.Send(text + "credits " + std::to_string(player) + "\n"));
        const auto lines = server.Read_Until_Prefix("credits " + std::to_string(player) + ": ",
                                                    Clock::now() + PATIENCE);
        EXPECT_TRUE(lines.has_value()) << text;
        return lines.value_or(std::vector<std::string>{});
    }

    // Quits and checks the run ended well.
    void Quit(ServerProcess& server, const std::string& error_file) {
        ASSERT_TRUE(server.Send("quit\n"));
        ASSERT_TRUE(server.Read_Until(UNLOAD_BANNER, Clock::now() + PATIENCE));
        const std::optional<int> status = server.Wait_Until(Clock::now() + PATIENCE);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        const std::string errors = dir_.File(error_file);
        EXPECT_EQ(File_Exists(errors) ? Read_File(errors) : "", "");
    }

    TempDir dir_;
};

std::vector<std::string> Pages(const std::string& text) { return {"page 1: " + text}; }

TEST_F(ServerLockTest, TheSecondServerRefusesUntilTheFirstHasQuitAndALevelLoads) {
    ServerProcess first;
    ServerProcess second;
    ASSERT_NO_FATAL_FAILURE(Start(first, "first.err"));
    std::vector<std::string> lines =
        Lines(first, "join 1 K1 1000 Ann\nsay 1 !bank dp 400\nevent 16\n", 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("page 1: ") + LIMIT_PAGE);
    ASSERT_EQ(Read_File(Data_File()), "Ann\tK1\t400\r\n");

    ASSERT_NO_FATAL_FAILURE(Start(second, "second.err"));
    // Its refusal, naming the directory and the first server's process.
    lines = Lines(second, "join 1 K1 1000 Ann\n", 1);
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("Bank System: data directory \"" + Data_Dir() +
                                 "/\" is in use by "
                                 "another bank (process " +
                                 std::to_string(first.Pid()) + ")",
                             0),
              0u)
        << lines[0];
    // Every command gets that one page and nothing moves, not even the
    // balance the first server holds for the same key.
    for (const char* command : {"!bank", "!bank wd 400", "!bank info", "!bank dp"}) {
        EXPECT_EQ(Lines(second, std::string("say 1 ") + command + "\n", 1), Pages(NOT_AVAILABLE))
            << command;
    }
    // Its save writes nothing, and says so; its reload tries the lock in silence.
    EXPECT_EQ(Lines(second, "event 16\nevent 12\n", 1),
              std::vector<std::string>{"Bank System: nothing was written: the data directory's "
                                       "lock is not held; \"" +
                                       Data_File() + "\" and the journal are left as they are"});
    EXPECT_EQ(Read_File(Data_File()), "Ann\tK1\t400\r\n");

    // The first works on, its saves untouched by the second.
    lines = Lines(first, "say 1 !bank wd 150\nevent 16\n", 1);
    EXPECT_EQ(lines.back(), std::string("page 1: ") + LIMIT_PAGE);
    EXPECT_EQ(Read_File(Data_File()), "Ann\tK1\t250\r\n");
    ASSERT_NO_FATAL_FAILURE(Quit(first, "first.err"));
    EXPECT_EQ(Read_File(Data_File()), "Ann\tK1\t250\r\n");

    // Gone, but only a level load has the second look again.
    EXPECT_EQ(Lines(second, "say 1 !bank info\n", 1), Pages(NOT_AVAILABLE));
    lines = Lines(second, "event 12\n", 1);
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Bank System: data directory \"" + Data_Dir() +
                            "/\" is free again and locked for this bank; the bank is available");
    lines = Lines(second, "say 1 !bank wd 50\n", 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "page 1: Your withdrawal of 50 credits will be made");
    EXPECT_EQ(Lines(second, "", 1), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(Quit(second, "second.err"));
    EXPECT_EQ(Read_File(Data_File()), "Ann\tK1\t200\r\n");
}

TEST_F(ServerLockTest, AKilledServerLeavesNoLockBehind) {
    {
        ServerProcess killed;
        ASSERT_NO_FATAL_FAILURE(Start(killed, "killed.err"));
        Lines(killed, "join 1 K1 1000 Ann\nsay 1 !bank dp 400\nevent 16\n", 1);
        killed.Kill();
        const int status = killed.Wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
    }
    // The lock file may stay; the lock may not.
    EXPECT_TRUE(File_Exists(dir_.File("data/mirt_bank.lock")));
    ServerProcess next;
    ASSERT_NO_FATAL_FAILURE(Start(next, "next.err"));
    const std::vector<std::string> lines = Lines(next, "join 1 K1 600 Ann\nsay 1 !bank info\n", 1);
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    // The identity the killed server made is the directory's still.
    EXPECT_EQ(lines[0], "Bank System: data directory identity " +
                            Read_File(dir_.File("data/mirt_bank.id")).substr(0, 8));
    EXPECT_EQ(lines[3], "page 1: Your account balance is: 400 credits");
    ASSERT_NO_FATAL_FAILURE(Quit(next, "next.err"));
}

}  // namespace
