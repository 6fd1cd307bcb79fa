// Outside edits of the data file are never lost: a save that would replace
// a file the bank did not last read or write keeps it as an edited copy
// first (told by stamp, size and full last-write time, so an edit within the
// stamp's two seconds is seen), and a reload that replaces changes made since
// the last save keeps those accounts as a replaced copy first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file/disk_file.h"
#include "journal/journal_reader.h"
#include "ledger/ledger_file.h"
#include "tests/ledger/ledger_fixture.h"

namespace {

namespace fs = std::filesystem;
using ledger_testing::Host;
using ledger_testing::LedgerFixture;
using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::Write_File;

const long long TICKS_PER_SECOND = 10000000;

long long Ticks_Of(const FILETIME& time) {
    return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                  time.dwLowDateTime);
}

FILETIME Time_Of(long long ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32);
    return time;
}

FileVersionClass Version_Of(const std::string& path) {
    DiskFileClass file;
    FileVersionClass version;
    EXPECT_TRUE(file.Open_Named(path.c_str(), RIGHTS_READ));
    EXPECT_TRUE(file.Get_File_Version(&version));
    return version;
}

void Set_Write_Time(const std::string& path, long long ticks) {
    DiskFileClass file;
    ASSERT_TRUE(file.Open_Named(path.c_str(), RIGHTS_READ_WRITE));
    const FILETIME time = Time_Of(ticks);
    ASSERT_TRUE(SetFileTime(file.Get_Handle(), nullptr, &time, &time));
}

// The bytes of each side file of that kind ("edited", "replaced"), sorted.
std::vector<std::string> Side_Files(const std::string& directory, const std::string& kind) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("mirt_bank.tsv." + kind + "-", 0) == 0) {
            files.push_back(Read_File(entry.path().string()));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The journals kept aside as unapplied.
std::vector<std::string> Unapplied_Journals(const std::string& directory) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("mirt_bank.journal.unapplied-", 0) == 0) {
            files.push_back(Read_File(entry.path().string()));
        }
    }
    return files;
}

std::vector<std::string> Console() {
    std::vector<std::string> lines = Host().Console_Text();
    Host().Clear_Records();
    return lines;
}

