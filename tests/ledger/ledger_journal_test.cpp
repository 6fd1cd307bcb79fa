// The journal joined to the bank: every acknowledged change is in the journal
// before the player hears of it, a failed record is never acknowledged, a
// load replays what the data file lacks (a torn tail cut, damage kept aside,
// a journal of another file kept aside unapplied), and a save starts it
// afresh. Crashes are played by putting back the files as they were at the
// instant of the crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ledger/bank_messages.h"
#include "tests/support/journal_bytes.h"
#include "tests/ledger/ledger_fixture.h"

// The failing disk comes from the POSIX layer's fault switch; under Windows
// (Wine) the tests without it run on the real file functions.
#ifndef _WIN32
#define BANK_FAULT_SWITCH 1
#include "posix/fault_switch.h"
#else
#define BANK_FAULT_SWITCH 0
#endif
namespace {

namespace fs = std::filesystem;
using ledger_testing::Host;
using ledger_testing::LedgerFixture;
using ::testing::HasSubstr;
using testing_support::File_Exists;
using testing_support::JournalBytes;
using testing_support::Reader_Of;
using testing_support::Read_File;
using testing_support::Write_File;

const char ALICE[] = "00112233445566778899aabbccddeeff";
const char BOB[] = "ffeeddccbbaa99887766554433221100";
#if BANK_FAULT_SWITCH
const DWORD DISK_FULL = 112;
const DWORD IO_DEVICE = 1117;
const DWORD ACCESS_DENIED = 5;
#endif

JournalMarkClass Mark_Of(const std::string& bytes) {
    return JournalMarkClass::Of_Bytes(bytes.data(), bytes.size());
}

class LedgerJournalTest : public LedgerFixture {
protected:
#if BANK_FAULT_SWITCH
    void SetUp() override {
        LedgerFixture::SetUp();
        Posix_Fault_Reset();
    }
    void TearDown() override {
        Posix_Fault_Reset();
        LedgerFixture::TearDown();
    }
#endif

    std::string Journal_Path() const { return dir_.File(BANK_JOURNAL_FILE); }
    std::string Journal() const { return Read_File(Journal_Path()); }

    // The files as a crash at this instant leaves them (a killed process
    // keeps every byte it wrote), put back after the ledger closed.
    struct Snapshot {
        std::string data, journal;
        bool has_data;
    };
    Snapshot Take() const { return {Data(), Journal(), File_Exists(Data_Path())}; }
    void Crash_Back_To(const Snapshot& snapshot) {
        Close_Ledger();
        console_start_ = Host().Console_Text().size();
        if (snapshot.has_data) {
            Write_Data(snapshot.data);
        } else {
            fs::remove(Data_Path());
        }
        Write_File(Journal_Path(), snapshot.journal);
    }

    std::string Balance(int id) {
        Ledger().Show_Info(Host().Find_Player(id)->object.get());
        const std::vector<std::string> pages = Pages(id);
        return pages.empty() ? "" : pages.back();
    }

    // The side files of that kind beside the journal, and their bytes.
    std::vector<std::string> Kept(const std::string& kind) const {
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(dir_.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("mirt_bank.journal." + kind + "-", 0) == 0) {
                kept.push_back(Read_File(entry.path().string()));
            }
        }
        return kept;
    }

    // What the console showed since the last crash played.
    std::string Console() const {
        std::string all;
        const std::vector<std::string>& lines = Host().Console_Text();
        for (size_t i = console_start_; i < lines.size(); ++i) all += lines[i];
        return all;
    }

    size_t console_start_ = 0;
};

