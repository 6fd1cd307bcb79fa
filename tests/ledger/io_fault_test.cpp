// A failing disk loses nothing: every call of every kind of file function
// (open, read, write, flush, replace, close) is made to fail in turn, or to
// come up short, during a save and during a load of a ledger. After each one
// the accounts in memory are what they were (or, after a load, the file's),
// the data file is byte for byte the old or the new one, no host block and
// no handle is left over, and the next clean save or load works.
//
// BANK_FAULT_ACCOUNTS sets the ledger's size (default 10000); more accounts
// mean more reads and writes, so more faults, per sweep.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file/disk_file.h"
#include "posix/fault_switch.h"
#include "posix/handle_table.h"
#include "tests/ledger/fault_ledger_fixture.h"
#include "tests/ledger/ledger_fixture.h"
#include "tests/support/plugin_fixture.h"

namespace {

using ledger_testing::Host;
using ledger_testing::LedgerFixture;
using ledger_testing::Set_Stamp_Of;
using ledger_testing::Stamp_Of;
using ledger_testing::Take_As_Last_Seen;
using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

// 2020-01-01 and 2021-01-01, 00:00:00, as MS-DOS dates and times: stamps
// well apart from each other and from a save made now.
const unsigned int STAMP_2020 = ((40u << 9) | (1u << 5) | 1u) << 16;
const unsigned int STAMP_2021 = ((41u << 9) | (1u << 5) | 1u) << 16;

int Account_Total() {
    const char* text = getenv("BANK_FAULT_ACCOUNTS");
    const int total = text != nullptr ? atoi(text) : 0;
    return total > 0 ? total : 10000;
}

// A data file of count accounts; with changed, every third balance differs
// and one more account stands at the end, so the two files differ.
std::string Ledger_Bytes(int count, bool changed) {
    std::string bytes;
    char line[128];
    for (int i = 0; i < count; ++i) {
        int balance = 1 + i % 2999;
        if (changed && i % 3 == 0) balance += 7;
        const unsigned int n = static_cast<unsigned int>(i);
        snprintf(line, sizeof line, "Player_%d\t%08X%08XDEADBEEF%08X\t%d\r\n", i, n * 2654435761u,
                 n, ~n, balance);
        bytes += line;
    }
    if (changed) bytes += "Newcomer\tNEWCOMERKEY\t42\r\n";
    return bytes;
}

// The accounts of a data file as "Name|Key|Balance" (the file's lines hold
// no surrounding white space, no empty field and no NUL).
std::vector<std::string> Accounts_Of(const std::string& bytes) {
    std::vector<std::string> accounts;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find("\r\n", at);
        std::string line = bytes.substr(at, end - at);
        for (char& c : line) {
            if (c == '\t') c = '|';
        }
        accounts.push_back(line);
        at = end + 2;
    }
    return accounts;
}

// Equal lists, or where they first differ (the lists are thousands long).
::testing::AssertionResult Same(const std::vector<std::string>& actual,
                                const std::vector<std::string>& expected) {
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    if (at == actual.size() && at == expected.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual.size() << " accounts where " << expected.size() << " were expected; first "
           << "difference at " << at << ": "
           << (at < actual.size() ? actual[at] : std::string("(none)")) << " where "
           << (at < expected.size() ? expected[at] : std::string("(none)")) << " was expected";
}

// The same for file contents.
::testing::AssertionResult Same_Bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, first difference at byte " << at;
}

// What a fault does to the reading of a file.
enum class Reading {
    UNTOUCHED,  // not a read fault
    ENDED,      // reading stops there, before the end unless it was the last read
    CUT_SHORT,  // fewer bytes, and the rest still follows
};

// One kind of fault, armed at the kth call of the function it counts.
struct FaultKind {
    const char* name;
    PosixFaultCall call;
    std::function<void(int k)> arm;
    Reading reading;
};

const DWORD DISK_FULL = 112;    // ERROR_DISK_FULL
const DWORD IO_DEVICE = 1117;   // ERROR_IO_DEVICE
const DWORD ACCESS_DENIED = 5;  // ERROR_ACCESS_DENIED

