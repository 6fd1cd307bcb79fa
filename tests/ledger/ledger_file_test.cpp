// The ledger's data file: the line reader, loading, the format written, and
// the safe save that never leaves a partial file in place.
#include "ledger/ledger_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "file/disk_file.h"
#include "ledger/account_line.h"
#include "tests/ledger/ledger_fixture.h"
#ifndef _WIN32
#include "posix/fault_switch.h"
#endif

namespace {

using ledger_testing::Host;
using ledger_testing::LedgerFixture;
using ledger_testing::Set_Stamp_Of;
using ledger_testing::Stamp_Of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::Write_File;

// 2020-01-01 00:00:00 as an MS-DOS date and time.
const unsigned int NEW_YEAR_2020 = ((40u << 9) | (1u << 5) | 1u) << 16;

struct LineRead {
    bool read;
    std::string line;
    int position;
    bool operator==(const LineRead& other) const {
        return read == other.read && line == other.line && position == other.position;
    }
};

std::ostream& operator<<(std::ostream& out, const LineRead& r) {
    return out << "{" << r.read << ", \"" << r.line << "\", " << r.position << "}";
}

std::vector<LineRead> Read_All(StreamFileClass& file) {
    std::vector<LineRead> reads;
    StringClass line;
    for (int i = 0; i < 8; ++i) {
        const bool read = BankListClass::Read_Line(file, line);
        reads.push_back({read, std::string(line), file.Tell()});
        if (!read) break;
    }
    return reads;
}

// Lines longer than a 63-byte chunk, exactly one chunk, ends with and
// without a line feed: the reader returns each line whole and trimmed, and
// leaves the file just past its line feed.
TEST_F(LedgerFixture, ReadLineReadsWholeLinesAndStopsPastTheirEnd) {
    const std::string long_line(100, 'x');
    const std::string chunk_line(63, 'y');  // the line feed falls in the next chunk
    const std::string bytes = "  short \r\n" + long_line + "\r\n" + chunk_line + "\n\r\n" +
                              std::string(126, 'z') + "\nlast";
    Write_File(Data_Path(), bytes);
    const std::vector<LineRead> expected = {
        {true, "short", 10},
        {true, long_line, 112},
        {true, chunk_line, 176},
        {true, "", 178},
        {true, std::string(126, 'z'), 305},
        {true, "last", 309},
        {false, "", 309},
    };
    DiskFileClass file;
    ASSERT_TRUE(file.Open_Named(Data_Path().c_str(), RIGHTS_READ));
    EXPECT_THAT(Read_All(file), ::testing::ElementsAreArray(expected));
}

TEST_F(LedgerFixture, ReadLineOfAChunkWithoutEnd) {
    Write_File(Data_Path(), std::string(63, 'a'));
    DiskFileClass file;
    ASSERT_TRUE(file.Open_Named(Data_Path().c_str(), RIGHTS_READ));
    EXPECT_THAT(Read_All(file),
                ElementsAre(LineRead{true, std::string(63, 'a'), 63}, LineRead{false, "", 63}));
}

TEST_F(LedgerFixture, LoadTakesEveryLineWithANameAndAKey) {
    const std::string long_name(80, 'L');
    Write_Data(
        "Alice\t\tKEY1\t100\r\n"
        "NameOnly\r\n"
        "\r\n"
        "Bob\tKEY2\t5\tfourth field\r\n"
        "\t\tCarol\tKEY3\r\n" +
        long_name + "\tKEY4\t9\r\n" + "Dave\tKEY5\t7");
    EXPECT_THAT(Accounts(), ElementsAre("Alice|KEY1|100", "Bob|KEY2|5", "Carol|KEY3|",
                                        long_name + "|KEY4|9", "Dave|KEY5|7"));
    EXPECT_EQ(Ledger().Get_File().Stamp, Stamp_Of(Data_Path()));
    EXPECT_NE(Ledger().Get_File().Stamp, 0u);
    // Saving drops the account without a balance and writes the format.
    Ledger().Save();
    EXPECT_EQ(Data(), "Alice\tKEY1\t100\r\nBob\tKEY2\t5\r\n" + long_name +
                          "\tKEY4\t9\r\nDave\tKEY5\t7\r\n");
}

// What a load must make of a file, worked out line by line with Read_Line:
// the accounts, and the bytes that go to the rejected-lines file. bytes is
// what the file holds, so each line's own bytes are at hand (Read_Line cuts
// a line's pieces at a NUL byte, and such a line is not loaded at all).
struct LineByLine {
    bool readable = true;
    std::vector<std::string> accounts;
    std::string rejected;
};

LineByLine Load_By_Read_Line(const std::string& path, const std::string& bytes) {
    LineByLine expected;
    const size_t first_return = bytes.find('\r');
    if (bytes.find('\n') == std::string::npos && first_return != std::string::npos &&
        bytes.find_first_not_of(" \t\n\v\f\r", first_return) != std::string::npos) {
        expected.readable = false;  // carriage returns alone end its lines
        return expected;
    }
    DiskFileClass file;
    if (!file.Open_Named(path.c_str(), RIGHTS_READ)) return expected;
    StringClass line;
    size_t start = 0;
    while (BankListClass::Read_Line(file, line)) {
        const size_t feed = bytes.find('\n', start);
        const size_t end = feed == std::string::npos ? bytes.size() : feed + 1;
        const std::string raw = bytes.substr(start, end - start);
        start = end;
        char* position = line.Peek_Buffer();
        const char* name = BankListClass::Next_Field(position);
        const char* key = BankListClass::Next_Field(position);
        const char* balance = BankListClass::Next_Field(position);
        const bool loads = raw.find('\0') == std::string::npos && name != nullptr &&
                           key != nullptr && (balance == nullptr || Balance_Text_Loads(balance));
        if (loads) {
            expected.accounts.push_back(std::string(name) + "|" + key + "|" +
                                        (balance ? balance : ""));
        } else if (name != nullptr || raw.find('\0') != std::string::npos) {
            expected.rejected += raw + (feed == std::string::npos ? "\r\n" : "");
        }
    }
    EXPECT_EQ(start, bytes.size()) << "Read_Line read a line per line feed";
    return expected;
}

// Load reads a block at a time: over files of every shape (NUL bytes, lone
// CRs, lines longer than a 63-byte piece and longer than a block) it loads
// exactly the accounts that reading line by line finds, and keeps every
// other line that is not blank, byte for byte, in the rejected-lines file.
TEST_F(LedgerFixture, LoadFindsWhatReadLineFinds) {
    const char alphabet[] = "aaaaaaaaaaaaaaaaabcdXYZ0123456789  \t\t\t\t\t\r\r\n\n\n\v\f";
    std::mt19937 random(11);
    std::string rejected;
    std::vector<std::string> accounts;
    int unreadable = 0;
    for (int round = 0; round < 60; ++round) {
        std::string bytes;
        const int lines = static_cast<int>(random() % 40);
        for (int i = 0; i < lines; ++i) {
            const unsigned shape = random() % 20;
            const size_t length = shape == 0  ? 70000 + random() % 70000
                                  : shape < 4 ? 60 + random() % 80
                                              : random() % 50;
            for (size_t c = 0; c < length; ++c) {
                bytes += random() % 200 == 0 ? '\0' : alphabet[random() % (sizeof(alphabet) - 1)];
            }
            if (random() % 8 != 0) bytes += random() % 2 ? "\r\n" : "\n";
        }
        Write_Data(bytes);
        Set_Stamp_Of(Data_Path(), NEW_YEAR_2020 + (round << 5));  // a minute apart
        Ledger().Load();
        const LineByLine expected = Load_By_Read_Line(Data_Path(), bytes);
        if (expected.readable) {
            accounts = expected.accounts;
            rejected += expected.rejected;
        } else {
            ++unreadable;
        }
        ASSERT_EQ(Accounts(), accounts) << "round " << round;
        ASSERT_EQ(Read_File(dir_.File(BANK_REJECTED_FILE)), rejected) << "round " << round;
        for (int i = 0; i < Ledger().Get_Account_Count(); ++i) {
            BankAccountClass* account = Ledger().Get_Account(i);
            ASSERT_NE(Ledger().Find_Account(account->Key), nullptr) << "round " << round;
        }
    }
    EXPECT_GT(rejected.size(), 0u);
    EXPECT_LT(unreadable, 60);
}

// Without memory to read the file with, a load leaves memory and Stamp as
// they were, and the next load reads the file.
TEST_F(LedgerFixture, ALoadWithoutMemoryKeepsTheAccounts) {
    Write_Data("Alice\tKEY1\t100\r\n");
    Ledger();
    Write_Data("Bob\tKEY2\t5\r\n");
    Set_Stamp_Of(Data_Path(), NEW_YEAR_2020);
    const unsigned int stamp = Ledger().Get_File().Stamp;
    Host().Fail_Allocation(1);
    Ledger().Load();
    Host().Fail_Allocation(0);
    EXPECT_THAT(Accounts(), ElementsAre("Alice|KEY1|100"));
    EXPECT_EQ(Ledger().Get_File().Stamp, stamp);
    Ledger().Load();
    EXPECT_THAT(Accounts(), ElementsAre("Bob|KEY2|5"));
}

// Whichever allocation of a load fails, the load takes the whole file, a
// line longer than a read block included, or nothing: a line cut short for
// lack of memory would lose its bytes at the next save. A load that cannot
// finish keeps memory as it was and says so on the console.
TEST_F(LedgerFixture, ALoadShortOfMemoryReadsTheWholeFileOrNothing) {
    const std::string long_name(200000, 'x');
    const std::string bytes = "Alice\tKEY1\t100\r\n" + long_name + "\tLONG\t7\r\nBob\tKEY2\t5\r\n";
    const std::vector<std::string> whole = {"Alice|KEY1|100", long_name + "|LONG|7", "Bob|KEY2|5"};
    int kept = 0;
    int read = 0;
    for (int nth = 1; nth <= 12; ++nth) {
        // An account the file keeps as it is: nothing for the load to keep aside.
        Write_Data("Alice\tKEY1\t100\r\n");
        Set_Stamp_Of(Data_Path(), NEW_YEAR_2020 + (nth << 5));
        Ledger().Load();
        ASSERT_THAT(Accounts(), ElementsAre("Alice|KEY1|100")) << nth;
        Write_Data(bytes);
        Set_Stamp_Of(Data_Path(), NEW_YEAR_2020 + (nth << 5) + 1);
        Host().Clear_Records();
        Host().Fail_Allocation(nth);
        Ledger().Load();
        Host().Fail_Allocation(0);
        if (Accounts() == whole) {
            ++read;
            // The journal is read after the file: without memory for it,
            // it says so, and the next load reads it.
            if (!Ledger().Get_Journal()->Is_Ready()) {
                ASSERT_EQ(Host().Console_Text().size(), 1u) << nth;
                EXPECT_THAT(Host().Console_Text()[0],
                            ::testing::StartsWith("Bank System: cannot read the journal"))
                    << nth;
                EXPECT_THAT(Host().Console_Text()[0], ::testing::HasSubstr("Windows error 8: "))
                    << nth;
                EXPECT_FALSE(Ledger().Is_Available()) << nth;
                Ledger().Load();
                EXPECT_TRUE(Ledger().Is_Available()) << nth;
                EXPECT_EQ(Accounts(), whole) << nth;
                continue;
            }
            EXPECT_THAT(Host().Console_Text(), IsEmpty()) << nth;
            continue;
        }
        ++kept;
        EXPECT_THAT(Accounts(), ElementsAre("Alice|KEY1|100")) << nth;
        ASSERT_EQ(Host().Console_Text().size(), 1u) << nth;
        EXPECT_THAT(Host().Console_Text()[0], ::testing::HasSubstr("\": Windows error 8: ")) << nth;
        // The next load, with memory to spare, reads the file.
        Ledger().Load();
        EXPECT_EQ(Accounts(), whole) << nth;
    }
    EXPECT_GE(kept, 3);
    EXPECT_GE(read, 1);
}

TEST_F(LedgerFixture, WithoutADataFileTheFirstSaveCreatesIt) {
    EXPECT_EQ(Ledger().Get_Account_Count(), 0);
    EXPECT_EQ(Ledger().Get_File().Stamp, 0u);
    EXPECT_FALSE(File_Exists(Data_Path()));
    Ledger().Save();
    ASSERT_TRUE(File_Exists(Data_Path()));
    EXPECT_EQ(Data(), "");
    EXPECT_EQ(Ledger().Get_File().Stamp, Stamp_Of(Data_Path()));
}

TEST_F(LedgerFixture, SaveWritesOnlyAccountsThatHoldCredits) {
    for (const char* line : {"A\tK1\t0", "B\tK2\t0.4", "C\tK3\t-0.9", "D\tK4\tabc", "E\tK5\t1",
                             "F\tK6\t0", "G\tK7\t0"}) {
        Ledger().Add_Account_Line(line);
    }
    Ledger().Save();
    EXPECT_EQ(Data(), "E\tK5\t1\r\n");
    EXPECT_THAT(Accounts(), ElementsAre("E|K5|1"));
    EXPECT_FALSE(File_Exists(Data_Path() + ".tmp"));
}

TEST_F(LedgerFixture, LoadAfterTheLedgersOwnSaveChangesNothing) {
    Write_Data("Alice\tKEY1\t100\r\n");
    Ledger().Save();
    EXPECT_EQ(Ledger().Get_File().Stamp, Stamp_Of(Data_Path()));
    Ledger().Set_Balance(Ledger().Find_Account("KEY1"), "50");
    Ledger().Load();
    EXPECT_THAT(Accounts(), ElementsAre("Alice|KEY1|50"));
}

TEST_F(LedgerFixture, AnOutsideEditReplacesTheAccountsAtTheNextLoad) {
    Write_Data("Alice\tKEY1\t100\r\nBob\tKEY2\t5\r\n");
    Ledger().Save();
    Write_Data("Carol\tKEY3\t42\r\n");
    Set_Stamp_Of(Data_Path(), NEW_YEAR_2020);
    Ledger().Load();
    EXPECT_THAT(Accounts(), ElementsAre("Carol|KEY3|42"));
    EXPECT_EQ(Ledger().Get_File().Stamp, NEW_YEAR_2020);
    EXPECT_STREQ(Ledger().Find_Account("key3")->Name, "Carol");
    EXPECT_EQ(Ledger().Find_Account("KEY1"), nullptr);
    // Emptied by hand: the ledger empties too.
    Write_Data("");
    Set_Stamp_Of(Data_Path(), NEW_YEAR_2020 + 1);
    Ledger().Load();
    EXPECT_THAT(Accounts(), IsEmpty());
}

TEST_F(LedgerFixture, ADeletedDataFileIsWrittenAnewAndAMissingOneLoadsNothing) {
    Write_Data("Alice\tKEY1\t100\r\n");
    Ledger();
    std::filesystem::remove(Data_Path());
    Ledger().Load();
    EXPECT_THAT(Accounts(), ElementsAre("Alice|KEY1|100"));
    Ledger().Save();
    EXPECT_EQ(Data(), "Alice\tKEY1\t100\r\n");
}

// A ledger much larger than one write chunk goes out and comes back byte for
// byte.
TEST_F(LedgerFixture, LargeLedgerRoundTrips) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += "Player " + std::to_string(i) + "\t" + std::to_string(1000000007ull * i) +
                 "ABCDEF0123456789\t" + std::to_string(i % 3000 + 1) + "\r\n";
    }
    Write_Data(bytes);
    EXPECT_EQ(Ledger().Get_Account_Count(), 20000);
    Write_Data("");
    Ledger().Save();
    EXPECT_EQ(Data(), bytes);
    Close_Ledger();
    EXPECT_EQ(Ledger().Get_Account_Count(), 20000);
    const std::string key = std::to_string(1000000007ull * 19) + "abcdef0123456789";
    BankAccountClass* account = Ledger().Find_Account(key.c_str());
    ASSERT_NE(account, nullptr);
    EXPECT_STREQ(account->Name, "Player 19");
}

