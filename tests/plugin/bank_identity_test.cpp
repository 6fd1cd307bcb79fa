// The data directory's identity through the real module: made at the first
// start, kept across restarts and moves, never made over a journal that
// names one, a bad identity file leaving the bank unavailable; and the
// journal judged by it (one copied in from another directory kept aside,
// one of the earlier format replayed).
#include <gmock/gmock.h>

#include <filesystem>

#include "journal/journal_reader.h"
#include "tests/support/journal_bytes.h"
#include "tests/support/plugin_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::File_Exists;
using testing_support::JournalBytes;
using testing_support::Read_File;
using testing_support::Write_File;
using ::testing::HasSubstr;

const char* const LOAD_BANNER = "Loading Bank System Plugin by Mirt version 0.9\n";
const char* const NOT_AVAILABLE = "The bank is not available right now.";
const std::string KEY = "00112233445566778899aabbccddeeff";
const std::string DATA = "Ann\t" + KEY + "\t100\r\n";

// TEST_IDENTITY's bytes, and another directory's.
const unsigned char OURS[16] = {0x5e, 0xed, 0xc0, 0xde, 0x00, 0x11, 0x22, 0x33,
                                0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb};
const unsigned char THEIRS[16] = {0xfe, 0xed, 0xfa, 0xce, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

class BankIdentityTest : public PluginTest {
protected:
    std::string Identity_File() const { return dir.File(BANK_IDENTITY_FILE); }
    std::string Journal_File() const { return dir.File(BANK_JOURNAL_FILE); }
    JournalMarkClass Data_Mark() const { return JournalMarkClass::Of_Bytes(DATA.data(), DATA.size()); }
    std::vector<std::string> Info() { return Say(1, "!bank info"); }
    std::string Console_Text() const {
        std::string all;
        for (const std::string& line : host().Console_Text()) all += line;
        return all;
    }
    std::vector<std::string> Side_Files(const std::string& kind) const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("mirt_bank.journal." + kind + "-", 0) == 0) names.push_back(name);
        }
        return names;
    }
};

TEST_F(BankIdentityTest, MadeAtTheFirstStartKeptAcrossRestartsAndMoves) {
    fs::remove(Identity_File());
    host().Add_Player(1, KEY, 1000, "Ann");
    Load_Module();
    ASSERT_TRUE(File_Exists(Identity_File()));
    const std::string made = Read_File(Identity_File());
    ASSERT_EQ(made.size(), 33u);
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), 32u);
    const std::string line = "Bank System: data directory identity " + made.substr(0, 8) + "\n";
    EXPECT_EQ(host().Console_Text(),
              (std::vector<std::string>{LOAD_BANNER,
                                        "Bank System: the data directory had no identity; made " +
                                            made.substr(0, 8) + " and kept it in \"" +
                                            Identity_File() + "\"\n",
                                        line}));
    Say(1, "!bank dp 100");
    Unload_Module();

    host().Clear_Records();
    Load_Module();
    EXPECT_EQ(host().Console_Text(), (std::vector<std::string>{LOAD_BANNER, line}));
    Unload_Module();
    EXPECT_EQ(Read_File(Identity_File()), made);

    // Moved to another path: the identity goes with it.
    testing_support::TempDir moved;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), fs::path(moved.Path()) / entry.path().filename());
        }
    }
    host().Set_Data_Directory(moved.Path());
    host().Clear_Records();
    Load_Module();
    EXPECT_EQ(host().Console_Text(), (std::vector<std::string>{LOAD_BANNER, line}));
    EXPECT_EQ(Info().back(), "Your account balance is: 100 credits");
    Unload_Module();
    EXPECT_EQ(Read_File(moved.File(BANK_IDENTITY_FILE)), made);
}