const std::vector<FaultKind>& Kinds() {
    static const std::vector<FaultKind> kinds = {
        {"open", FAULT_CREATE_FILE,
         [](int k) { Posix_Fault_Arm(FAULT_CREATE_FILE, k, ACCESS_DENIED); }, Reading::UNTOUCHED},
        {"read", FAULT_READ_FILE, [](int k) { Posix_Fault_Arm(FAULT_READ_FILE, k, IO_DEVICE); },
         Reading::ENDED},
        // Fewer bytes than the smallest read asks for: the journal's header.
        {"short read", FAULT_READ_FILE, [](int k) { Posix_Fault_Short_Read(k, 10); },
         Reading::CUT_SHORT},
        // Nothing read and no error, as at the end of the file.
        {"early end", FAULT_READ_FILE, [](int k) { Posix_Fault_Short_Read(k, 0); }, Reading::ENDED},
        {"write", FAULT_WRITE_FILE, [](int k) { Posix_Fault_Arm(FAULT_WRITE_FILE, k, DISK_FULL); },
         Reading::UNTOUCHED},
        {"short write", FAULT_WRITE_FILE, [](int k) { Posix_Fault_Short_Write(k, 10); },
         Reading::UNTOUCHED},
        {"flush", FAULT_FLUSH_FILE_BUFFERS,
         [](int k) { Posix_Fault_Arm(FAULT_FLUSH_FILE_BUFFERS, k, IO_DEVICE); },
         Reading::UNTOUCHED},
        {"replace", FAULT_MOVE_FILE,
         [](int k) { Posix_Fault_Arm(FAULT_MOVE_FILE, k, ACCESS_DENIED); }, Reading::UNTOUCHED},
        // The file is renamed into place, then the flush after it fails.
        {"late replace", FAULT_MOVE_FILE, [](int k) { Posix_Fault_Late_Move(k, IO_DEVICE); },
         Reading::UNTOUCHED},
        {"close", FAULT_CLOSE_HANDLE,
         [](int k) { Posix_Fault_Arm(FAULT_CLOSE_HANDLE, k, IO_DEVICE); }, Reading::UNTOUCHED},
    };
    return kinds;
}

// --- the switch itself ---

class FaultSwitchTest : public ::testing::Test {
protected:
    void SetUp() override { Posix_Fault_Reset(); }
    void TearDown() override { Posix_Fault_Reset(); }
    TempDir dir_;
};

TEST_F(FaultSwitchTest, CountsCallsAndFailsReadsAndClosesOnDemand) {
    const std::string path = dir_.File("data.txt");
    Write_File(path, "abcdefghij");
    const int open_before = Handle_Table_Open_Count();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Handle_Table_Open_Count(), open_before + 1);
    char buffer[16] = {};
    DWORD read = 99;

    Posix_Fault_Arm(FAULT_READ_FILE, 1, IO_DEVICE);
    EXPECT_FALSE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(GetLastError(), IO_DEVICE);
    EXPECT_EQ(read, 0u);
    Posix_Fault_Short_Read(2, 3);
    ASSERT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));  // the failed read moved nothing
    EXPECT_EQ(std::string(buffer, read), "abcd");
    ASSERT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "efg");
    Posix_Fault_Short_Read(1, 0);
    ASSERT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(read, 0u);
    ASSERT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "hij");
    EXPECT_EQ(Posix_Fault_Calls(FAULT_READ_FILE), 5);
    EXPECT_EQ(Posix_Fault_Injected(), 3);

    // A failing close still closes: the handle is gone, nothing is left open.
    Posix_Fault_Arm(FAULT_CLOSE_HANDLE, 1, IO_DEVICE);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), IO_DEVICE);
    EXPECT_EQ(Handle_Table_Open_Count(), open_before);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Posix_Fault_Calls(FAULT_CLOSE_HANDLE), 2);
    EXPECT_EQ(Posix_Fault_Calls(FAULT_CREATE_FILE), 1);

    // A late move has renamed when it fails.
    const std::string moved = dir_.File("moved.txt");
    Posix_Fault_Late_Move(1, IO_DEVICE);
    EXPECT_FALSE(MoveFileExA(path.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), IO_DEVICE);
    EXPECT_FALSE(File_Exists(path));
    EXPECT_EQ(Read_File(moved), "abcdefghij");
    EXPECT_EQ(Posix_Fault_Injected(), 5);  // three reads, the close, the move

    Posix_Fault_Reset();
    EXPECT_EQ(Posix_Fault_Calls(FAULT_READ_FILE), 0);
    EXPECT_EQ(Posix_Fault_Injected(), 0);
}