// A save that cannot complete leaves the old file byte for byte, Stamp as it
// was and the accounts in memory; the next save writes them.
void Expect_Failed_Save_Keeps_Everything(BankListClass& ledger, const std::string& data_path,
                                         const std::function<void()>& arm,
                                         const std::function<void()>& disarm) {
    const std::string old_bytes = Read_File(data_path);
    const unsigned int old_stamp = ledger.Get_File().Stamp;
    arm();
    ledger.Save();
    disarm();
    EXPECT_EQ(Read_File(data_path), old_bytes);
    EXPECT_EQ(ledger.Get_File().Stamp, old_stamp);
    EXPECT_FALSE(File_Exists(data_path + ".tmp"));
    ASSERT_EQ(ledger.Get_Account_Count(), 2);  // the empty one went before the write
    EXPECT_EQ(ledger_testing::Balance_Text(ledger.Get_Account(1)), "60");
    ledger.Save();
    EXPECT_EQ(Read_File(data_path), "Alice\tKEY1\t100\r\nBob\tKEY2\t60\r\n");
    EXPECT_EQ(ledger.Get_File().Stamp, Stamp_Of(data_path));
}

class FailedSaveTest : public LedgerFixture {
protected:
    void SetUp() override {
        LedgerFixture::SetUp();
        Write_Data("Alice\tKEY1\t100\r\nBob\tKEY2\t5\r\n");
        Set_Stamp_Of(Data_Path(), NEW_YEAR_2020);
        Ledger().Set_Balance(Ledger().Find_Account("KEY2"), "60");
        Ledger().Add_Account_Line("Empty\tKEY3\t0");
    }
    void Check(const std::function<void()>& arm, const std::function<void()>& disarm) {
        Expect_Failed_Save_Keeps_Everything(Ledger(), Data_Path(), arm, disarm);
    }
};

