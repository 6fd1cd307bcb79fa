// A data file that is there but cannot be read, and the other ways a load or
// a save fails: the bank is not available until the file reads and never
// writes over it; the console names the file, the step and the error; the
// accounts in memory stay for the next save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file/win32.h"
#include "host/console.h"
#include "tests/ledger/ledger_fixture.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix/fault_switch.h"
#endif

namespace {

namespace fs = std::filesystem;
using ledger_testing::Host;
using ledger_testing::LedgerFixture;
using ledger_testing::Set_Stamp_Of;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::Write_File;

// 2020-01-01 00:00:00 as an MS-DOS date and time.
const unsigned int NEW_YEAR_2020 = ((40u << 9) | (1u << 5) | 1u) << 16;
const char* const NOT_AVAILABLE_TAIL =
    " The bank is not available until the data file can be read; the file is left as it is.\n";
const char* const KEPT_TAIL = " The accounts in memory stay, and the next save writes them.\n";

// A clock the test moves by hand.
unsigned int now_ms = 0;
unsigned int Test_Clock() { return now_ms; }

// The data file held open without sharing, as another program may hold it.
class HeldFile {
public:
    explicit HeldFile(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldFile() { Let_Go(); }
    bool Holds() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Let_Go() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

class LedgerFailureTest : public LedgerFixture {
protected:
    const std::vector<std::string>& Console() const { return Host().Console_Text(); }
};

// While the file is held the bank is not available; a command's retry comes
// at most every 5 s (by the bank's clock, which may wrap), each failed try
// says so, and the first try after the file is let go reads it.
TEST_F(LedgerFailureTest, ACommandTriesTheFileAgainAtMostEveryFiveSeconds) {
    Write_Data("Alice\tKEY1\t100\r\n");
    HeldFile held(Data_Path());
    ASSERT_TRUE(held.Holds());
    Ledger();
    EXPECT_FALSE(Ledger().Is_Available());
    EXPECT_EQ(Ledger().Get_Account_Count(), 0);
    ASSERT_EQ(Console().size(), 1u);
    EXPECT_THAT(Console()[0],
                StartsWith("Bank System: cannot open \"" + Data_Path() + "\": Windows error 32: "));
    EXPECT_THAT(Console()[0], EndsWith(NOT_AVAILABLE_TAIL));

    now_ms = 0xFFFFF000u;  // the clock wraps between the tries
    Ledger().Set_Clock(Test_Clock);
    now_ms += 4999;
    Ledger().Retry_Load();
    EXPECT_EQ(Console().size(), 1u) << "tried again within 5 s";
    now_ms += 1;
    Ledger().Retry_Load();
    ASSERT_EQ(Console().size(), 2u);
    EXPECT_EQ(Console()[1], Console()[0]);
    EXPECT_FALSE(Ledger().Is_Available());

    held.Let_Go();
    now_ms += 4999;
    Ledger().Retry_Load();
    EXPECT_FALSE(Ledger().Is_Available()) << "tried again within 5 s of the last try";
    now_ms += 1;
    Ledger().Retry_Load();
    EXPECT_TRUE(Ledger().Is_Available());
    EXPECT_EQ(Accounts(), std::vector<std::string>{"Alice|KEY1|100"});
    ASSERT_EQ(Console().size(), 3u);
    EXPECT_EQ(Console()[2], "Bank System: the data file \"" + Data_Path() +
                                "\" could be read now; the bank is available again\n");
    // Available, a retry does nothing more.
    now_ms += 100000;
    Ledger().Retry_Load();
    EXPECT_EQ(Console().size(), 3u);
}

// Not available, the bank writes nothing: neither a save nor its own at
// deletion touches the file, and no temporary file is left.
TEST_F(LedgerFailureTest, ABankThatCouldNotReadItsFileNeverWritesIt) {
    const std::string bytes = "Alice\tKEY1\t100\r\n";
    Write_Data(bytes);
    {
        HeldFile held(Data_Path());
        ASSERT_TRUE(held.Holds());
        Ledger();
    }
    ASSERT_FALSE(Ledger().Is_Available());
    Ledger().Save();
    Close_Ledger();
    EXPECT_EQ(Data(), bytes);
    EXPECT_FALSE(File_Exists(Data_Path() + ".tmp"));
    // Once read, a missing file afterwards is no failure: the accounts stay.
    EXPECT_TRUE(Ledger().Is_Available());
    fs::remove(Data_Path());
    Host().Clear_Records();
    Ledger().Load();
    EXPECT_TRUE(Ledger().Is_Available());
    EXPECT_THAT(Console(), IsEmpty());
    EXPECT_EQ(Accounts(), std::vector<std::string>{"Alice|KEY1|100"});
}

// The file, unreadable at start, is taken away: the bank starts afresh, as
// it would have with no file, and says so.
TEST_F(LedgerFailureTest, AnUnreadableFileTakenAwayLeavesAnEmptyBank) {
    fs::create_directory(Data_Path());  // a folder cannot be opened as the file
    Ledger();
    ASSERT_FALSE(Ledger().Is_Available());
    fs::remove(Data_Path());
    Host().Clear_Records();
    Ledger().Load();
    EXPECT_TRUE(Ledger().Is_Available());
    EXPECT_THAT(Console(), ElementsAre("Bank System: the data file \"" + Data_Path() +
                                       "\" is gone; the bank is available again, with no "
                                       "accounts\n"));
    ASSERT_NE(Ledger().Add_Account_Line("Bob\tKEY2\t5"), nullptr);
    Ledger().Save();
    EXPECT_EQ(Data(), "Bob\tKEY2\t5\r\n");
}

// Lines that cannot load must be kept before the file is taken in: where
// they cannot be, the load fails as for a file it cannot read, and nothing
// of the file is lost.
TEST_F(LedgerFailureTest, RejectedLinesThatCannotBeKeptStopTheLoad) {
    const std::string bytes = "Alice\tKEY1\t100\r\nAlice KEY2 7\r\n";
    Write_Data(bytes);
    const std::string rejected = dir_.File(BANK_REJECTED_FILE);
    fs::create_directory(rejected);
    Ledger();
    EXPECT_FALSE(Ledger().Is_Available());
    ASSERT_EQ(Console().size(), 1u);
    EXPECT_THAT(Console()[0],
                StartsWith("Bank System: cannot open \"" + rejected + "\": Windows error 5: "));
    EXPECT_THAT(Console()[0], HasSubstr(" The data file holds lines that cannot be loaded, and is "
                                        "read only once they are kept there."));
    EXPECT_THAT(Console()[0], EndsWith(NOT_AVAILABLE_TAIL));
    Ledger().Save();
    EXPECT_EQ(Data(), bytes);

    fs::remove(rejected);
    Host().Clear_Records();
    Ledger().Load();
    EXPECT_TRUE(Ledger().Is_Available());
    EXPECT_EQ(Read_File(rejected), "Alice KEY2 7\r\n");
    EXPECT_THAT(Console(), ElementsAre("Bank System: 1 line of the data file \"" + Data_Path() +
                                           "\" could not be loaded (line 2); it is kept in \"" +
                                           rejected + "\"\n",
                                       "Bank System: the data file \"" + Data_Path() +
                                           "\" could be read now; the bank is available again\n"));
}

// Rejected lines are appended: what a later load keeps aside follows what
// an earlier one kept, and a line without its line feed gets CR LF.
TEST_F(LedgerFailureTest, RejectedLinesAreAppendedByteForByte) {
    Write_Data("one two\n");
    Ledger();
    Write_Data("A\tK\t5\r\n  lead and trail \t \r\nabc");
    Set_Stamp_Of(Data_Path(), NEW_YEAR_2020);
    Ledger().Load();
    EXPECT_EQ(Read_File(dir_.File(BANK_REJECTED_FILE)), "one two\n  lead and trail \t \r\nabc\r\n");
    EXPECT_EQ(Accounts(), std::vector<std::string>{"A|K|5"});
}

// A data directory so long that the save's temporary file cannot be named
// is said at load; each save then fails with its code, and keeps the file
// and the accounts.
// A folder of exactly length characters, made of parts short enough for
// any system.
std::string Make_Folder(std::string folder, size_t length) {
    while (folder.size() + 30 < length) {
        folder += "/" + std::string(28, 'd');
        fs::create_directory(folder);
    }
    folder += "/" + std::string(length - folder.size() - 1, 'e');
    fs::create_directory(folder);
    return folder;
}

TEST_F(LedgerFailureTest, ADataDirectoryTooLongToSaveIntoIsSaidAtLoad) {
    // Room for the data file's name (13 characters and a separator), not for
    // ".tmp" after it.
    const std::string folder = Make_Folder(dir_.Path(), 245);
    ASSERT_TRUE(fs::is_directory(folder));
    Host().Set_Data_Directory(folder);
    const std::string directory = std::string(Get_File_Path());
    const std::string data = directory + BANK_DATA_FILE;
    ASSERT_EQ(data.size(), 259u);
    Write_File(data, "Alice\tKEY1\t100\r\n");
    testing_support::Give_Identity(folder);

    Ledger();
    // The journal's name, as long as the temporary file's, does not fit
    // either: no commit could be recorded, so the bank serves none.
    EXPECT_TRUE(Ledger().Get_File().Is_Available());
    EXPECT_FALSE(Ledger().Is_Available());
    const std::vector<std::string> said = Console();
    ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
    EXPECT_EQ(said[0], "Bank System: the data directory \"" + directory +
                           "\" is too long to save into: a save writes \"" + data +
                           ".tmp\" (263 characters), and the Windows file functions "
                           "take names of at most 260\n");
    EXPECT_THAT(said[1], StartsWith("Bank System: cannot read the journal, so the bank is not "
                                    "available: cannot read \"" +
                                    directory + "mirt_bank.journal\": Windows error 206: "));
    Ledger().Set_Balance(Ledger().Find_Account("KEY1"), "90");
    Host().Clear_Records();
    // A journal that could not be read may hold acknowledged changes: the
    // save writes nothing over it.
    Ledger().Save();
    ASSERT_EQ(Console().size(), 1u);
    EXPECT_EQ(Console()[0],
              "Bank System: nothing was written: the journal could not be read, kept aside or "
              "replayed; \"" +
                  data + "\" and the journal are left as they are\n");
    EXPECT_EQ(Read_File(data), "Alice\tKEY1\t100\r\n");
    EXPECT_EQ(Accounts(), std::vector<std::string>{"Alice|KEY1|90"});
    Close_Ledger();
    Host().Set_Data_Directory(dir_.Path());
}

// A data directory so long that not even the data file's name fits: nothing
// there can be reached (the directory's lock file neither), so the bank
// waits rather than start empty, and says why.
TEST_F(LedgerFailureTest, ADataDirectoryTooLongForTheDataFileLeavesTheBankWaiting) {
    const std::string folder = Make_Folder(dir_.Path(), 250);
    ASSERT_TRUE(fs::is_directory(folder));
    Host().Set_Data_Directory(folder);
    const std::string data = std::string(Get_File_Path()) + BANK_DATA_FILE;
    ASSERT_EQ(data.size(), 264u);
    Ledger();
    EXPECT_FALSE(Ledger().Is_Available());
    ASSERT_FALSE(Console().empty());
    bool said = false;
    for (const std::string& line : Console()) {
        said = said || line.find(": Windows error 206: ") != std::string::npos;
    }
    EXPECT_TRUE(said) << ::testing::PrintToString(Console());
    Close_Ledger();
    Host().Set_Data_Directory(dir_.Path());
}

#ifndef _WIN32
class LoadFaultTest : public LedgerFailureTest {
protected:
    void TearDown() override {
        Posix_Fault_Reset();
        LedgerFailureTest::TearDown();
    }
    // A file of three read blocks and more.
    std::string Big_File() const {
        std::string bytes;
        for (int i = 0; i < 6000; ++i) {
            bytes += "Player" + std::to_string(i) + "\tKEY" + std::to_string(i) + "\t" +
                     std::to_string(i + 1) + "\r\n";
        }
        return bytes;
    }
};

// A read that fails midway at start: the bank is not available and keeps
// its hands off the file; the same failure once the file was read keeps the
// accounts in memory, which the next save writes.
TEST_F(LoadFaultTest, AReadFailingMidwayAtStartAndLater) {
    const std::string bytes = Big_File();
    Write_Data(bytes);
    // The identity file's two reads (its line, then its end) come first.
    Posix_Fault_Arm(FAULT_READ_FILE, ledger_testing::IDENTITY_READS + 2, ERROR_IO_DEVICE);
    Ledger();
    Posix_Fault_Reset();
    EXPECT_FALSE(Ledger().Is_Available());
    EXPECT_EQ(Ledger().Get_Account_Count(), 0);
    EXPECT_THAT(Console(), ElementsAre("Bank System: cannot read \"" + Data_Path() +
                                       "\": Windows error 1117: The request could not be "
                                       "performed because of an I/O device error." +
                                       NOT_AVAILABLE_TAIL));
    Ledger().Save();
    EXPECT_EQ(Data(), bytes);

    Ledger().Load();
    ASSERT_TRUE(Ledger().Is_Available());
    ASSERT_EQ(Ledger().Get_Account_Count(), 6000);
    Ledger().Set_Balance(Ledger().Find_Account("KEY0"), "77");
    Write_Data("Other\tOTHERKEY\t9\r\n" + bytes);
    Set_Stamp_Of(Data_Path(), NEW_YEAR_2020);
    Host().Clear_Records();
    Posix_Fault_Arm(FAULT_READ_FILE, 1, ERROR_IO_DEVICE);
    Ledger().Load();
    Posix_Fault_Reset();
    EXPECT_TRUE(Ledger().Is_Available());
    EXPECT_THAT(Console(), ElementsAre(StartsWith("Bank System: cannot read \"" + Data_Path() +
                                                  "\": Windows error 1117: ")));
    EXPECT_THAT(Console()[0], EndsWith(KEPT_TAIL));
    EXPECT_EQ(ledger_testing::Balance_Text(Ledger().Find_Account("KEY0")), "77");
    EXPECT_EQ(Ledger().Find_Account("OTHERKEY"), nullptr);
}

// The file ends before the size it had when opened (it shrank while read):
// no code from the system, so the end of the file is named.
TEST_F(LoadFaultTest, AFileEndingBeforeItsSizeIsNotReadWhole) {
    Write_Data(Big_File());
    Posix_Fault_Short_Read(ledger_testing::IDENTITY_READS + 2, 0);
    Ledger();
    Posix_Fault_Reset();
    EXPECT_FALSE(Ledger().Is_Available());
    EXPECT_THAT(Console(), ElementsAre("Bank System: cannot read \"" + Data_Path() +
                                       "\": Windows error 38: Reached the end of the file." +
                                       NOT_AVAILABLE_TAIL));
}

mode_t Mode_Of(const std::string& path) {
    struct stat info = {};
    lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A save keeps the data file's permission bits, and replaces the file a
// symbolic link leads to rather than the link.
TEST_F(LedgerFailureTest, ASaveKeepsTheFilesModeAndItsLink) {
    Write_Data("Alice\tKEY1\t100\r\n");
    ASSERT_EQ(0, chmod(Data_Path().c_str(), 0600));
    Ledger().Set_Balance(Ledger().Find_Account("KEY1"), "90");
    Ledger().Save();
    EXPECT_EQ(Mode_Of(Data_Path()), 0600u);
    EXPECT_EQ(Data(), "Alice\tKEY1\t90\r\n");
    Close_Ledger();

    const std::string target = dir_.File("real.tsv");
    fs::rename(Data_Path(), target);
    fs::create_symlink("real.tsv", Data_Path());
    Ledger().Set_Balance(Ledger().Find_Account("KEY1"), "80");
    Ledger().Save();
    EXPECT_TRUE(fs::is_symlink(Data_Path()));
    EXPECT_EQ(Read_File(target), "Alice\tKEY1\t80\r\n");
    EXPECT_EQ(Mode_Of(target), 0600u);
}

// No permission to read the file: as any user but root (which reads
// anyway), the load fails with access denied and the file stays.
TEST_F(LedgerFailureTest, AFileWithoutReadPermissionMakesTheBankWait) {
    const std::string bytes = "Alice\tKEY1\t100\r\n";
    Write_Data(bytes);
    ASSERT_EQ(0, chmod(Data_Path().c_str(), 0));
    auto check = [&]() -> int {
        BankListClass* ledger = new BankListClass(testing_support::Host_Console_Report());
        const bool waits = !ledger->Is_Available() && ledger->Get_Account_Count() == 0;
        const bool said =
            Console().size() == 1 && Console()[0] == "Bank System: cannot open \"" + Data_Path() +
                                                         "\": Windows error 5: Access is denied." +
                                                         NOT_AVAILABLE_TAIL;
        ledger->Save();
        delete ledger;
        return waits && said ? 0 : 3;
    };
    if (geteuid() != 0) {
        EXPECT_EQ(0, check());
    } else {
        ASSERT_EQ(0, chmod(dir_.Path().c_str(), 0777));
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
            _exit(check());
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 9) GTEST_SKIP() << "cannot try as an unprivileged user";
        EXPECT_EQ(0, WEXITSTATUS(status));
    }
    ASSERT_EQ(0, chmod(Data_Path().c_str(), 0600));
    EXPECT_EQ(Data(), bytes);
}
#endif

}  // namespace