// --- save and load under every fault ---

class IoFaultTest : public LedgerFixture {
protected:
    void SetUp() override {
        LedgerFixture::SetUp();
        Posix_Fault_Reset();
        total_ = Account_Total();
        old_bytes_ = Ledger_Bytes(total_, false);
        new_bytes_ = Ledger_Bytes(total_, true);
        handles_before_ = Handle_Table_Open_Count();
        // The ledger holds its data directory's lock from the start: one
        // handle that stays open while it lives. Its journal's, open while
        // the journal is ready, is counted by Ledger_Handles.
        Ledger();
        LedgerJournalClass* journal = Ledger().Get_Journal();
        handles_ = Handle_Table_Open_Count() - (journal != nullptr && journal->Is_Ready() ? 1 : 0);
    }
    void TearDown() override {
        Posix_Fault_Reset();
        LedgerFixture::TearDown();
        EXPECT_EQ(Handle_Table_Open_Count(), handles_before_) << "a handle was left open";
    }

    // The old file on disk with an old stamp, the ledger holding the old
    // accounts with their balances changed (and one account more): what a
    // save starts from.
    void Prepare_Save() {
        Write_Data(old_bytes_);
        Set_Stamp_Of(Data_Path(), STAMP_2020);
        if (Accounts() != Accounts_Of(new_bytes_)) {
            Ledger().Get_File().Stamp = 0;
            Ledger().Load();
            ASSERT_TRUE(Same(Accounts(), Accounts_Of(old_bytes_)));
            const std::vector<std::string> changed = Accounts_Of(new_bytes_);
            for (int i = 0; i < total_; i += 3) {
                const std::string& line = changed[i];
                Ledger().Set_Balance(Ledger().Get_Account(i),
                                     line.substr(line.rfind('|') + 1).c_str());
            }
            ASSERT_NE(Ledger().Add_Account_Line("Newcomer\tNEWCOMERKEY\t42"), nullptr);
            ASSERT_TRUE(Same(Accounts(), Accounts_Of(new_bytes_)));
        }
        ASSERT_NO_FATAL_FAILURE(Take_As_Last_Seen(Ledger().Get_File(), Data_Path()));
        ASSERT_EQ(Ledger().Get_File().Stamp, STAMP_2020);
    }

    // The ledger holding the old file's accounts under the old file's stamp,
    // the new file on disk with another stamp: what a load starts from.
    void Prepare_Load() {
        Write_Data(old_bytes_);
        Set_Stamp_Of(Data_Path(), STAMP_2020);
        Ledger().Get_File().Stamp = 0;
        Ledger().Load();
        ASSERT_TRUE(Same(Accounts(), Accounts_Of(old_bytes_)));
        ASSERT_EQ(Ledger().Get_File().Stamp, STAMP_2020);
        Write_Data(new_bytes_);
        Set_Stamp_Of(Data_Path(), STAMP_2021);
    }

    // The handles the ledger holds open between operations: its lock's, and
    // its journal's while that is ready.
    int Ledger_Handles() {
        LedgerJournalClass* journal = Ledger().Get_Journal();
        return handles_ + (journal != nullptr && journal->Is_Ready() ? 1 : 0);
    }