TEST_F(LedgerJournalTest, AKilledServerKeepsEveryAcknowledgedChange) {
    Write_Data(std::string("Bob\t") + BOB + "\t100\r\n");
    cPlayer* alice = Join(1, ALICE, 1000, "Alice");
    cPlayer* bob = Join(2, BOB, 1000, "Bob");
    Ledger().Deposit(alice, 400);
    Ledger().Withdraw(bob, 30);
    Ledger().Deposit(alice, 25);
    const Snapshot crash = Take();
    Crash_Back_To(crash);

    EXPECT_EQ(Balance(1), "Your account balance is: 425 credits");
    EXPECT_EQ(Balance(2), "Your account balance is: 70 credits");
    // The journal goes on after the replay: the next change follows them.
    Ledger().Deposit(alice, 5);
    Crash_Back_To(Take());
    EXPECT_EQ(Balance(1), "Your account balance is: 430 credits");
    EXPECT_EQ(Kept("damaged").size() + Kept("unapplied").size(), 0u);
}

TEST_F(LedgerJournalTest, AFirstRunKilledBeforeItsFirstSaveReplaysInFull) {
    cPlayer* alice = Join(1, ALICE, 1000, "Alice");
    Ledger().Deposit(alice, 300);
    const Snapshot crash = Take();
    ASSERT_FALSE(crash.has_data);
    Crash_Back_To(crash);
    EXPECT_EQ(Balance(1), "Your account balance is: 300 credits");
    EXPECT_EQ(std::string(Ledger().Find_Account(ALICE)->Name), "Alice");
}

#if BANK_FAULT_SWITCH
TEST_F(LedgerJournalTest, ASaveStartsTheJournalAfreshAndACrashAfterItsReplaceReplaysNothingTwice) {
    cPlayer* alice = Join(1, ALICE, 1000, "Alice");
    Ledger().Deposit(alice, 300);
    // The save's journal start fails: the journal still holds the change and
    // the save record of the file now in place.
    Posix_Fault_Arm(FAULT_SET_END_OF_FILE, 1, IO_DEVICE);
    Ledger().Save();
    ASSERT_EQ(Posix_Fault_Injected(), 1);
    EXPECT_FALSE(Ledger().Get_Accounts().Is_Available());
    const Snapshot crash = Take();
    ASSERT_THAT(crash.data, HasSubstr("\t300\r\n"));
    Crash_Back_To(crash);
    EXPECT_EQ(Balance(1), "Your account balance is: 300 credits");
    EXPECT_EQ(Console(), "") << "a journal already in the data file goes without a word";
    // Started afresh: a header alone.
    EXPECT_EQ(Journal().size(), JOURNAL_HEADER_FRAME);
    // A withdrawal replayed over a deposit it follows must not repeat either.
    Ledger().Withdraw(alice, 100);
    Ledger().Save();
    EXPECT_EQ(Journal().size(), JOURNAL_HEADER_FRAME);
    Crash_Back_To(Take());
    EXPECT_EQ(Balance(1), "Your account balance is: 200 credits");
}

TEST_F(LedgerJournalTest, AFailedStartIsTriedAgainAtTheNextCommand) {
    cPlayer* alice = Join(1, ALICE, 1000, "Alice");
    Ledger();  // loaded, its journal started
    Posix_Fault_Arm(FAULT_SET_END_OF_FILE, 1, IO_DEVICE);
    Ledger().Save();
    EXPECT_FALSE(Ledger().Get_Accounts().Is_Available());
    Ledger().Deposit(alice, 50);
    EXPECT_EQ(Pages(1).back(), "Your new account balance is: 50 credits");
    Crash_Back_To(Take());
    EXPECT_EQ(Balance(1), "Your account balance is: 50 credits");
}

#endif  // BANK_FAULT_SWITCH

// Item by item: what the journal holds, what a start makes of it.
struct ReplayCase {
    const char* name;
    // The journal's bytes, given the data file's.
    std::string (*journal)(const std::string& data);
    const char* alice_balance;  // after the start
    const char* kept;           // the side file kind expected, or ""
    const char* console;        // a piece of the console, or "" for none at all
    bool data_saved;            // the start saved the data file at once
};

const std::string DATA = std::string("Alice\t") + ALICE + "\t100\r\n";