// A journal written under an identity, without the identity file: the
// identity was lost, and a new one would disown the journal.
TEST_F(BankIdentityTest, NoneIsMadeOverAJournalThatNamesOne) {
    fs::remove(Identity_File());
    Write_File(Data_File(), DATA);
    const std::string journal =
        JournalBytes().Header(Data_Mark(), 1, OURS).Change(KEY, "Ann", 150).bytes;
    Write_File(Journal_File(), journal);
    host().Add_Player(1, KEY, 1000, "Ann");
    Load_Module();
    EXPECT_THAT(Console_Text(), HasSubstr("no new identity is made over a lost one"));
    EXPECT_THAT(Console_Text(), HasSubstr("the bank is not available"));
    EXPECT_EQ(Say(1, "!bank dp 10"), std::vector<std::string>{NOT_AVAILABLE});
    host().Raise_Event(16);
    host().Raise_Event(12);
    Unload_Module();
    EXPECT_FALSE(File_Exists(Identity_File()));
    EXPECT_EQ(Read_File(Data_File()), DATA);
    EXPECT_EQ(Read_File(Journal_File()), journal);

    // Its own identity back: the journal is the directory's and replays.
    testing_support::Give_Identity(dir.Path());
    host().Clear_Records();
    Load_Module();
    EXPECT_EQ(Info().back(), "Your account balance is: 150 credits");
}