TEST_F(FailedSaveTest, TemporaryFileCannotBeCreated) {
    // A directory in the temporary file's place: the open fails on any system.
    Host().Clear_Records();
    Check([&] { std::filesystem::create_directory(Data_Path() + ".tmp"); },
          [&] {
              EXPECT_TRUE(std::filesystem::is_directory(Data_Path() + ".tmp"));
              std::filesystem::remove(Data_Path() + ".tmp");
          });
    ASSERT_EQ(Host().Console_Text().size(), 1u);
    EXPECT_THAT(Host().Console_Text()[0],
                ::testing::StartsWith("Bank System: cannot open \"" + Data_Path() +
                                      ".tmp\": Windows error 5: "));
}

// Another program holding the data file open without sharing (a
// spreadsheet) keeps a save from replacing it; the next save, once it is
// let go, writes every account.
TEST_F(FailedSaveTest, TheDataFileHeldOpenWithoutSharing) {
    HANDLE held = INVALID_HANDLE_VALUE;
    Host().Clear_Records();
    Check(
        [&] {
            held = CreateFileA(Data_Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        },
        [&] { CloseHandle(held); });
    ASSERT_EQ(Host().Console_Text().size(), 1u);
    EXPECT_THAT(Host().Console_Text()[0],
                ::testing::StartsWith("Bank System: cannot replace \"" + Data_Path() +
                                      "\": Windows error "));
}

// A disk of the test's own: real files, with the flush or the replacement
// refused on demand.
class RefusingDiskClass : public LedgerDiskClass {
public:
    StreamFileClass* New_File() override {
        ++files;
        return real.New_File();
    }
    bool Flush(StreamFileClass& file) override {
        if (!refuse_flush) return real.Flush(file);
        SetLastError(ERROR_IO_DEVICE);
        return false;
    }
    bool Replace_File(const char* replacement, const char* target) override {
        if (!refuse_replace) return real.Replace_File(replacement, target);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    bool Get_Version(StreamFileClass& file, FileVersionClass* version) override {
        return real.Get_Version(file, version);
    }
    StreamFileClass* New_Side_File(const char* path, const char* kind,
                                   FileFailureClass* failure) override {
        return real.New_Side_File(path, kind, failure);
    }
    bool Copy_To_Side_File(const char* source, const char* path, const char* kind,
                           StringClass* name, FileFailureClass* failure) override {
        return real.Copy_To_Side_File(source, path, kind, name, failure);
    }

    RealDiskClass real;
    bool refuse_flush = false;
    bool refuse_replace = false;
    int files = 0;
};

// The ledger file works over whatever disk it is given, and a save that the
// disk cannot flush or put in place leaves the data file and Stamp as they
// were.
TEST_F(LedgerFixture, TheLedgerFileSavesOverTheDiskItIsGiven) {
    Write_Data("Alice\tKEY1\t100\r\n");
    Set_Stamp_Of(Data_Path(), NEW_YEAR_2020);
    RefusingDiskClass disk;
    LedgerFileClass file(&disk, testing_support::Host_Console_Report());
    file.Path = Data_Path().c_str();
    AccountListClass accounts;
    file.Load(accounts);
    ASSERT_EQ(accounts.Get_Account_Count(), 1);
    EXPECT_EQ(file.Stamp, NEW_YEAR_2020);
    ASSERT_NE(accounts.Add_Account_Line("Bob\tKEY2\t5"), nullptr);
    for (bool flush : {true, false}) {
        disk.refuse_flush = flush;
        disk.refuse_replace = !flush;
        Host().Clear_Records();
        file.Save(accounts);
        EXPECT_EQ(Data(), "Alice\tKEY1\t100\r\n") << flush;
        EXPECT_EQ(file.Stamp, NEW_YEAR_2020) << flush;
        EXPECT_FALSE(File_Exists(Data_Path() + ".tmp")) << flush;
        // The disk's own code for the step that failed.
        ASSERT_EQ(Host().Console_Text().size(), 1u) << flush;
        EXPECT_THAT(
            Host().Console_Text()[0],
            ::testing::StartsWith(
                flush ? "Bank System: cannot flush \"" + Data_Path() + ".tmp\": Windows error 1117"
                      : "Bank System: cannot replace \"" + Data_Path() + "\": Windows error 5"));
    }
    disk.refuse_replace = false;
    file.Save(accounts);
    EXPECT_EQ(Data(), "Alice\tKEY1\t100\r\nBob\tKEY2\t5\r\n");
    EXPECT_EQ(file.Stamp, Stamp_Of(Data_Path()));
    EXPECT_GT(disk.files, 3) << "every file came from the disk given";
}

// A save whose large write buffer cannot be had writes through the small
// one on the stack, all the same bytes, in many more writes.
TEST_F(LedgerFixture, ASaveWithoutItsLargeBufferWritesThroughTheSmallOne) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += "Player " + std::to_string(i) + "\t" + std::to_string(1000000007ull * i) +
                 "ABCDEF0123456789\t" + std::to_string(i % 3000 + 1) + "\r\n";
    }
    ASSERT_GT(bytes.size(), 100u * 4096u);
    Write_Data(bytes);
    ASSERT_EQ(Ledger().Get_Account_Count(), 20000);
    // One changed balance, so that the save's bytes are not the file's as read.
    Ledger().Set_Balance(Ledger().Get_Account(0), "5");
    bytes.replace(bytes.find("\t1\r\n"), 4, "\t5\r\n");
#ifndef _WIN32
    Posix_Fault_Reset();
#endif
    Host().Clear_Records();
    Host().Fail_Allocations_Over(64 * 1024);
    Ledger().Save();
    Host().Fail_Allocations_Over(0);
    EXPECT_EQ(Data(), bytes);
    EXPECT_THAT(Host().Console_Text(), IsEmpty());
#ifndef _WIN32
    // Writes of 4 KiB at most, where the large buffer takes 256 KiB a write.
    EXPECT_GE(Posix_Fault_Calls(FAULT_WRITE_FILE), static_cast<int>(bytes.size() / 4096));
    Posix_Fault_Reset();
#endif
}