std::string Torn_Tail(const std::string& data) {
    JournalBytes j;
    j.Header(Mark_Of(data)).Change(ALICE, "Alice", 150).Change(ALICE, "Alice", 175);
    return j.bytes.substr(0, j.bytes.size() - 5);
}
std::string Damaged(const std::string& data) {
    JournalBytes j;
    j.Header(Mark_Of(data)).Change(ALICE, "Alice", 150).Change(ALICE, "Alice", 175);
    j.Change(ALICE, "Alice", 190);
    j.bytes[j.starts[2] + 12] ^= 0x40;  // the second change's checksum fails
    return j.bytes;
}
std::string Saved(const std::string& data) {
    JournalBytes j;
    j.Header(Mark_Of("some older file")).Change(ALICE, "Alice", 999).Save(Mark_Of(data));
    return j.bytes;
}
std::string Other_File(const std::string&) {
    JournalBytes j;
    j.Header(Mark_Of("the file before an outside edit")).Change(ALICE, "Alice", 999);
    return j.bytes;
}
std::string Other_File_Without_Changes(const std::string&) {
    JournalBytes j;
    j.Header(Mark_Of("the file before an outside edit"));
    return j.bytes;
}
std::string Not_A_Journal(const std::string&) { return "Alice\tsomething else entirely\r\n"; }
std::string Header_Cut(const std::string& data) {
    JournalBytes j;
    j.Header(Mark_Of(data));
    return j.bytes.substr(0, 20);
}
std::string Replay_Then_Save(const std::string& data) {
    JournalBytes j;
    j.Header(Mark_Of(data)).Change(ALICE, "Alice", 150).Save(Mark_Of("a save never put in place"));
    j.Change(BOB, "Bob", 60);
    return j.bytes;
}

class ReplayTest : public LedgerJournalTest, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(ReplayTest, StartsAsTheJournalSays) {
    const ReplayCase& c = GetParam();
    Write_Data(DATA);
    const std::string journal = c.journal(DATA);
    Write_File(Journal_Path(), journal);
    Join(1, ALICE, 0, "Alice");
    EXPECT_EQ(Balance(1), std::string("Your account balance is: ") + c.alice_balance + " credits");
    EXPECT_TRUE(Ledger().Get_Accounts().Is_Available());
    if (*c.console == '\0') {
        EXPECT_EQ(Console(), "");
    } else {
        EXPECT_THAT(Console(), HasSubstr(c.console));
    }
    for (const char* kind : {"damaged", "unapplied"}) {
        const std::vector<std::string> kept = Kept(kind);
        if (std::string(kind) == c.kept) {
            ASSERT_EQ(kept.size(), 1u) << kind;
            EXPECT_EQ(kept[0], journal) << "a journal is kept as it was";
            EXPECT_THAT(Console(), HasSubstr("mirt_bank.journal." + std::string(kind) + "-"));
        } else {
            EXPECT_TRUE(kept.empty()) << kind;
        }
    }
    // A torn tail is kept before it is cut off, and only then.
    const std::vector<std::string> torn = Kept("torn");
    if (c.journal == Torn_Tail) {
        ASSERT_EQ(torn.size(), 1u);
        EXPECT_EQ(torn[0], journal.substr(Reader_Of(journal, Mark_Of(DATA)).Get_Good_End()));
        EXPECT_THAT(Console(), HasSubstr("the journal ends in 64 byte(s) of a record cut short, "
                                         "never acknowledged; they are kept as "));
    } else {
        EXPECT_TRUE(torn.empty());
    }
    EXPECT_EQ(Data() != DATA, c.data_saved);
    // Whatever was found, a crash now loses nothing of what the start shows.
    Crash_Back_To(Take());
    EXPECT_EQ(Balance(1), std::string("Your account balance is: ") + c.alice_balance + " credits");
    EXPECT_EQ(Kept("damaged").size() + Kept("unapplied").size(), *c.kept ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, ReplayTest,
    ::testing::Values(
        ReplayCase{"TornTailIsCut", Torn_Tail, "150", "", "replayed 1 changes", false},
        ReplayCase{"DamageIsReadPastAndIsKept", Damaged, "190", "damaged",
                   "a record whose checksum does not hold", true},
        ReplayCase{"AJournalAlreadySavedIsDropped", Saved, "100", "", "", false},
        ReplayCase{"AnotherFilesJournalIsKeptUnapplied", Other_File, "100", "unapplied",
                   "changed outside the bank", false},
        // Nothing to keep; only that the saved file's accounts are not known.
        ReplayCase{"AnotherFilesEmptyJournalSaysTheEditIsUncounted", Other_File_Without_Changes,
                   "100", "",
                   "Bank System: the data file is not the one the bank last saved: it was changed "
                   "outside the bank since; the accounts of the file the bank saved are not known "
                   "here (the journal holds only its mark), so what the edit removed cannot be "
                   "counted or kept\n",
                   false},
        ReplayCase{"BytesThatAreNoJournalAreKept", Not_A_Journal, "100", "damaged", "kept as",
                   false},
        ReplayCase{"AHeaderCutShortIsAnEmptyJournal", Header_Cut, "100", "", "", false},
        ReplayCase{"ASaveRecordOfAnotherFileIsSkipped", Replay_Then_Save, "150", "",
                   "replayed 2 changes", false}),
    [](const ::testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.name); });