bool Has_Part(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

class OutsideEditTest : public LedgerFixture {
protected:
    // The bank over a file it read, one deposit made and saved: the file in
    // place is the bank's own, "Ann K1 110".
    void Start_With_A_Save() {
        Write_Data("Ann\tK1\t100\r\nBob\tK2\t50\r\n");
        player_ = Join(1, std::string("K1"), 1000.0f, "Ann");
        Ledger().Deposit(player_, 10);
        Ledger().Save();
        ASSERT_EQ(Data(), "Ann\tK1\t110\r\nBob\tK2\t50\r\n");
        Console();
    }

    cPlayer* player_ = nullptr;
};

TEST_F(OutsideEditTest, ASaveKeepsAnEditItWouldReplaceHoweverCloseToTheLastSave) {
    enum TimeKind { NEW_TIME, SAME_STAMP_OTHER_TIME, SAME_TIME };
    struct Case {
        const char* what;
        const char* edit;  // null: the file is left alone
        TimeKind time;
        bool kept;
    };
    const Case cases[] = {
        {"an edit with a stamp of its own", "Ann\tK1\t5\r\n", NEW_TIME, true},
        // Within the stamp's two seconds: the full time tells it.
        {"an edit of the same size in the same two seconds", "Ann\tK1\t999\r\nBob\tK2\t50\r\n",
         SAME_STAMP_OTHER_TIME, true},
        // Even the full time put back: the size tells it.
        {"an edit of another size, its time put back", "Ann\tK1\t1100\r\nBob\tK2\t50\r\n",
         SAME_TIME, true},
        {"no edit", nullptr, SAME_TIME, false},
        // The same bytes at the same time are the bank's own file.
        {"the same bytes written again, the time put back", "Ann\tK1\t110\r\nBob\tK2\t50\r\n",
         SAME_TIME, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        fs::remove_all(dir_.Path());
        fs::create_directory(dir_.Path());
        SetUp();
        ASSERT_NO_FATAL_FAILURE(Start_With_A_Save());
        const FileVersionClass saved = Version_Of(Data_Path());
        const long long saved_ticks = Ticks_Of(saved.Write_Time);
        const unsigned int saved_stamp = Ledger().Get_File().Stamp;
        if (c.edit != nullptr) {
            Write_Data(c.edit);
            long long ticks = saved_ticks;
            if (c.time == NEW_TIME) ticks += 10 * TICKS_PER_SECOND;
            if (c.time == SAME_STAMP_OTHER_TIME) {
                // Another moment in the same even second pair as the save.
                const long long pair = saved_ticks - saved_ticks % (2 * TICKS_PER_SECOND);
                ticks = saved_ticks - pair >= TICKS_PER_SECOND ? pair + 1 : pair + TICKS_PER_SECOND;
            }
            ASSERT_NO_FATAL_FAILURE(Set_Write_Time(Data_Path(), ticks));
            if (c.time != NEW_TIME) {
                ASSERT_EQ(ledger_testing::Stamp_Of(Data_Path()), saved_stamp);
            }
        }
        // A reload reads only a file whose stamp moved; then the save.
        Ledger().Load();
        const bool read = c.time == NEW_TIME;
        Ledger().Deposit(player_, 10);
        Ledger().Save();
        const std::string balance = read ? "15" : "120";
        EXPECT_EQ(Data(), "Ann\tK1\t" + balance + "\r\n" + (read ? "" : "Bob\tK2\t50\r\n"));
        const std::vector<std::string> console = Console();
        if (read) {
            // Taken in at the reload, so the save replaced the bank's own
            // reading: nothing to keep. The accounts the edit dropped or
            // changed were kept at the reload.
            EXPECT_TRUE(Side_Files(dir_.Path(), "edited").empty());
            ASSERT_EQ(console.size(), 1u) << ::testing::PrintToString(console);
            EXPECT_TRUE(Has_Part(console[0], "changed outside the bank: the edit removes 1 of 2 "
                                             "accounts, 50 credits, and changes 1; they are "
                                             "kept in \""))
                << console[0];
            EXPECT_EQ(Side_Files(dir_.Path(), "replaced"),
                      std::vector<std::string>{"Ann\tK1\t110\r\nBob\tK2\t50\r\n"});
        } else if (c.kept) {
            EXPECT_EQ(Side_Files(dir_.Path(), "edited"), std::vector<std::string>{c.edit});
            ASSERT_EQ(console.size(), 1u) << ::testing::PrintToString(console);
            EXPECT_TRUE(Has_Part(console[0], "\"" + Data_Path() +
                                                 "\" was changed outside the bank since the bank "
                                                 "last read or wrote it; it is kept as \"" +
                                                 Data_Path() + ".edited-"))
                << console[0];
        } else {
            EXPECT_TRUE(Side_Files(dir_.Path(), "edited").empty());
            EXPECT_TRUE(console.empty()) << ::testing::PrintToString(console);
        }
        // The save's own file is known again: the next save keeps nothing.
        Ledger().Save();
        EXPECT_EQ(Side_Files(dir_.Path(), "edited").size(), c.kept && !read ? 1u : 0u);
        Close_Ledger();
    }
}

TEST_F(OutsideEditTest, ASaveOverAFileThatAppearedKeepsIt) {
    // No file at the start; one written from outside before the first save.
    cPlayer* player = Join(1, std::string("K1"), 1000.0f, "Ann");
    Ledger().Deposit(player, 10);
    Write_Data("Zed\tK9\t77\r\n");
    Set_Write_Time(Data_Path(), Ticks_Of(Version_Of(Data_Path()).Write_Time));
    Ledger().Save();
    EXPECT_EQ(Data(), "Ann\tK1\t10\r\n");
    EXPECT_EQ(Side_Files(dir_.Path(), "edited"), std::vector<std::string>{"Zed\tK9\t77\r\n"});
}

TEST_F(OutsideEditTest, AReloadKeepsTheChangesItReplaces) {
    const std::string before = "Ann\tK1\t100\r\nBob\tK2\t50\r\nCid\tK3\t70\r\nDee\tK4\t5\r\n";
    Write_Data(before);
    cPlayer* ann = Join(1, std::string("K1"), 1000.0f, "Ann");
    cPlayer* cid = Join(3, std::string("k3"), 1000.0f, "Cid");
    cPlayer* dee = Join(4, std::string("K4"), 1000.0f, "Dee");
    cPlayer* eve = Join(5, std::string("K5"), 1000.0f, "Eve");
    Ledger().Deposit(ann, 10);  // 110: the edit puts back 100
    Ledger().Deposit(cid, 20);  // 90: the edit says the same
    Ledger().Withdraw(dee, 5);  // 0: the edit drops it, as a save would
    Ledger().Deposit(eve, 30);  // new: the edit lacks it
    Console();
    // Bob's balance edited, Dee's line gone.
    const std::string edit = "Ann\tK1\t100\r\nBob\tK2\t999\r\nCid\tK3\t90\r\n";
    Write_Data(edit);
    Set_Write_Time(Data_Path(),
                   Ticks_Of(Version_Of(Data_Path()).Write_Time) + 10 * TICKS_PER_SECOND);
    Ledger().Load();
    EXPECT_EQ(Accounts(), (std::vector<std::string>{"Ann|K1|100", "Bob|K2|999", "Cid|K3|90"}));
    // Every account the edit drops or changes, as the bank held it; Dee,
    // empty, goes at a save anyway.
    EXPECT_EQ(Side_Files(dir_.Path(), "replaced"),
              std::vector<std::string>{"Ann\tK1\t110\r\nBob\tK2\t50\r\nEve\tK5\t30\r\n"});
    std::vector<std::string> console = Console();
    // The journal, which holds all four changes, is kept aside whole too.
    ASSERT_EQ(console.size(), 2u) << ::testing::PrintToString(console);
    EXPECT_TRUE(Has_Part(console[0], "took in \"" + Data_Path() +
                                         "\", changed outside the bank: the edit removes 1 of 5 "
                                         "accounts, 30 credits, and changes 2; they are kept "
                                         "in \"" +
                                         Data_Path() + ".replaced-"))
        << console[0];
    EXPECT_TRUE(Has_Part(console[1], "the journal's changes were not applied and it is kept as " +
                                         dir_.File(BANK_JOURNAL_FILE) + ".unapplied-"))
        << console[1];
    const std::vector<std::string> journals = Unapplied_Journals(dir_.Path());
    ASSERT_EQ(journals.size(), 1u);
    JournalReaderClass kept(reinterpret_cast<const unsigned char*>(journals[0].data()),
                            journals[0].size(),
                            JournalMarkClass::Of_Bytes(before.data(), before.size()));
    EXPECT_EQ(kept.Get_Outcome(), JOURNAL_REPLAY);
    EXPECT_EQ(kept.Get_Change_Count(), 4u);

    // Accounts saved since are kept too: not only changes since the last
    // save leave with an edit. The journal, started afresh by the save,
    // holds no change.
    Ledger().Deposit(ann, 1);
    Ledger().Save();
    Write_Data("Ann\tK1\t3\r\n");
    Set_Write_Time(Data_Path(),
                   Ticks_Of(Version_Of(Data_Path()).Write_Time) + 20 * TICKS_PER_SECOND);
    Console();
    Ledger().Load();
    EXPECT_EQ(Accounts(), std::vector<std::string>{"Ann|K1|3"});
    std::vector<std::string> replaced = Side_Files(dir_.Path(), "replaced");
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0], "Ann\tK1\t101\r\nBob\tK2\t999\r\nCid\tK3\t90\r\n");
    EXPECT_EQ(Unapplied_Journals(dir_.Path()).size(), 1u);
    console = Console();
    ASSERT_EQ(console.size(), 1u) << ::testing::PrintToString(console);
    EXPECT_TRUE(Has_Part(console[0], "the edit removes 2 of 3 accounts, 1089 credits, and "
                                     "changes 1; they are kept in \""))
        << console[0];
}

