// Power loss, played by the fault switch's power-loss mode: the machine goes
// off at a chosen call, and what the disk cache held is lost. The mode
// itself first (it must catch a missing flush), then the data file's save
// cut at every call, then the journal under each sync policy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_disk_file.h"
#include "journal/journal_format.h"
#include "ledger/bank_messages.h"
#include "ledger/directory_identity.h"
#include "ledger/ledger_disk.h"
#include "posix/fault_switch.h"
#include "postgresql/unsettled_file.h"
#include "tests/ledger/fault_ledger_fixture.h"
#include "tests/support/journal_bytes.h"
#include "tests/support/journal_memory_disk.h"

namespace {

namespace fs = std::filesystem;
using ledger_testing::Host;
using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::Write_File;

const char ALICE[] = "00112233445566778899aabbccddeeff";

int All_Calls() {
    int total = 0;
    for (int call = 0; call < FAULT_CALL_COUNT; ++call) {
        total += Posix_Fault_Calls(static_cast<PosixFaultCall>(call));
    }
    return total;
}

// Writes bytes to a new file through the Windows functions, flushed or not.
void Write_Through_Layer(const std::string& name, const std::string& bytes, bool flush) {
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    if (flush) {
        ASSERT_TRUE(FlushFileBuffers(file));
    }
    ASSERT_TRUE(CloseHandle(file));
}

class PowerLossTest : public ledger_testing::FaultLedgerFixture {
protected:
    // The machine goes off now: the ledger is closed with every call failing
    // (its closing save reaches nothing), the cache is lost, power comes back.
    void Power_Off_Now() {
        Posix_Fault_Power_Cut(1);
        Close_Ledger();
        Posix_Fault_Power_Loss();
        Posix_Fault_Reset();
    }

    std::string Balance_Of(const char* key) {
        BankAccountClass* account = Ledger().Find_Account(key);
        return account == nullptr ? "none" : ledger_testing::Balance_Text(account);
    }