    // The reads a load of the data file alone makes, without the journal's.
    int Data_File_Reads() {
        RealDiskClass disk;
        LedgerFileClass file(&disk, testing_support::Host_Console_Report());
        file.Path = Data_Path().c_str();
        AccountListClass accounts;
        Posix_Fault_Reset();
        file.Load(accounts);
        const int reads = Posix_Fault_Calls(FAULT_READ_FILE);
        Posix_Fault_Reset();
        return reads;
    }

    // The console after one fault: data_lines lines about the data file, and
    // at most one more about the journal, which says so when one of its own
    // calls failed; every line says what could not be done. A journal not
    // ready has said so, and the bank is not available meanwhile.
    // A load that took the file in over accounts it changes says so in one
    // more line (took_in), naming the copy of what it replaced.
    void Expect_Console(size_t data_lines, const std::string& context, size_t took_in = 0) {
        const std::vector<std::string>& console = Host().Console_Text();
        const std::string journal_path = Ledger().Get_Journal()->Get_Path();
        size_t journal_lines = 0;
        size_t took_in_lines = 0;
        for (const std::string& line : console) {
            if (line.rfind("Bank System: took in ", 0) == 0) {
                ++took_in_lines;
                continue;
            }
            EXPECT_TRUE(line.rfind("Bank System: cannot ", 0) == 0 ||
                        line.rfind("Bank System: did not take in ", 0) == 0)
                << context << ": " << line;
            if (line.find(journal_path) != std::string::npos) ++journal_lines;
        }
        EXPECT_LE(journal_lines, 1u) << context;
        EXPECT_EQ(took_in_lines, took_in) << context;
        ASSERT_EQ(console.size(), data_lines + journal_lines + took_in_lines)
            << context << ": " << ::testing::PrintToString(console);
        if (!Ledger().Get_Journal()->Is_Ready()) {
            EXPECT_EQ(journal_lines, 1u) << context;
            EXPECT_FALSE(Ledger().Is_Available()) << context;
        }
    }

    // Every key finds its own account through the index, as lookups by the
    // chat command do.
    void Expect_Every_Key_Found(const std::string& context) {
        for (int i = 0; i < Ledger().Get_Account_Count(); ++i) {
            BankAccountClass* account = Ledger().Get_Account(i);
            if (Ledger().Find_Account(account->Key) != account) {
                ADD_FAILURE() << context << ": account " << i << " not found by its key";
                return;
            }
        }
    }

    int total_ = 0;
    std::string old_bytes_;
    std::string new_bytes_;
    int handles_ = 0;
    int handles_before_ = 0;
};

std::string Context(const FaultKind& kind, int k, int calls) {
    return std::string(kind.name) + " at call " + std::to_string(k) + " of " +
           std::to_string(calls);
}