// A disk whose side files can be refused, to show that a copy that cannot
// be made costs nothing: the save or the load does not happen.
class SideRefusingDiskClass : public LedgerDiskClass {
public:
    StreamFileClass* New_File() override { return real.New_File(); }
    bool Flush(StreamFileClass& file) override { return real.Flush(file); }
    bool Replace_File(const char* replacement, const char* target) override {
        return real.Replace_File(replacement, target);
    }
    bool Get_Version(StreamFileClass& file, FileVersionClass* version) override {
        return real.Get_Version(file, version);
    }
    StreamFileClass* New_Side_File(const char* path, const char* kind,
                                   FileFailureClass* failure) override {
        if (!refuse) return real.New_Side_File(path, kind, failure);
        failure->Set(FILE_STEP_OPEN, ERROR_DISK_FULL, path);
        return nullptr;
    }
    bool Copy_To_Side_File(const char* source, const char* path, const char* kind,
                           StringClass* name, FileFailureClass* failure) override {
        if (!refuse) return real.Copy_To_Side_File(source, path, kind, name, failure);
        failure->Set(FILE_STEP_WRITE, ERROR_DISK_FULL, path);
        return false;
    }

    RealDiskClass real;
    bool refuse = true;
};

class SideFailureTest : public LedgerFixture {
protected:
    void SetUp() override {
        LedgerFixture::SetUp();
        held_file_ = std::make_unique<LedgerFileClass>(&disk_, testing_support::Host_Console_Report());
        held_accounts_ = std::make_unique<AccountListClass>();
        File().Path = Data_Path().c_str();
        Write_Data("Ann\tK1\t100\r\n");
        File().Load(List());
        ASSERT_EQ(List().Get_Account_Count(), 1);
        // A committed change: Ann 100 -> 160.
        bool found = false;
        int64_t balance = 0;
        ASSERT_EQ(List().Begin("K1", &found, &balance), BANK_STORE_DONE);
        ASSERT_TRUE(List().Write_Balance(160));
        ASSERT_EQ(List().Commit(), BANK_STORE_DONE);
        Write_Data("Ann\tK1\t7\r\n");
        Set_Write_Time(Data_Path(),
                       Ticks_Of(Version_Of(Data_Path()).Write_Time) + 10 * TICKS_PER_SECOND);
        edit_stamp_ = ledger_testing::Stamp_Of(Data_Path());
        Console();
    }
    void TearDown() override {
        // Gone before the fixture counts the host's blocks.
        held_file_.reset();
        held_accounts_.reset();
        LedgerFixture::TearDown();
    }