    void Open_Ledger(const BankSettingsClass& settings) {
        Close_Ledger();
        Set_Ledger(new BankListClass(settings, nullptr, testing_support::Host_Console_Report()));
    }
};

TEST_F(PowerLossTest, TheModeDropsWhatWasNotFlushed) {
    const std::string old_name = dir_.File("kept");
    Write_File(old_name, "old bytes");
    Write_File(dir_.File("target"), "old target");
    Posix_Fault_Power_Mode(true);
    Write_Through_Layer(dir_.File("unflushed"), "lost", false);
    Write_Through_Layer(dir_.File("flushed"), "kept", true);
    Write_Through_Layer(old_name, "new bytes, never flushed", false);
    // With the folder flushed the rename lasts.
    Write_Through_Layer(dir_.File("moved.tmp"), "moved", true);
    ASSERT_TRUE(MoveFileExA(dir_.File("moved.tmp").c_str(), dir_.File("moved").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    // A save that forgets the folder's flush: the bytes last, the rename not (a
    // later flush of the folder would make it last too).
    Write_Through_Layer(dir_.File("target.tmp"), "new target", true);
    ASSERT_TRUE(MoveFileExA(dir_.File("target.tmp").c_str(), dir_.File("target").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    Posix_Fault_Power_Loss();

    EXPECT_FALSE(File_Exists(dir_.File("unflushed")));
    EXPECT_EQ(Read_File(dir_.File("flushed")), "kept");
    EXPECT_EQ(Read_File(old_name), "old bytes");
    EXPECT_EQ(Read_File(dir_.File("target")), "old target");
    EXPECT_EQ(Read_File(dir_.File("target.tmp")), "new target");
    EXPECT_EQ(Read_File(dir_.File("moved")), "moved");
    EXPECT_FALSE(File_Exists(dir_.File("moved.tmp")));
}

TEST_F(PowerLossTest, TheModeCatchesARenameOfAnUnflushedFile) {
    Posix_Fault_Power_Mode(true);
    Write_Through_Layer(dir_.File("forgot.tmp"), "never on the disk", false);
    ASSERT_TRUE(MoveFileExA(dir_.File("forgot.tmp").c_str(), dir_.File("forgot").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    Posix_Fault_Power_Loss();
    EXPECT_FALSE(File_Exists(dir_.File("forgot"))) << "a name without its bytes";
}

// The save cut off at every call, under the default policy: the data file is
// the old one or the new one whole, and every acknowledged change is there
// (in the new file or in the journal).
TEST_F(PowerLossTest, ASaveCutAtAnyCallLosesNoAcknowledgedChange) {
    const std::string old_bytes = std::string("Alice\t") + ALICE + "\t100\r\nBob\tB0B\t5\r\n";
    auto prepare = [&] {
        Close_Ledger();
        Posix_Fault_Power_Mode(false);
        fs::remove(dir_.File(BANK_JOURNAL_FILE));
        for (const auto& entry : fs::directory_iterator(dir_.Path())) {
            if (entry.path().filename().string().find(".journal.") != std::string::npos) {
                fs::remove(entry.path());
            }
        }
        Write_Data(old_bytes);
        Posix_Fault_Power_Mode(true);
        Ledger().Deposit(Host().Find_Player(1)->object.get(), 50);
        ASSERT_EQ(Pages(1).back(), "Your new account balance is: 150 credits");
    };
    // Credits for a deposit at every call the save makes, and one more.
    Join(1, ALICE, 100000, "Alice");
    prepare();
    Posix_Fault_Reset();
    Ledger().Save();
    const int calls = All_Calls();
    const std::string new_bytes = Data();
    ASSERT_NE(new_bytes, old_bytes);
    int old_kept = 0, new_kept = 0;
    for (int k = 1; k <= calls + 1; ++k) {
        SCOPED_TRACE("power cut at call " + std::to_string(k) + " of " + std::to_string(calls));
        prepare();
        Posix_Fault_Reset();
        Posix_Fault_Power_Cut(k);
        Ledger().Save();
        Close_Ledger();
        Posix_Fault_Power_Loss();
        Posix_Fault_Reset();
        const std::string found = Data();
        ASSERT_TRUE(found == old_bytes || found == new_bytes) << found;
        ++(found == old_bytes ? old_kept : new_kept);
        EXPECT_EQ(Balance_Of(ALICE), "150");
        EXPECT_FALSE(File_Exists(Data_Path() + ".tmp") && found == new_bytes);
    }
    printf("save cut at each of %d calls: old file %d times, new file %d times\n", calls, old_kept,
           new_kept);
    EXPECT_GT(old_kept, 0);
    EXPECT_GT(new_kept, 0);
}

// Under always, a power cut at any call of a stream of deposits loses no
// deposit the player was told was made.
TEST_F(PowerLossTest, UnderAlwaysACutAtAnyCallLosesNoAcknowledgedDeposit) {
    Join(1, ALICE, 100000, "Alice");
    auto run = [&](int cut, int* acknowledged) {
        Close_Ledger();
        Posix_Fault_Power_Mode(false);
        fs::remove(Data_Path());
        fs::remove(dir_.File(BANK_JOURNAL_FILE));
        Posix_Fault_Power_Mode(true);
        BankSettingsClass settings;
        settings.Journal_Sync = BANK_JOURNAL_SYNC_ALWAYS;
        Open_Ledger(settings);
        Posix_Fault_Reset();
        if (cut > 0) Posix_Fault_Power_Cut(cut);
        *acknowledged = 0;
        for (int i = 1; i <= 5; ++i) {
            Ledger().Deposit(Host().Find_Player(1)->object.get(), 10);
            if (Pages(1).back().rfind("Your new account balance is: ", 0) == 0) ++*acknowledged;
        }
    };
    int acknowledged = 0;
    run(0, &acknowledged);
    ASSERT_EQ(acknowledged, 5);
    const int calls = All_Calls();
    for (int k = 1; k <= calls + 1; ++k) {
        SCOPED_TRACE("power cut at call " + std::to_string(k) + " of " + std::to_string(calls));
        run(k, &acknowledged);
        Power_Off_Now();
        Posix_Fault_Power_Mode(false);
        const std::string balance = Balance_Of(ALICE);
        const int saved = balance == "none" ? 0 : std::stoi(balance);
        EXPECT_EQ(saved, 10 * acknowledged);
    }
}

TEST_F(PowerLossTest, EachPolicyLosesAtMostWhatItsBoundSays) {
    Join(1, ALICE, 100000, "Alice");
    struct Case {
        const char* name;
        int sync;
    };
    for (const Case& c : {Case{"always", BANK_JOURNAL_SYNC_ALWAYS}, Case{"grouped 150", 150},
                          Case{"never", BANK_JOURNAL_SYNC_NEVER}}) {
        SCOPED_TRACE(c.name);
        Close_Ledger();
        Posix_Fault_Power_Mode(false);
        Write_Data(std::string("Alice\t") + ALICE + "\t100\r\n");
        fs::remove(dir_.File(BANK_JOURNAL_FILE));
        Posix_Fault_Power_Mode(true);
        BankSettingsClass settings;
        settings.Journal_Sync = c.sync;
        Open_Ledger(settings);
        cPlayer* alice = Host().Find_Player(1)->object.get();
        // The balance as of the journal's last flush, which a power loss
        // must keep; everything after it may go.
        int flushed_balance = 100;
        int balance = 100;
        for (int i = 0; i < 4; ++i) {
            // Two deposits past the grouped interval, two inside it.
            if (i == 2) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Posix_Fault_Reset();
            Ledger().Deposit(alice, 10);
            ASSERT_EQ(Pages(1).back(),
                      "Your new account balance is: " + std::to_string(balance + 10) + " credits");
            balance += 10;
            if (Posix_Fault_Calls(FAULT_FLUSH_FILE_BUFFERS) > 0) flushed_balance = balance;
        }
        Posix_Fault_Reset();
        Power_Off_Now();
        Posix_Fault_Power_Mode(false);
        const int found = std::stoi(Balance_Of(ALICE));
        if (c.sync == BANK_JOURNAL_SYNC_ALWAYS) {
            EXPECT_EQ(found, balance) << "always loses nothing";
        } else if (c.sync == BANK_JOURNAL_SYNC_NEVER) {
            EXPECT_EQ(flushed_balance, 100) << "never flushes nothing";
        } else {
            EXPECT_GE(flushed_balance, 130) << "the third deposit came past the interval";
        }
        // What was written before the last flush lasts; only later records go.
        EXPECT_GE(found, flushed_balance);
        EXPECT_LE(found, balance);
        // Never corrupt: no damaged journal, the bank serves.
        for (const auto& entry : fs::directory_iterator(dir_.Path())) {
            EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos);
        }
        EXPECT_TRUE(Ledger().Get_Accounts().Is_Available());
    }
}

// The lines a load leaves out are kept in mirt_bank.rejected before the load
// says so: a power loss right after the load finds every one of them whole.
TEST_F(PowerLossTest, RejectedLinesLastWholeOnceTheLoadIsDone) {
    const std::string rejected = "not an account line\r\nBob\tB0B\tmany\r\n";
    Write_Data(std::string("Alice\t") + ALICE + "\t100\r\n" + rejected);
    Posix_Fault_Power_Mode(true);
    ASSERT_EQ(Ledger().Get_Account_Count(), 1);
    ASSERT_EQ(Read_File(dir_.File(BANK_REJECTED_FILE)), rejected);
    Power_Off_Now();
    Posix_Fault_Power_Mode(false);
    EXPECT_EQ(Read_File(dir_.File(BANK_REJECTED_FILE)), rejected);
}

// A save cut at each call: the history holds whole lines only, and a record
// the journal no longer holds is in the history.
TEST_F(PowerLossTest, TheHistoryHoldsWholeLinesAndWhatTheJournalLetGo) {
    Join(1, ALICE, 100000, "Alice");
    const std::string history = dir_.File(BANK_HISTORY_FILE);
    auto prepare = [&] {
        Close_Ledger();
        Posix_Fault_Power_Mode(false);
        fs::remove(dir_.File(BANK_JOURNAL_FILE));
        fs::remove(history);
        Write_Data(std::string("Alice\t") + ALICE + "\t100\r\n");
        Posix_Fault_Power_Mode(true);
        Open_Ledger(BankSettingsClass());
        Ledger().Deposit(Host().Find_Player(1)->object.get(), 10);
        Ledger().Deposit(Host().Find_Player(1)->object.get(), 20);
        ASSERT_EQ(Pages(1).back(), "Your new account balance is: 130 credits");
    };
    prepare();
    Posix_Fault_Reset();
    Ledger().Save();
    const int calls = All_Calls();
    const std::string saved = Read_File(history);
    ASSERT_EQ(std::count(saved.begin(), saved.end(), '\n'), 2) << saved;
    int with_history = 0;
    for (int k = 1; k <= calls + 1; ++k) {
        SCOPED_TRACE("power cut at call " + std::to_string(k) + " of " + std::to_string(calls));
        prepare();
        Posix_Fault_Reset();
        Posix_Fault_Power_Cut(k);
        Ledger().Save();
        Close_Ledger();
        Posix_Fault_Power_Loss();
        Posix_Fault_Reset();
        Posix_Fault_Power_Mode(false);
        const std::string lines = File_Exists(history) ? Read_File(history) : "";
        EXPECT_TRUE(lines.empty() || lines.back() == '\n') << lines;
        const size_t count = std::count(lines.begin(), lines.end(), '\n');
        EXPECT_TRUE(count == 0 || count == 2) << lines;
        const size_t journal = fs::exists(dir_.File(BANK_JOURNAL_FILE))
                                   ? fs::file_size(dir_.File(BANK_JOURNAL_FILE))
                                   : 0;
        // A journal cut back to its header has let its records go.
        if (journal <= JOURNAL_HEADER_FRAME) {
            EXPECT_EQ(count, 2u) << "the records are neither in the journal nor the history";
        }
        if (count == 2) ++with_history;
        EXPECT_EQ(Balance_Of(ALICE), "130");
    }
    EXPECT_GT(with_history, 0);
}

// Under a grouped policy the records since the last flush are flushed when
// the journal closes: a power loss after the close loses none of them.
TEST_F(PowerLossTest, AJournalClosedUnderAGroupedPolicyKeepsItsLastRecords) {
    const std::string path = dir_.File(BANK_JOURNAL_FILE);
    Posix_Fault_Power_Mode(true);
    testing_support::ManualJournalClock clock;
    {
        JournalDiskFileClass disk(path.c_str());
        JournalClass journal(&disk, &clock, JournalSyncClass(JOURNAL_SYNC_GROUPED, 60000));
        ASSERT_TRUE(journal.Start(JournalMarkClass()));
        for (int i = 1; i <= 3; ++i) {
            ASSERT_NE(journal.Append_Change("k1", "Ann", 10 * i), JOURNAL_FAILED);
        }
        EXPECT_TRUE(journal.Close());
    }
    Posix_Fault_Power_Loss();
    Posix_Fault_Power_Mode(false);
    const std::string bytes = Read_File(path);
    JournalReaderClass reader = testing_support::Reader_Of(bytes, JournalMarkClass());
    EXPECT_EQ(reader.Get_Outcome(), JOURNAL_REPLAY);
    EXPECT_EQ(testing_support::Changes_Of(reader).size(), 3u);
}

// The mirt_bank.unsettled line is the only record of a commit whose outcome
// is unknown: once written it survives a power loss, and so does its settling.
TEST_F(PowerLossTest, UnsettledLinesLastOnceWritten) {
    const std::string path = dir_.File(BANK_UNSETTLED_FILE);
    const char id[] = "0123456789abcdef0123456789abcdef";
    auto open_entries = [&] {
        int count = 0;
        int unreadable = 0;
        EXPECT_TRUE(Read_Open_Unsettled(
            path.c_str(),
            [](void* context, const char*, const char*, const char*, int64_t) {
                ++*static_cast<int*>(context);
            },
            &count, &unreadable));
        EXPECT_EQ(unreadable, 0);
        return count;
    };
    Posix_Fault_Power_Mode(true);
    ASSERT_TRUE(Append_Unsettled_Line(path.c_str(), id, 1700000000, ALICE, "Alice", -25));
    Posix_Fault_Power_Loss();
    EXPECT_EQ(open_entries(), 1) << "the unsettled line is gone";
    ASSERT_TRUE(Append_Settled_Line(path.c_str(), id, true));
    Posix_Fault_Power_Loss();
    Posix_Fault_Power_Mode(false);
    EXPECT_EQ(open_entries(), 0) << "the settled line is gone";
}

// A data file edited outside the bank is kept as an edited copy before the
// save puts the bank's file in its place: after a power loss the copy is
// there, with the edit's bytes.
TEST_F(PowerLossTest, AnOutsideEditKeptAsideSurvivesTheSaveThatReplacedIt) {
    Join(1, ALICE, 100000, "Alice");
    Write_Data(std::string("Alice\t") + ALICE + "\t100\r\n");
    Posix_Fault_Power_Mode(true);
    Ledger().Deposit(Host().Find_Player(1)->object.get(), 10);
    const std::string edit = std::string("Alice\t") + ALICE + "\t100\r\nBob\tB0B\t77\r\n";
    Write_Data(edit);
    Ledger().Save();
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".edited-") != std::string::npos) copies.push_back(entry.path().string());
    }
    ASSERT_EQ(copies.size(), 1u) << "the edit was not kept aside";
    Close_Ledger();
    Posix_Fault_Power_Loss();
    Posix_Fault_Power_Mode(false);
    ASSERT_TRUE(File_Exists(copies[0])) << "the edited copy is gone";
    EXPECT_EQ(Read_File(copies[0]), edit);
}

// A reload that takes in an outside edit keeps the balances it replaces in a
// replaced copy: after a power loss that copy is there, whole. (The journal
// that held them is kept aside too; the copy is what the console names.)
TEST_F(PowerLossTest, TheBalancesAReloadReplacesLastInTheirCopy) {
    Join(1, ALICE, 100000, "Alice");
    Write_Data(std::string("Alice\t") + ALICE + "\t100\r\n");
    BankSettingsClass settings;
    settings.Journal_Sync = BANK_JOURNAL_SYNC_NEVER;  // the copy alone must hold them
    Open_Ledger(settings);
    Ledger().Deposit(Host().Find_Player(1)->object.get(), 10);
    Write_Data(std::string("Alice\t") + ALICE + "\t5\r\nBob\tB0B\t77\r\n");
    // Later than the bank's own write by more than a stamp's two seconds.
    fs::last_write_time(Data_Path(), fs::last_write_time(Data_Path()) + std::chrono::seconds(10));
    Posix_Fault_Power_Mode(true);
    Ledger().Load();
    ASSERT_EQ(Balance_Of(ALICE), "5");
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".replaced-") != std::string::npos) copies.push_back(entry.path().string());
    }
    ASSERT_EQ(copies.size(), 1u) << "the replaced balances were not kept";
    Power_Off_Now();
    Posix_Fault_Power_Mode(false);
    ASSERT_TRUE(File_Exists(copies[0])) << "the replaced copy is gone";
    EXPECT_EQ(Read_File(copies[0]), std::string("Alice\t") + ALICE + "\t110\r\n");
}

// "mirt_bank.id" once written lasts with the same identity.
TEST_F(PowerLossTest, AWrittenIdentityLasts) {
    const std::string path = dir_.File(BANK_IDENTITY_FILE);
    DirectoryIdentityClass identity;
    ASSERT_TRUE(identity.Make());
    RealDiskClass disk;
    Posix_Fault_Power_Mode(true);
    unsigned int error = 0;
    ASSERT_TRUE(Write_Directory_Identity(disk, path.c_str(), identity, &error));
    Posix_Fault_Power_Loss();
    Posix_Fault_Power_Mode(false);
    DirectoryIdentityClass found;
    ASSERT_EQ(Read_Directory_Identity(disk, path.c_str(), &found, &error), IDENTITY_FOUND);
    EXPECT_TRUE(found.Equals(identity));
}

}  // namespace