TEST_F(IoFaultTest, EveryFaultDuringASaveLeavesTheOldFileOrTheNew) {
    const std::vector<std::string> in_memory = Accounts_Of(new_bytes_);
    int injected = 0;
    std::string counts;
    for (const FaultKind& kind : Kinds()) {
        ASSERT_NO_FATAL_FAILURE(Prepare_Save());
        Posix_Fault_Reset();
        Ledger().Save();
        const int calls = Posix_Fault_Calls(kind.call);
        ASSERT_TRUE(Same_Bytes(Data(), new_bytes_)) << "a clean save";
        counts += std::string(" ") + kind.name + ":" + std::to_string(calls);
        // Every kind meets a save: a kind whose call went would pass unseen.
        EXPECT_GT(calls, 0) << kind.name << " never happens in a save";
        for (int k = 1; k <= calls; ++k) {
            const std::string context = Context(kind, k, calls);
            ASSERT_NO_FATAL_FAILURE(Prepare_Save());
            const long live = Host().Live_Allocations();
            Posix_Fault_Reset();
            Host().Clear_Records();
            kind.arm(k);
            Ledger().Save();
            const int fired = Posix_Fault_Injected();
            Posix_Fault_Reset();
            injected += fired;
            EXPECT_EQ(fired, 1) << context;

            ASSERT_TRUE(Same(Accounts(), in_memory)) << context;
            Expect_Every_Key_Found(context);
            const std::string bytes = Data();
            ASSERT_TRUE(bytes == old_bytes_ || bytes == new_bytes_) << context;
            // The stamp must match what is on disk: a stamp behind its own
            // write would have the next load throw away whatever changed in
            // memory since.
            EXPECT_EQ(Ledger().Get_File().Stamp,
                      bytes == new_bytes_ ? Stamp_Of(Data_Path()) : STAMP_2020)
                << context << (bytes == new_bytes_ ? " (new file)" : " (old file)");
            EXPECT_FALSE(File_Exists(Data_Path() + ".tmp")) << context;
            EXPECT_EQ(Host().Live_Allocations(), live) << context;
            EXPECT_EQ(Handle_Table_Open_Count(), Ledger_Handles()) << context;
            // A save that failed says so once; one that put the new file in
            // place says nothing, unless the system reported a failure after
            // the rename (a failed close of a flushed file changes nothing).
            // The journal's own failures (its start afresh after the replace)
            // are its own line.
            const bool says = bytes == old_bytes_ || kind.call == FAULT_MOVE_FILE;
            ASSERT_NO_FATAL_FAILURE(Expect_Console(says ? 1u : 0u, context));

            // The next clean save writes the new file, and its load changes nothing.
            Ledger().Save();
            EXPECT_TRUE(Ledger().Is_Available()) << context << ", then a clean save";
            ASSERT_TRUE(Same_Bytes(Data(), new_bytes_)) << context << ", then a clean save";
            EXPECT_EQ(Ledger().Get_File().Stamp, Stamp_Of(Data_Path())) << context;
            Ledger().Load();
            ASSERT_TRUE(Same(Accounts(), in_memory)) << context << ", then a load";
        }
    }
    printf("save of %d accounts, calls per kind:%s; faults injected: %d\n", total_ + 1,
           counts.c_str(), injected);
    EXPECT_GT(injected, 0);
}