// A long torn tail is cut back before new records follow it: a second read
// finds the replayed record and the new one, and nothing behind them.
TEST_F(LedgerJournalTest, ALongTornTailIsCutBeforeNewRecordsFollowIt) {
    Write_Data(DATA);
    JournalBytes j;
    j.Header(Mark_Of(DATA)).Change(ALICE, "Alice", 150).Change(ALICE, std::string(120, 'n'), 175);
    Write_File(Journal_Path(), j.bytes.substr(0, j.bytes.size() - 5));
    cPlayer* alice = Join(1, ALICE, 1000, "Alice");
    EXPECT_EQ(Balance(1), "Your account balance is: 150 credits");
    Ledger().Deposit(alice, 10);
    ASSERT_EQ(Host().Pages(1).back(), "Your new account balance is: 160 credits");
    const std::string after = Journal();
    JournalReaderClass reader = testing_support::Reader_Of(after, Mark_Of(DATA));
    EXPECT_EQ(reader.Get_Outcome(), JOURNAL_REPLAY);
    EXPECT_EQ(reader.Get_Good_End(), after.size()) << "the torn tail's bytes stay behind";
    EXPECT_EQ(testing_support::Changes_Of(reader).size(), 2u);
}

#ifndef _WIN32
// The side file's name holds the data directory, which may hold any byte:
// the console line shows its control bytes escaped, so it stays one line.
TEST_F(LedgerJournalTest, AKeptJournalsNameIsShownEscaped) {
    const std::string folder = dir_.File("new\nline \x1B[31mred");
    ASSERT_TRUE(fs::create_directory(folder));
    Write_File(folder + "/" + BANK_DATA_FILE, DATA);
    Write_File(folder + "/" + BANK_JOURNAL_FILE, Not_A_Journal(DATA));
    testing_support::Give_Identity(folder);
    Host().Set_Data_Directory(folder);
    Ledger();
    const std::string said = Console();
    Close_Ledger();
    Host().Set_Data_Directory(dir_.Path());
    EXPECT_EQ(said.find('\x1B'), std::string::npos) << said;
    // Each line is one of the bank's: no line feed of the name breaks one.
    size_t lines = 0;
    for (size_t at = said.find("Bank System: "); at != std::string::npos;
         at = said.find("Bank System: ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(static_cast<size_t>(std::count(said.begin(), said.end(), '\n')), lines) << said;
    EXPECT_THAT(said, HasSubstr("it is kept as " + dir_.File("new\\x0Aline \\x1B[31mred") +
                                "/mirt_bank.journal.damaged-"));
}
#endif

TEST_F(LedgerJournalTest, AnOutsideEditAtEvent12WinsAndKeepsTheJournalAside) {
    Write_Data(DATA);
    cPlayer* alice = Join(1, ALICE, 1000, "Alice");
    Ledger().Deposit(alice, 50);
    const std::string journal = Journal();
    // The same bytes as before, written from outside: the operator's file
    // still wins over the deposit.
    Write_Data(DATA);
    ledger_testing::Set_Stamp_Of(Data_Path(), ((40u << 9) | (1u << 5) | 1u) << 16);
    Ledger().Load();
    EXPECT_EQ(Balance(1), "Your account balance is: 100 credits");
    ASSERT_EQ(Kept("unapplied").size(), 1u);
    EXPECT_EQ(Kept("unapplied")[0], journal);
    EXPECT_THAT(Console(), HasSubstr("changed outside the bank"));
    Crash_Back_To(Take());
    EXPECT_EQ(Balance(1), "Your account balance is: 100 credits");
}

// Changes replayed at a start are changes since the last save, as those made
// after it are: an edit a reload takes in keeps them as they were too.
TEST_F(LedgerJournalTest, ChangesReplayedAtLoadAreKeptAsideWhenAReloadReplacesThem) {
    Write_Data(DATA);
    cPlayer* alice = Join(1, ALICE, 1000, "Alice");
    Ledger().Deposit(alice, 50);
    Crash_Back_To(Take());
    ASSERT_EQ(Balance(1), "Your account balance is: 150 credits");
    const std::string edit = std::string("Bob\t") + BOB + "\t7\r\n";
    Write_Data(edit);
    ledger_testing::Set_Stamp_Of(Data_Path(), ((40u << 9) | (1u << 5) | 1u) << 16);
    Ledger().Load();
    EXPECT_EQ(Accounts(), std::vector<std::string>{std::string("Bob|") + BOB + "|7"});
    std::vector<std::string> replaced;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("mirt_bank.tsv.replaced-", 0) == 0) {
            replaced.push_back(Read_File(entry.path().string()));
        }
    }
    EXPECT_EQ(replaced, std::vector<std::string>{std::string("Alice\t") + ALICE + "\t150\r\n"});
    EXPECT_EQ(Kept("unapplied").size(), 1u);
}