TEST_F(BankIdentityTest, AnIdentityFileThatCannotBeUsedLeavesTheBankUnavailable) {
    struct Case {
        const char* name;
        std::string bytes;  // "" : a folder in its place
        const char* said;
    };
    const std::vector<Case> cases = {
        {"not hex", "hello\n", "is not one identity line"},
        {"all zeros", std::string(32, '0') + "\n", "is not one identity line"},
        {"31 digits", std::string(31, 'a') + "\n", "is not one identity line"},
        {"no line end", std::string(32, 'a'), "is not one identity line"},
        {"two lines", std::string(32, 'a') + "\n" + std::string(32, 'b') + "\n",
         "is not one identity line"},
        {"a folder", "", "cannot read the data directory's identity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Identity_File());
        if (c.bytes.empty()) {
            fs::create_directory(Identity_File());
        } else {
            Write_File(Identity_File(), c.bytes);
        }
        Write_File(Data_File(), DATA);
        host().Reset();
        host().Set_Data_Directory(dir.Path());
        host().Add_Player(1, KEY, 1000, "Ann");
        Load_Module();
        EXPECT_THAT(Console_Text(), HasSubstr(c.said));
        EXPECT_THAT(Console_Text(), HasSubstr("; the bank is not available\n"));
        EXPECT_EQ(Say(1, "!bank wd 50"), std::vector<std::string>{NOT_AVAILABLE});
        EXPECT_EQ(Credits(1), 1000.0f);
        host().Raise_Event(16);
        Unload_Module();
        EXPECT_EQ(Read_File(Data_File()), DATA);
        if (!c.bytes.empty()) {
            EXPECT_EQ(Read_File(Identity_File()), c.bytes);
        }
        EXPECT_FALSE(File_Exists(Journal_File()));
    }
}

// Two directories started from byte-identical data files: the journal of
// one copied into the other follows that very data file, but is the other
// directory's, so it is kept aside and none of it applied.
TEST_F(BankIdentityTest, AJournalCopiedInFromAnotherDirectoryIsKeptAsideUnapplied) {
    Write_File(Data_File(), DATA);
    const std::string theirs =
        JournalBytes().Header(Data_Mark(), 1, THEIRS).Change(KEY, "Ann", 900).bytes;
    Write_File(Journal_File(), theirs);
    host().Add_Player(1, KEY, 1000, "Ann");
    Load_Module();
    const std::string said = Console_Text();
    EXPECT_THAT(said, HasSubstr("Bank System: the journal was written in another data "
                                "directory (identity feedface; this one is 5eedc0de), so it "
                                "does not belong here: its changes were not applied and it is "
                                "kept as " +
                                dir.File("mirt_bank.journal.foreign-")));
    EXPECT_EQ(said.find("changed outside the bank"), std::string::npos) << said;
    EXPECT_EQ(Info().back(), "Your account balance is: 100 credits");
    const std::vector<std::string> kept = Side_Files("foreign");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(Read_File(dir.File(kept[0])), theirs);
    host().Raise_Event(16);
    Unload_Module();
    EXPECT_EQ(Read_File(Data_File()), DATA);
    // The journal started afresh is this directory's.
    const std::string now = Read_File(Journal_File());
    JournalReaderClass reader(reinterpret_cast<const unsigned char*>(now.data()), now.size(),
                              Data_Mark(), OURS);
    EXPECT_EQ(reader.Get_Outcome(), JOURNAL_REPLAY);
    EXPECT_EQ(reader.Get_Change_Count(), 0u);
}

// A journal of another directory with nothing after its last save holds no
// change this one lacks: started afresh, with a line, nothing kept aside.
TEST_F(BankIdentityTest, AForeignJournalWithNothingUnsavedIsStartedAfresh) {
    Write_File(Data_File(), DATA);
    Write_File(Journal_File(),
               JournalBytes().Header(JournalMarkClass(), 1, THEIRS).Change(KEY, "Ann", 100)
                   .Save(Data_Mark()).bytes);
    host().Add_Player(1, KEY, 1000, "Ann");
    Load_Module();
    EXPECT_THAT(Console_Text(), HasSubstr("holds no change after its last save; it is started "
                                          "afresh for this one"));
    EXPECT_TRUE(Side_Files("foreign").empty());
    EXPECT_EQ(Info().back(), "Your account balance is: 100 credits");
    Unload_Module();

    // Damage behind its last save may hide changes: then it is kept.
    JournalBytes damaged;
    damaged.Header(JournalMarkClass(), 1, THEIRS).Save(Data_Mark()).Change(KEY, "Ann", 300)
        .Change(KEY, "Ann", 400);
    damaged.bytes[damaged.starts[2] + 10] ^= 0x40;
    Write_File(Journal_File(), damaged.bytes);
    host().Clear_Records();
    Load_Module();
    EXPECT_THAT(Console_Text(), HasSubstr("so it does not belong here"));
    ASSERT_EQ(Side_Files("foreign").size(), 1u);
    EXPECT_EQ(Read_File(dir.File(Side_Files("foreign")[0])), damaged.bytes);
    EXPECT_EQ(Info().back(), "Your account balance is: 100 credits");
}

// A journal an earlier build left when it was killed (version 1, no
// identity) replays, and the first save writes the current format.
TEST_F(BankIdentityTest, AnEarlierBuildsJournalReplaysAndTheSaveWritesTheNewFormat) {
    Write_File(Data_File(), DATA);
    Write_File(Journal_File(), JournalBytes().Header_Version_1(Data_Mark()).Change(KEY, "Ann", 150)
                                   .Change("KEY2", "Bob", 20).bytes);
    host().Add_Player(1, KEY, 1000, "Ann");
    Load_Module();
    EXPECT_THAT(Console_Text(), HasSubstr("Bank System: replayed 2 changes from the journal\n"));
    EXPECT_EQ(Info().back(), "Your account balance is: 150 credits");
    host().Raise_Event(16);
    EXPECT_EQ(Read_File(Data_File()), "Ann\t" + KEY + "\t150\r\nBob\tKEY2\t20\r\n");
    const std::string now = Read_File(Journal_File());
    const std::string saved = Read_File(Data_File());
    JournalReaderClass reader(reinterpret_cast<const unsigned char*>(now.data()), now.size(),
                              JournalMarkClass::Of_Bytes(saved.data(), saved.size()), OURS);
    EXPECT_EQ(reader.Get_Header_Version(), JOURNAL_FORMAT_VERSION);
    unsigned char named[16];
    ASSERT_TRUE(reader.Get_Header_Identity(named));
    EXPECT_EQ(0, memcmp(named, OURS, sizeof named));
}

}  // namespace