    LedgerFileClass& File() { return *held_file_; }
    AccountListClass& List() { return *held_accounts_; }
    std::string Balance() { return ledger_testing::Balance_Text(List().Get_Account(0)); }

    SideRefusingDiskClass disk_;
    std::unique_ptr<LedgerFileClass> held_file_;
    std::unique_ptr<AccountListClass> held_accounts_;
    unsigned int edit_stamp_ = 0;
};

TEST_F(SideFailureTest, AnEditThatCannotBeKeptIsNotReplaced) {
    const unsigned int stamp = File().Stamp;
    File().Save(List());
    EXPECT_EQ(Data(), "Ann\tK1\t7\r\n");
    EXPECT_FALSE(File_Exists(Data_Path() + ".tmp"));
    EXPECT_EQ(File().Stamp, stamp);
    EXPECT_EQ(Balance(), "160");
    std::vector<std::string> console = Console();
    ASSERT_EQ(console.size(), 1u) << ::testing::PrintToString(console);
    EXPECT_TRUE(Has_Part(console[0], "could not be kept aside (cannot write \"" + Data_Path() +
                                         "\": Windows error 112"))
        << console[0];
    EXPECT_TRUE(Has_Part(console[0], "it stays as it is, and the accounts in memory are not saved"))
        << console[0];

    disk_.refuse = false;
    File().Save(List());
    EXPECT_EQ(Data(), "Ann\tK1\t160\r\n");
    EXPECT_EQ(Side_Files(dir_.Path(), "edited"), std::vector<std::string>{"Ann\tK1\t7\r\n"});
}

TEST_F(SideFailureTest, ChangesThatCannotBeKeptAreNotReplaced) {
    const unsigned int stamp = File().Stamp;
    File().Load(List());
    EXPECT_EQ(Balance(), "160");
    EXPECT_EQ(File().Stamp, stamp);
    std::vector<std::string> console = Console();
    ASSERT_EQ(console.size(), 1u) << ::testing::PrintToString(console);
    EXPECT_TRUE(Has_Part(console[0], "did not take in \"" + Data_Path() + "\"")) << console[0];
    EXPECT_TRUE(Has_Part(console[0], "next save keeps the file as an edited copy")) << console[0];

    // The next load, with room for the copy, takes the edit in.
    disk_.refuse = false;
    File().Load(List());
    EXPECT_EQ(Balance(), "7");
    EXPECT_EQ(File().Stamp, edit_stamp_);
    EXPECT_EQ(Side_Files(dir_.Path(), "replaced"), std::vector<std::string>{"Ann\tK1\t160\r\n"});
}

}  // namespace

namespace {

// A file touched but not changed is taken in without a word: a name with
// white space ahead of it, which the load trims away, is no edit.
TEST_F(OutsideEditTest, AReloadOfTheBanksOwnBytesKeepsNothing) {
    Write_Data("Ann\tK1\t100\r\n");
    cPlayer* spaced = Join(1, std::string("K2"), 1000.0f, " \tSpaced");
    Ledger().Deposit(spaced, 10);
    Ledger().Save();
    const std::string saved = Data();
    Console();
    Write_Data(saved);
    Set_Write_Time(Data_Path(),
                   Ticks_Of(Version_Of(Data_Path()).Write_Time) + 10 * TICKS_PER_SECOND);
    Ledger().Load();
    EXPECT_EQ(Accounts(), (std::vector<std::string>{"Ann|K1|100", "Spaced|K2|10"}));
    EXPECT_TRUE(Side_Files(dir_.Path(), "replaced").empty());
    const std::vector<std::string> console = Console();
    for (const std::string& line : console) EXPECT_FALSE(Has_Part(line, "took in")) << line;
}

}  // namespace