#if BANK_FAULT_SWITCH
TEST_F(LedgerJournalTest, ARecordThatCannotBeWrittenIsNeverAcknowledgedNorReplayed) {
    cPlayer* alice = Join(1, ALICE, 1000, "Alice");
    Ledger().Deposit(alice, 100);
    struct Fault {
        const char* name;
        void (*arm)();
    };
    const Fault faults[] = {
        {"write", [] { Posix_Fault_Arm(FAULT_WRITE_FILE, 1, DISK_FULL); }},
        {"short write", [] { Posix_Fault_Short_Write(1, 10); }},
        {"flush", [] { Posix_Fault_Arm(FAULT_FLUSH_FILE_BUFFERS, 1, IO_DEVICE); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string before = Journal();
        Posix_Fault_Reset();
        fault.arm();
        Ledger().Deposit(alice, 7);
        EXPECT_EQ(Posix_Fault_Injected(), 1);
        EXPECT_EQ(Pages(1).back(), NOT_RECORDED);
        EXPECT_EQ(Ledger().Get_Balance(alice), 100.0f);
        EXPECT_EQ(Journal(), before) << "the record is cut off again";
        EXPECT_TRUE(Ledger().Get_Accounts().Is_Available());
        Crash_Back_To(Take());
        EXPECT_EQ(Balance(1), "Your account balance is: 100 credits");
    }
}

TEST_F(LedgerJournalTest, ARecordThatCannotBeCutOffIsSavedAwayOrTheBankStopsServing) {
    cPlayer* alice = Join(1, ALICE, 1000, "Alice");
    Ledger().Deposit(alice, 100);
    // The write fails and so does the cut: the bank saves and starts afresh.
    Posix_Fault_Arm(FAULT_WRITE_FILE, 1, DISK_FULL);
    Posix_Fault_Arm(FAULT_SET_END_OF_FILE, 1, IO_DEVICE);
    Ledger().Deposit(alice, 7);
    EXPECT_EQ(Posix_Fault_Injected(), 2);
    EXPECT_EQ(Pages(1).back(), NOT_RECORDED);
    EXPECT_THAT(Data(), HasSubstr(std::string(ALICE) + "\t100\r\n"));
    EXPECT_EQ(Journal().size(), JOURNAL_HEADER_FRAME);
    EXPECT_TRUE(Ledger().Get_Accounts().Is_Available());
    Posix_Fault_Reset();

    // Now the save fails as well: no command is served until one succeeds.
    Posix_Fault_Short_Write(1, 10);                        // the record comes up short...
    Posix_Fault_Arm(FAULT_SET_END_OF_FILE, 1, IO_DEVICE);  // ...cannot be cut off...
    Posix_Fault_Arm(FAULT_CREATE_FILE, 1, ACCESS_DENIED);  // ...nor saved away
    Ledger().Deposit(alice, 7);
    EXPECT_EQ(Pages(1).back(), NOT_RECORDED);
    EXPECT_FALSE(Ledger().Get_Accounts().Is_Available());
    Posix_Fault_Arm(FAULT_CREATE_FILE, 1, ACCESS_DENIED);
    Ledger().Deposit(alice, 8);
    EXPECT_EQ(Pages(1).back(), BANK_NOT_AVAILABLE);
    EXPECT_EQ(Ledger().Get_Balance(alice), 100.0f);
    Posix_Fault_Reset();
    Ledger().Deposit(alice, 9);
    EXPECT_EQ(Pages(1).back(), "Your new account balance is: 109 credits");
    Crash_Back_To(Take());
    EXPECT_EQ(Balance(1), "Your account balance is: 109 credits");
    EXPECT_EQ(Kept("damaged").size(), 0u) << "a spoiled record reads as a torn tail";
}

// A data file that cannot be read leaves the journal unread: no save may
// start it afresh over records nobody replayed.
TEST_F(LedgerJournalTest, AJournalNotYetReadOutlivesTheSavesOfABankThatCouldNotLoad) {
    Write_Data(DATA);
    JournalBytes j;
    j.Header(Mark_Of(DATA)).Change(ALICE, "Alice", 150);
    Write_File(Journal_Path(), j.bytes);
    Posix_Fault_Arm(FAULT_READ_FILE, 1, IO_DEVICE);
    Ledger();
    ASSERT_EQ(Posix_Fault_Injected(), 1);
    Posix_Fault_Reset();
    EXPECT_FALSE(Ledger().Get_Accounts().Is_Available());
    Ledger().Save();
    Close_Ledger();
    EXPECT_EQ(Journal(), j.bytes);
}

// The reads a load of the data file alone makes; the journal's come after.
int Data_File_Reads(const std::string& path) {
    RealDiskClass disk;
    LedgerFileClass file(&disk, testing_support::Host_Console_Report());
    file.Path = path.c_str();
    AccountListClass accounts;
    Posix_Fault_Reset();
    file.Load(accounts);
    const int reads = Posix_Fault_Calls(FAULT_READ_FILE);
    Posix_Fault_Reset();
    return reads;
}

unsigned int fake_now = 0;
unsigned int Fake_Clock() { return fake_now; }

// A journal that could not be read at load holds the bank back only until it
// can be: the next try (a command's, at most every 5 s, or a reload) reads it
// against the data file that load read, and replays it.
TEST_F(LedgerJournalTest, AJournalThatCouldNotBeReadIsReadAgainAtTheNextTry) {
    Write_Data(DATA);
    JournalBytes j;
    j.Header(Mark_Of(DATA)).Change(ALICE, "Alice", 150);
    Write_File(Journal_Path(), j.bytes);
    Posix_Fault_Arm(FAULT_READ_FILE, ledger_testing::IDENTITY_READS + Data_File_Reads(Data_Path()) + 1,
                    IO_DEVICE);
    Ledger();
    ASSERT_EQ(Posix_Fault_Injected(), 1);
    Posix_Fault_Reset();
    EXPECT_TRUE(Ledger().Get_File().Is_Available());
    EXPECT_FALSE(Ledger().Is_Available());
    EXPECT_THAT(Console(), HasSubstr("cannot read the journal, so the bank is not available"));
    fake_now = 0;
    Ledger().Set_Clock(Fake_Clock);
    fake_now = 4999;
    Ledger().Retry_Load();
    EXPECT_FALSE(Ledger().Is_Available());
    fake_now = 5000;
    Ledger().Retry_Load();
    ASSERT_TRUE(Ledger().Is_Available());
    EXPECT_TRUE(Ledger().Get_Accounts().Is_Available());
    EXPECT_EQ(Accounts(), std::vector<std::string>{std::string("Alice|") + ALICE + "|150"});
    EXPECT_THAT(Console(), HasSubstr("replayed 1 changes from the journal"));
    // It goes on from there: the next change follows the replayed one.
    cPlayer* alice = Join(1, ALICE, 1000, "Alice");
    Ledger().Deposit(alice, 10);
    Crash_Back_To(Take());
    EXPECT_EQ(Balance(1), "Your account balance is: 160 credits");
    EXPECT_EQ(Kept("damaged").size() + Kept("unapplied").size(), 0u);
}

// A save while the journal could not be read writes nothing: the data file
// stays the one the journal follows (here with an empty account a save would
// drop), so once read the journal replays over it rather than be kept aside
// as another file's; and no journal starts afresh over its records.
TEST_F(LedgerJournalTest, AJournalUnreadAtASaveKeepsTheFileItFollows) {
    const std::string data = DATA + "Zed\tZEDKEY\t0\r\n";
    Write_Data(data);
    JournalBytes j;
    j.Header(Mark_Of(data)).Change(ALICE, "Alice", 150);
    Write_File(Journal_Path(), j.bytes);
    Posix_Fault_Arm(FAULT_READ_FILE, ledger_testing::IDENTITY_READS + Data_File_Reads(Data_Path()) + 1,
                    IO_DEVICE);
    Ledger();
    ASSERT_EQ(Posix_Fault_Injected(), 1);
    Posix_Fault_Reset();
    ASSERT_FALSE(Ledger().Is_Available());
    console_start_ = Host().Console_Text().size();
    Ledger().Save();
    EXPECT_EQ(Console(),
              "Bank System: nothing was written: the journal could not be read, kept aside or "
              "replayed; \"" +
                  Data_Path() + "\" and the journal are left as they are\n");
    ASSERT_EQ(Data(), data);
    EXPECT_EQ(Journal(), j.bytes);
    console_start_ = Host().Console_Text().size();
    Ledger().Load();
    ASSERT_TRUE(Ledger().Is_Available());
    EXPECT_EQ(Accounts(), (std::vector<std::string>{std::string("Alice|") + ALICE + "|150",
                                                    "Zed|ZEDKEY|0"}));
    EXPECT_EQ(Kept("unapplied").size(), 0u);
    EXPECT_THAT(Console(), HasSubstr("replayed 1 changes from the journal"));
}

TEST_F(LedgerJournalTest, TheSyncPolicyComesFromTheSettings) {
    Close_Ledger();
    struct Case {
        int setting;
        JournalSyncMode mode;
        int interval;
    };
    for (const Case& c : {Case{BANK_JOURNAL_SYNC_NEVER, JOURNAL_SYNC_NEVER, 0},
                          Case{BANK_JOURNAL_SYNC_ALWAYS, JOURNAL_SYNC_ALWAYS, 0},
                          Case{250, JOURNAL_SYNC_GROUPED, 250}}) {
        BankSettingsClass settings;
        settings.Journal_Sync = c.setting;
        BankListClass* bank = new BankListClass(settings, nullptr, testing_support::Host_Console_Report());
        ASSERT_NE(bank->Get_Journal(), nullptr);
        const JournalSyncClass& sync = bank->Get_Journal()->Get_Journal().Get_Sync();
        EXPECT_EQ(sync.Mode, c.mode) << c.setting;
        if (c.mode == JOURNAL_SYNC_GROUPED) {
            EXPECT_EQ(sync.Interval_Ms, c.interval);
        }
        // Flushes per record as the policy says.
        Posix_Fault_Reset();
        cPlayer* alice = Join(1, ALICE, 1000, "Alice");
        bank->Deposit(alice, 1);
        EXPECT_EQ(Posix_Fault_Calls(FAULT_FLUSH_FILE_BUFFERS),
                  c.mode == JOURNAL_SYNC_ALWAYS ? 1 : 0)
            << c.setting;
        delete bank;
        Host().Remove_Player(1);
    }
}

#endif  // BANK_FAULT_SWITCH

}  // namespace

namespace {

// A whole last record failing its checksum: under "always" it was flushed
// before it was acknowledged, so it is damage, kept whole; under "never" and
// a grouped flush a power loss may leave such a tail, so it is torn, its
// bytes kept before the cut.
TEST_F(LedgerJournalTest, AWholeLastRecordFailingItsChecksumIsDamageOnlyUnderAlways) {
    Close_Ledger();
    JournalBytes j;
    j.Header(Mark_Of(DATA)).Change(ALICE, "Alice", 150).Change(ALICE, "Alice", 175);
    j.bytes[j.starts[2] + 12] ^= 0x40;
    const std::string tail = j.bytes.substr(j.starts[2]);
    for (int setting : {BANK_JOURNAL_SYNC_ALWAYS, BANK_JOURNAL_SYNC_NEVER, 250}) {
        SCOPED_TRACE(setting);
        for (const char* kind : {"damaged", "torn"}) {
            for (const auto& entry : fs::directory_iterator(dir_.Path())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(std::string("mirt_bank.journal.") + kind, 0) == 0) {
                    fs::remove(entry.path());
                }
            }
        }
        Write_Data(DATA);
        Write_File(Journal_Path(), j.bytes);
        Host().Clear_Records();
        BankSettingsClass settings;
        settings.Journal_Sync = setting;
        BankListClass* bank = new BankListClass(settings, nullptr, testing_support::Host_Console_Report());
        const std::string said = Console();
        BankAccountClass* alice = bank->Find_Account(ALICE);
        ASSERT_NE(alice, nullptr);
        EXPECT_EQ(ledger_testing::Balance_Text(alice), "150");
        if (setting == BANK_JOURNAL_SYNC_ALWAYS) {
            EXPECT_THAT(said, HasSubstr("a whole last record whose checksum does not hold"));
            ASSERT_EQ(Kept("damaged").size(), 1u);
            EXPECT_EQ(Kept("damaged")[0], j.bytes);
            EXPECT_TRUE(Kept("torn").empty());
        } else {
            EXPECT_THAT(said, HasSubstr("of a whole record failing its checksum"));
            ASSERT_EQ(Kept("torn").size(), 1u);
            EXPECT_EQ(Kept("torn")[0], tail);
            EXPECT_TRUE(Kept("damaged").empty());
            EXPECT_EQ(Read_File(Journal_Path()), j.bytes.substr(0, j.starts[2]));
        }
        delete bank;
    }
}

}  // namespace