#ifndef _WIN32
struct InjectedFault {
    const char* what;
    std::function<void()> arm;
    // The console line's words after "cannot ": the step, then which file
    // (the temporary one or the data file) and the code with its meaning.
    const char* step;
    bool temporary;
    const char* error;
};

std::ostream& operator<<(std::ostream& out, const InjectedFault& fault) {
    return out << fault.what;
}

class InjectedFaultTest : public FailedSaveTest,
                          public ::testing::WithParamInterface<InjectedFault> {
protected:
    void TearDown() override {
        Posix_Fault_Reset();
        FailedSaveTest::TearDown();
    }
};

// Each failed save says so in one console line (file, step, code, meaning),
// and the next save writes every account.
TEST_P(InjectedFaultTest, LeavesTheOldFileInPlaceAndSaysSo) {
    const InjectedFault& fault = GetParam();
    Host().Clear_Records();
    Check(fault.arm, [] { Posix_Fault_Reset(); });
    const std::string name = fault.temporary ? Data_Path() + ".tmp" : Data_Path();
    EXPECT_THAT(Host().Console_Text(),
                ElementsAre("Bank System: cannot " + std::string(fault.step) + " \"" + name +
                            "\": Windows error " + fault.error +
                            " The accounts stay in memory for the next save.\n"));
}