TEST_F(IoFaultTest, EveryFaultDuringALoadKeepsMemoryOrReadsTheWholeFile) {
    const std::vector<std::string> old_accounts = Accounts_Of(old_bytes_);
    const std::vector<std::string> new_accounts = Accounts_Of(new_bytes_);
    int injected = 0;
    int kept = 0;
    std::string counts;
    for (const FaultKind& kind : Kinds()) {
        ASSERT_NO_FATAL_FAILURE(Prepare_Load());
        const int data_reads = Data_File_Reads();
        Posix_Fault_Reset();
        Ledger().Load();
        const int calls = Posix_Fault_Calls(kind.call);
        ASSERT_TRUE(Same(Accounts(), new_accounts)) << "a clean load";
        const long live_after_load = Host().Live_Allocations();
        counts += std::string(" ") + kind.name + ":" + std::to_string(calls);
        // A load replaces no file; every other kind meets it (the journal
        // it takes up writes and flushes).
        if (kind.call != FAULT_MOVE_FILE) {
            EXPECT_GT(calls, 0) << kind.name << " never happens in a load";
        }
        for (int k = 1; k <= calls; ++k) {
            const std::string context = Context(kind, k, calls);
            ASSERT_NO_FATAL_FAILURE(Prepare_Load());
            const long live = Host().Live_Allocations();
            Posix_Fault_Reset();
            Host().Clear_Records();
            kind.arm(k);
            Ledger().Load();
            const int fired = Posix_Fault_Injected();
            Posix_Fault_Reset();
            injected += fired;
            EXPECT_EQ(fired, 1) << context;

            // All or nothing: the old accounts under the old stamp, or the
            // file's under its stamp.
            const bool keeps = Ledger().Get_File().Stamp == STAMP_2020;
            if (keeps) {
                ++kept;
                ASSERT_TRUE(Same(Accounts(), old_accounts)) << context;
                EXPECT_EQ(Host().Live_Allocations(), live) << context;
            } else {
                ASSERT_EQ(Ledger().Get_File().Stamp, STAMP_2021) << context;
                ASSERT_TRUE(Same(Accounts(), new_accounts)) << context;
                EXPECT_EQ(Host().Live_Allocations(), live_after_load) << context;
            }
            // Reading that ends before the end of the file must not pass for
            // the whole file (at the last read, the end had come anyway); a
            // short read is no end. The journal is read after the data file.
            if (kind.reading == Reading::ENDED && k < data_reads) {
                EXPECT_TRUE(keeps) << context;
            }
            if (kind.reading == Reading::CUT_SHORT) {
                EXPECT_FALSE(keeps) << context;
            }
            Expect_Every_Key_Found(context);
            EXPECT_TRUE(Same_Bytes(Data(), new_bytes_)) << context;
            EXPECT_EQ(Handle_Table_Open_Count(), Ledger_Handles()) << context;
            // A load that kept memory says so once, and the bank, which had
            // read the file before, stays available; one that read says
            // nothing. The journal's own failures (its read and its taking
            // up again after the file's) are its own line.
            ASSERT_NO_FATAL_FAILURE(Expect_Console(keeps ? 1u : 0u, context, keeps ? 0u : 1u));
            EXPECT_TRUE(Ledger().Get_File().Is_Available()) << context;

            // The next clean load reads the file, and the journal with it.
            Ledger().Load();
            ASSERT_TRUE(Same(Accounts(), new_accounts)) << context << ", then a clean load";
            EXPECT_EQ(Ledger().Get_File().Stamp, STAMP_2021) << context;
            EXPECT_TRUE(Ledger().Is_Available()) << context << ", then a clean load";
        }
    }
    printf(
        "load of %d accounts, calls per kind:%s; faults injected: %d, loads that kept memory: %d\n",
        total_ + 1, counts.c_str(), injected, kept);
    EXPECT_GT(injected, 0);
}

// The known fault: a read failing midway once ended the load there, after
// the accounts in memory were gone; the next save then wrote the shortened
// file.
TEST_F(IoFaultTest, AReadFailingMidwayKeepsEveryAccountForTheNextSave) {
    ASSERT_NO_FATAL_FAILURE(Prepare_Load());
    Posix_Fault_Arm(FAULT_READ_FILE, 2, IO_DEVICE);
    Ledger().Load();
    Posix_Fault_Reset();
    EXPECT_EQ(Ledger().Get_Account_Count(), total_);
    Ledger().Save();
    EXPECT_TRUE(Same_Bytes(Data(), old_bytes_));
}

// A save whose file is in place but whose stamp cannot be read afresh still
// knows its own write: a deposit made after it survives the next load.
TEST_F(IoFaultTest, AChangeAfterASaveSurvivesALoadWhenTheStampCouldNotBeReadAgain) {
    ASSERT_NO_FATAL_FAILURE(Prepare_Save());
    Posix_Fault_Arm(FAULT_CREATE_FILE, 2, ACCESS_DENIED);  // the open after the replace
    Ledger().Save();
    Posix_Fault_Reset();
    ASSERT_TRUE(Same_Bytes(Data(), new_bytes_));
    Ledger().Set_Balance(Ledger().Find_Account("NEWCOMERKEY"), "500");
    Ledger().Load();
    ASSERT_NE(Ledger().Find_Account("NEWCOMERKEY"), nullptr);
    EXPECT_EQ(ledger_testing::Balance_Text(Ledger().Find_Account("NEWCOMERKEY")), "500");
}

// --- the journal under every fault ---

// The kinds of fault the journal's commands meet, the cut (SetEndOfFile)
// among them: every one must fire at least once in the sweep.
const std::vector<FaultKind>& Journal_Kinds() {
    static const std::vector<FaultKind> kinds = [] {
        std::vector<FaultKind> all;
        for (const FaultKind& kind : Kinds()) {
            // Reads happen at load only; the load sweep above has them.
            if (kind.call != FAULT_READ_FILE) all.push_back(kind);
        }
        all.push_back({"cut", FAULT_SET_END_OF_FILE,
                       [](int k) { Posix_Fault_Arm(FAULT_SET_END_OF_FILE, k, IO_DEVICE); },
                       Reading::UNTOUCHED});
        return all;
    }();
    return kinds;
}

