// One bank per data directory, through the real module: a bank whose
// directory another bank holds, or whose lock cannot be taken, says why on
// the console, reads and writes nothing, answers every !bank line with the
// one not-available page, and comes up at the first reload after the
// directory is free.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file/bank_lock.h"
#include "file/win32.h"
#include "tests/support/plugin_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::Write_File;

const char NOT_AVAILABLE[] = "The bank is not available right now.";
const char KEPT_FILE[] = "Ann\tK1\t100\r\nBob\tK2\t7\r\n";

class DirectoryLockTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        Write_File(Data_File(), KEPT_FILE);
        host().Add_Player(1, std::string("K1"), 50.0f, "Ann");
    }

    // The console lines since the last look, each without its line end.
    std::vector<std::string> Console() {
        std::vector<std::string> lines;
        for (std::string line : host().Console_Text()) {
            EXPECT_FALSE(line.empty());
            EXPECT_EQ(line.back(), '\n') << line;
            if (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        }
        host().Clear_Records();
        return lines;
    }

    // Every kind of !bank line gets the one page, and nothing moves.
    void Expect_Not_Available() {
        for (const char* line : {"!bank", "!bank dp 10", "!bank wd", "!bank info", "!bank dp"}) {
            EXPECT_EQ(Say(1, line), std::vector<std::string>{NOT_AVAILABLE}) << line;
            EXPECT_EQ(Credits(1), 50.0f) << line;
        }
    }

    // A save reaches the data file again: the usual replies, the deposit
    // recorded, and the file's accounts kept around it.
    void Expect_Working() {
        const std::vector<std::string> pages = Say(1, "!bank dp 10");
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.back(), Limit_Line(3000));
        EXPECT_EQ(Credits(1), 40.0f);
        host().Raise_Event(16);
        EXPECT_EQ(Read_File(Data_File()), "Ann\tK1\t110\r\nBob\tK2\t7\r\n");
    }

    std::string Directory() const { return dir.File(""); }
};

// What a save says while the directory is another bank's (the data file's
// path between the two).
const std::string NOT_WRITTEN =
    "Bank System: nothing was written: the data directory's lock is not held; \"";
const std::string NOT_WRITTEN_TAIL = "\" and the journal are left as they are";

bool Has_Part(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

TEST_F(DirectoryLockTest, ABankWhoseDirectoryIsTakenServesNothingUntilItIsFree) {
    BankLockClass other;
    ASSERT_TRUE(other.Take(Directory().c_str()));
    Load_Module();
    std::vector<std::string> console = Console();
    ASSERT_EQ(console.size(), 2u) << ::testing::PrintToString(console);
    EXPECT_EQ(console[0], "Loading Bank System Plugin by Mirt version 0.9");
    EXPECT_TRUE(Has_Part(console[1], "is in use by another bank")) << console[1];
#if !defined(_WIN32)
    // POSIX tells the holder: this very process.
    EXPECT_TRUE(Has_Part(console[1], "(process " + std::to_string(GetCurrentProcessId()) + ")"))
        << console[1];
#endif
    EXPECT_TRUE(Has_Part(console[1], "not available")) << console[1];
    Expect_Not_Available();
    EXPECT_TRUE(Console().empty()) << "a !bank line wrote to the console";

    // Neither saves nor reads while refused, and the save says it wrote
    // nothing; a retry that fails alike is quiet.
    Write_File(Data_File(), "Ann\tK1\t900\r\n");
    host().Raise_Event(16);
    host().Raise_Event(12);
    EXPECT_EQ(Read_File(Data_File()), "Ann\tK1\t900\r\n");
    EXPECT_FALSE(File_Exists(Data_File() + ".tmp"));
    EXPECT_EQ(Console(), std::vector<std::string>{NOT_WRITTEN + Data_File() + NOT_WRITTEN_TAIL});
    Expect_Not_Available();

    // The other bank goes: the next event 16, which loads a bank that is
    // not available before it saves, takes the lock and reads the file, and
    // its save writes those same accounts back.
    Write_File(Data_File(), KEPT_FILE);
    other.Release();
    host().Raise_Event(16);
    EXPECT_EQ(Read_File(Data_File()), KEPT_FILE);
    console = Console();
    ASSERT_EQ(console.size(), 1u) << ::testing::PrintToString(console);
    EXPECT_TRUE(Has_Part(console[0], "is free again and locked for this bank")) << console[0];
    host().Raise_Event(12);
    EXPECT_TRUE(Console().empty());
    Expect_Working();

    // And now this bank is the one that refuses others.
    BankLockClass third;
    EXPECT_FALSE(third.Take(Directory().c_str()));
    EXPECT_TRUE(third.Is_Taken_By_Other());
    Unload_Module();
    EXPECT_TRUE(third.Take(Directory().c_str())) << "the lock outlived the unload";
}

TEST_F(DirectoryLockTest, ALockThatCannotBeTakenSaysWhyAndServesNothing) {
    // A folder in the lock file's place: the open fails on any system, for
    // a reason other than another bank.
    fs::create_directory(dir.File(BANK_LOCK_FILE));
    Load_Module();
    std::vector<std::string> console = Console();
    ASSERT_EQ(console.size(), 2u) << ::testing::PrintToString(console);
    EXPECT_TRUE(Has_Part(console[1], "the data directory cannot be locked (cannot open \"" +
                                         dir.File(BANK_LOCK_FILE) + "\": Windows error "))
        << console[1];
    EXPECT_FALSE(Has_Part(console[1], "another bank")) << console[1];
    Expect_Not_Available();
    host().Raise_Event(16);
    EXPECT_EQ(Read_File(Data_File()), KEPT_FILE);
    EXPECT_EQ(Console(), std::vector<std::string>{NOT_WRITTEN + Data_File() + NOT_WRITTEN_TAIL});

    fs::remove(dir.File(BANK_LOCK_FILE));
    host().Raise_Event(12);
    console = Console();
    ASSERT_EQ(console.size(), 1u) << ::testing::PrintToString(console);
    EXPECT_TRUE(Has_Part(console[0], "is free again and locked for this bank")) << console[0];
    Expect_Working();
}

// The lock is taken on every start, also over a directory with no data
// file yet, and let go at unload, so a restart in one process works.
TEST_F(DirectoryLockTest, EachLoadTakesTheLockAndEachUnloadLetsItGo) {
    fs::remove(Data_File());
    for (int round = 0; round < 2; ++round) {
        Load_Module();
        BankLockClass other;
        EXPECT_FALSE(other.Take(Directory().c_str())) << round;
        EXPECT_TRUE(other.Is_Taken_By_Other()) << round;
        Unload_Module();
        EXPECT_TRUE(other.Take(Directory().c_str())) << round;
    }
}

}  // namespace