const DWORD DISK_FULL = 112;   // ERROR_DISK_FULL
const DWORD IO_DEVICE = 1117;  // ERROR_IO_DEVICE

INSTANTIATE_TEST_SUITE_P(
    Ledger, InjectedFaultTest,
    ::testing::Values(
        InjectedFault{"open", [] { Posix_Fault_Arm(FAULT_CREATE_FILE, 1, 5); }, "open", true,
                      "5: Access is denied."},
        InjectedFault{"write", [] { Posix_Fault_Arm(FAULT_WRITE_FILE, 1, DISK_FULL); }, "write",
                      true, "112: There is not enough space on the disk."},
        // A write cut short without a code is taken for a full disk.
        InjectedFault{"short write", [] { Posix_Fault_Short_Write(1, 10); }, "write", true,
                      "112: There is not enough space on the disk."},
        InjectedFault{"flush", [] { Posix_Fault_Arm(FAULT_FLUSH_FILE_BUFFERS, 1, IO_DEVICE); },
                      "flush", true,
                      "1117: The request could not be performed because of an I/O device error."},
        InjectedFault{"replace", [] { Posix_Fault_Arm(FAULT_MOVE_FILE, 1, 5); }, "replace", false,
                      "5: Access is denied."}),
    [](const ::testing::TestParamInfo<InjectedFault>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

// A short write deep inside a large save fails it as well.
TEST_F(LedgerFixture, AShortWriteInALargeSaveFailsIt) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        bytes += "P" + std::to_string(i) + "\tK" + std::to_string(i) + "\t" +
                 std::to_string(i + 1) + "\r\n";
    }
    Write_Data(bytes);
    Ledger().Add_Account_Line("New\tNEW\t1");
    Posix_Fault_Short_Write(2, 100);
    Ledger().Save();
    Posix_Fault_Reset();
    EXPECT_EQ(Data(), bytes);
    EXPECT_EQ(Ledger().Get_Account_Count(), 20001);
}
#endif

}  // namespace