class JournalFaultTest : public ledger_testing::FaultLedgerFixture {
protected:
    // A fresh data directory: one account, no journal.
    void Prepare() {
        Close_Ledger();
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
            std::filesystem::remove(entry.path());
        }
        Write_Data("Alice\t00112233445566778899aabbccddeeff\t100\r\n");
        Ledger();
    }

    // Deposits, a save (as event 16 makes it), and deposits again; the
    // balance the player was last told of.
    int64_t Run(cPlayer* alice) {
        int64_t told = 100;
        for (int i = 0; i < 6; ++i) {
            if (i == 3) {
                Ledger().Tick();
                Ledger().Save();
            }
            Ledger().Deposit(alice, 10);
            const std::string page = Pages(1).back();
            const std::string lead = "Your new account balance is: ";
            if (page.compare(0, lead.size(), lead) == 0) {
                told = std::stoll(page.substr(lead.size()));
            } else {
                EXPECT_TRUE(
                    page == "The bank cannot record this transaction now; no credits were moved." ||
                    page == "The bank is not available right now.")
                    << page;
            }
        }
        return told;
    }

    // The balance a start after a crash now finds.
    std::string After_Crash() {
        const std::string data = Data();
        const std::string journal = Read_File(dir_.File(BANK_JOURNAL_FILE));
        Close_Ledger();
        Write_Data(data);
        Write_File(dir_.File(BANK_JOURNAL_FILE), journal);
        return ledger_testing::Balance_Text(
            Ledger().Find_Account("00112233445566778899aabbccddeeff"));
    }
};

// A fault anywhere in the journal's appends, flushes, cuts and fresh starts
// (and the save between them) is never acknowledged, and a start after a
// crash finds exactly the balance the player was last told of.
TEST_F(JournalFaultTest, EveryFaultLeavesExactlyWhatWasAcknowledged) {
    cPlayer* alice = Join(1, std::string("00112233445566778899aabbccddeeff"), 100000, "Alice");
    int injected = 0;
    std::string counts;
    for (const FaultKind& kind : Journal_Kinds()) {
        Prepare();
        Posix_Fault_Reset();
        ASSERT_EQ(Run(alice), 160) << "a clean run";
        const int calls = Posix_Fault_Calls(kind.call);
        int fired_here = 0;
        for (int k = 1; k <= calls; ++k) {
            const std::string context = Context(kind, k, calls);
            Prepare();
            Posix_Fault_Reset();
            kind.arm(k);
            const int64_t told = Run(alice);
            const int fired = Posix_Fault_Injected();
            Posix_Fault_Reset();
            fired_here += fired;
            EXPECT_EQ(fired, 1) << context;
            EXPECT_EQ(ledger_testing::Balance_Text(
                          Ledger().Find_Account("00112233445566778899aabbccddeeff")),
                      std::to_string(told))
                << context << ": memory";
            EXPECT_EQ(After_Crash(), std::to_string(told)) << context << ": after a crash";
        }
        counts += std::string(" ") + kind.name + ":" + std::to_string(calls);
        EXPECT_GT(fired_here, 0) << kind.name << " never fired";
        injected += fired_here;
    }
    printf("journaled commands, calls per kind:%s; faults injected: %d\n", counts.c_str(),
           injected);
}

// --- through the plug-in's events ---

