// The host events the plug-in answers: 0 re-reads the limit, 12 reloads a
// changed data file and re-reads the limit, 16 saves.
#include <chrono>
#include <filesystem>

#include "tests/support/plugin_fixture.h"

namespace {

using testing_support::Read_File;
using testing_support::Write_File;

const char* const SERIAL = "0123456789abcdef0123456789abcdef";

class BankEventTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        host().Add_Player(1, std::string(SERIAL), 1000, "Alice");
    }
    std::string Shown_Limit() { return Say(1, "!bank info").at(1); }
    std::string Shown_Balance() {
        std::vector<std::string> pages = Say(1, "!bank info");
        return pages.size() == 3 ? pages[2] : "no account";
    }
    // Moves the data file's last-write time well away from the ledger's own
    // save, so a reload sees the change without waiting out the stamp's
    // two-second resolution.
    void Touch_Data_File(int hours) {
        namespace fs = std::filesystem;
        fs::last_write_time(Data_File(),
                            fs::last_write_time(Data_File()) + std::chrono::hours(hours));
    }
};

struct LimitCase {
    const char* ini;  // null: no settings file
    const char* shown;
};

class LimitFromSettingsTest : public BankEventTest,
                              public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitFromSettingsTest, EventZeroReadsTheLimit) {
    if (GetParam().ini) Write_File(Settings_File(), GetParam().ini);
    Load_Module();
    EXPECT_EQ(Shown_Limit(), Limit_Line(3000)) << "the limit is not read before an event";
    host().Raise_Event(0);
    EXPECT_EQ(Shown_Limit(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LimitFromSettingsTest,
    ::testing::Values(
        LimitCase{nullptr, "The current limit is: 3000 credits."},
        LimitCase{"[MirtBankSystem]\nOther=5\n", "The current limit is: 3000 credits."},
        LimitCase{"[MirtBankSystem]\r\nMirtBankLimit=250\r\n",
                  "The current limit is: 250 credits."},
        LimitCase{"; operators' comment\n[mirtbanksystem]\n mirtbanklimit = 75.4 \n",
                  "The current limit is: 75 credits."},
        LimitCase{"[Elsewhere]\nMirtBankLimit=250\n", "The current limit is: 3000 credits."},
        // Not finite: the limit stays as it was.
        LimitCase{"[MirtBankSystem]\nMirtBankLimit=inf\n", "The current limit is: 3000 credits."},
        LimitCase{"[MirtBankSystem]\nMirtBankLimit=nan\n", "The current limit is: 3000 credits."}));

TEST_F(BankEventTest, ALimitGoesBackToTheDefaultWhenTheKeyGoes) {
    Write_File(Settings_File(), "[MirtBankSystem]\nMirtBankLimit=250\n");
    Load_Module();
    host().Raise_Event(0);
    ASSERT_EQ(Shown_Limit(), Limit_Line(250));
    Write_File(Settings_File(), "[MirtBankSystem]\n");
    host().Raise_Event(0);
    EXPECT_EQ(Shown_Limit(), Limit_Line(3000));
}

TEST_F(BankEventTest, ANonFiniteLimitKeepsTheLimitBefore) {
    Write_File(Settings_File(), "[MirtBankSystem]\nMirtBankLimit=250\n");
    Load_Module();
    host().Raise_Event(0);
    Write_File(Settings_File(), "[MirtBankSystem]\nMirtBankLimit=-inf\n");
    host().Raise_Event(0);
    EXPECT_EQ(Shown_Limit(), Limit_Line(250));
}

TEST_F(BankEventTest, SaveThenReloadChangesNothing) {
    Load_Module();
    Say(1, "!bank dp 500");
    host().Raise_Event(16);
    EXPECT_EQ(Read_File(Data_File()), std::string("Alice\t") + SERIAL + "\t500\r\n");
    Say(1, "!bank dp 100");  // memory now ahead of the file
    host().Raise_Event(12);
    EXPECT_EQ(Shown_Balance(), "Your account balance is: 600 credits");
}

TEST_F(BankEventTest, OutsideEditThenReloadReplacesAccountsAndRereadsTheLimit) {
    // The host reads the settings file when it is added; event 12 takes the
    // limit from what it read.
    Write_File(Settings_File(), "[MirtBankSystem]\nMirtBankLimit=250\n");
    Load_Module();
    Say(1, "!bank dp 500");
    host().Raise_Event(16);
    Write_File(Data_File(), std::string("Alice\t") + SERIAL + "\t42\r\n");
    Touch_Data_File(1);
    ASSERT_EQ(Shown_Limit(), Limit_Line(3000));
    host().Raise_Event(12);
    EXPECT_EQ(Shown_Balance(), "Your account balance is: 42 credits");
    EXPECT_EQ(Shown_Limit(), Limit_Line(250));
}

// The edit's order gone wrong: event 16 before event 12 writes memory over
// the edit, which stays beside the new file, said on the console.
TEST_F(BankEventTest, OutsideEditThenSaveKeepsTheEditBesideTheNewFile) {
    namespace fs = std::filesystem;
    Load_Module();
    Say(1, "!bank dp 500");
    host().Raise_Event(16);
    const std::string edit = std::string("Alice\t") + SERIAL + "\t42\r\nBob\tB0B\t9\r\n";
    Write_File(Data_File(), edit);
    Touch_Data_File(1);
    host().Clear_Records();
    host().Raise_Event(16);
    EXPECT_EQ(Read_File(Data_File()), std::string("Alice\t") + SERIAL + "\t500\r\n");
    std::vector<std::string> kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("mirt_bank.tsv.", 0) == 0) kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
    // "mirt_bank.tsv.edited-YYYYMMDD-HHMMSS"
    EXPECT_EQ(kept[0].rfind("mirt_bank.tsv.edited-", 0), 0u) << kept[0];
    EXPECT_EQ(kept[0].size(), std::string("mirt_bank.tsv.edited-20240229-134530").size());
    EXPECT_EQ(Read_File(dir.File(kept[0])), edit);
    const std::vector<std::string> console = host().Console_Text();
    ASSERT_EQ(console.size(), 1u) << ::testing::PrintToString(console);
    EXPECT_NE(console[0].find(dir.File(kept[0])), std::string::npos) << console[0];
    // Memory goes on as it was; the next event 12 reads nothing new.
    host().Raise_Event(12);
    EXPECT_EQ(Shown_Balance(), "Your account balance is: 500 credits");
}

TEST_F(BankEventTest, OnlyTypesZeroTwelveAndSixteenDoAnything) {
    Write_File(Settings_File(), "[MirtBankSystem]\nMirtBankLimit=250\n");
    Load_Module();
    Say(1, "!bank dp 500");
    for (int type = 1; type < 19; ++type) {
        if (type != 12 && type != 16) host().Raise_Event(type);
    }
    EXPECT_FALSE(testing_support::File_Exists(Data_File())) << "nothing saved";
    EXPECT_EQ(Shown_Limit(), Limit_Line(3000)) << "limit not read";
    host().Raise_Event(16);
    EXPECT_TRUE(testing_support::File_Exists(Data_File()));
}

}  // namespace