// The plug-in module carries its own copy of the POSIX file layer; the
// module's test build leaves its fault switch visible, and only that.
class ModuleFaultSwitch {
public:
    bool Attach() {
        void* module = dlopen(BANK_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (module == nullptr) return false;
        arm_ = reinterpret_cast<decltype(arm_)>(
            dlsym(module, "_Z15Posix_Fault_Arm14PosixFaultCallij"));
        short_read_ =
            reinterpret_cast<decltype(short_read_)>(dlsym(module, "_Z22Posix_Fault_Short_Readij"));
        injected_ =
            reinterpret_cast<decltype(injected_)>(dlsym(module, "_Z20Posix_Fault_Injectedv"));
        reset_ = reinterpret_cast<decltype(reset_)>(dlsym(module, "_Z17Posix_Fault_Resetv"));
        open_count_ =
            reinterpret_cast<decltype(open_count_)>(dlsym(module, "_Z24Posix_Fault_Open_Handlesv"));
        dlclose(module);  // the loader's own reference keeps it loaded
        return arm_ && short_read_ && injected_ && reset_ && open_count_;
    }
    void Arm(PosixFaultCall call, int nth, DWORD error) const { arm_(call, nth, error); }
    void Short_Read(int nth, DWORD bytes) const { short_read_(nth, bytes); }
    int Injected() const { return injected_(); }
    void Reset() const { reset_(); }
    int Open_Count() const { return open_count_(); }

private:
    void (*arm_)(PosixFaultCall, int, DWORD) = nullptr;
    void (*short_read_)(int, DWORD) = nullptr;
    int (*injected_)() = nullptr;
    void (*reset_)() = nullptr;
    int (*open_count_)() = nullptr;
};

class EventFaultTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        Write_File(Data_File(), Ledger_Bytes(3000, false));
        host().Add_Player(1, std::string("00000000000000000000000000000000"), 1000, "Alice");
        Load_Module();
        ASSERT_TRUE(faults_.Attach()) << "the module's fault switch cannot be reached";
    }
    void TearDown() override {
        if (module) faults_.Reset();
        PluginTest::TearDown();
    }
    std::string Balance_Page() { return Say(1, "!bank info").back(); }
    ModuleFaultSwitch faults_;
};

// Event 12 with a read failing midway keeps the player's balance; event 16
// with a failing write leaves the file as it was, and the unload's save
// writes it.
TEST_F(EventFaultTest, EventsUnderFaultsKeepTheBalances) {
    Say(1, "!bank dp 300");
    const std::string balance = Balance_Page();
    ASSERT_NE(balance.find("300"), std::string::npos) << balance;
    const std::string before = Read_File(Data_File());
    const int open_before = faults_.Open_Count();
    const long live = host().Live_Allocations();

    // An outside edit, read with a read failing midway.
    Write_File(Data_File(), Ledger_Bytes(3000, true));
    Set_Stamp_Of(Data_File(), STAMP_2021);
    faults_.Arm(FAULT_READ_FILE, 2, IO_DEVICE);
    host().Raise_Event(12);
    EXPECT_EQ(faults_.Injected(), 1);
    faults_.Reset();
    EXPECT_EQ(Balance_Page(), balance);
    EXPECT_EQ(host().Live_Allocations(), live);
    EXPECT_EQ(faults_.Open_Count(), open_before);

    faults_.Arm(FAULT_WRITE_FILE, 1, DISK_FULL);
    Write_File(Data_File(), before);
    host().Raise_Event(16);
    EXPECT_EQ(faults_.Injected(), 1);
    faults_.Reset();
    EXPECT_EQ(Read_File(Data_File()), before);

    faults_.Arm(FAULT_MOVE_FILE, 1, ACCESS_DENIED);
    host().Raise_Event(16);
    EXPECT_EQ(faults_.Injected(), 1);
    faults_.Reset();
    EXPECT_EQ(Read_File(Data_File()), before);
    EXPECT_EQ(Balance_Page(), balance);
    EXPECT_EQ(host().Live_Allocations(), live);
    EXPECT_EQ(faults_.Open_Count(), open_before);

    Unload_Module();
    const std::string saved = Read_File(Data_File());
    EXPECT_NE(saved.find("Alice\t00000000000000000000000000000000\t300\r\n"), std::string::npos);
}

}  // namespace
