// The module's load and unload through the stand-in host.
#include <algorithm>

#include "ledger/bank_list.h"
#include "plugin/bank_system.h"
#include "tests/support/plugin_fixture.h"

namespace {

using testing_support::File_Exists;
using testing_support::Read_File;

// The trailing newline is part of the expected text, because the console lines are compared whole.
const char* const LOAD_BANNER = "Loading Bank System Plugin by Mirt version 0.9\n";
const char* const UNLOAD_BANNER = "Un-Loading Bank System Plugin by Mirt version 0.9\n";

// Counts lines equal to the given one as a whole, newline included; a line that merely contains
// the text does not count.
long Count(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

TEST_F(PluginTest, LoadAndUnloadPrintEachBannerOnce) {
    Load_Module();
    // Comparing the whole vector checks the order as well, and that the load printed nothing
    // beyond these two lines.
    EXPECT_EQ(host().Console_Text(), (std::vector<std::string>{LOAD_BANNER, IDENTITY_LINE}));
    Unload_Module();
    // The records are not cleared between load and unload, so the two load lines still stand in
    // front of the unload banner.
    EXPECT_EQ(host().Console_Text(),
              (std::vector<std::string>{LOAD_BANNER, IDENTITY_LINE, UNLOAD_BANNER}));
}

TEST_F(PluginTest, PluginInitHandsOutTheSameObjectEveryTime) {
    Load_Module();
    void* first = module->Plugin_Init();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(module->Plugin_Init(), first);
    // The two lines are those the load printed, so neither call of Plugin_Init added one.
    EXPECT_EQ(host().Console_Text().size(), 2u) << "Plugin_Init must not set anything up";
}

TEST_F(PluginTest, RegistersAtLoadAndTakesEverythingBackAtUnload) {
    // Taken before the load, so the comparison at the end covers what the module allocates while
    // loading as well as while unloading.
    const long blocks_before = host().Live_Allocations();
    Load_Module();
    EXPECT_EQ(host().Registered_Triggers(), std::vector<std::string>{"!bank"});
    // Sorted in a copy, since the order in which the module registers its event types is not under
    // test.
    std::vector<int> types = host().Registered_Event_Types();
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<int>{0, 12, 16}));
    const std::vector<std::string> load_calls = host().Calls();
    EXPECT_EQ(Count(load_calls, "register_chat_command !bank 1 0 6"), 1);
    // The counts are not symmetric: two add_settings calls are expected at load and three
    // remove_settings calls at unload, so neither can be derived from the other.
    EXPECT_EQ(Count(load_calls, "add_settings mirt_bank.ini"), 2);
    for (const char* type : {"16", "12", "0"}) {
        EXPECT_EQ(Count(load_calls, std::string("register_event ") + type + " 2147483647"), 1);
    }

    // Drops the load's calls, so that the counts below see the unload's calls alone.
    host().Clear_Records();
    Unload_Module();
    EXPECT_TRUE(host().Registered_Triggers().empty());
    EXPECT_TRUE(host().Registered_Event_Types().empty());
    const std::vector<std::string> unload_calls = host().Calls();
    EXPECT_EQ(Count(unload_calls, "remove_settings mirt_bank.ini"), 3);
    EXPECT_EQ(Count(unload_calls, "unregister_chat_command !bank"), 1);
    EXPECT_EQ(host().Live_Allocations(), blocks_before) << "plug-in objects leaked";
}

TEST_F(PluginTest, UnloadWritesTheDataFileEvenWhenNobodyBanked) {
    Load_Module();
    // Shows that the load did not create the file, so the one found below must come from the
    // unload.
    EXPECT_FALSE(File_Exists(Data_File()));
    Unload_Module();
    ASSERT_TRUE(File_Exists(Data_File()));
    EXPECT_EQ(Read_File(Data_File()), "");
}

TEST_F(PluginTest, AccountsSurviveUnloadAndLoadAgain) {
    host().Add_Player(1, std::string("00112233445566778899aabbccddeeff"), 1000, "Alice");
    Load_Module();
    Say(1, "!bank dp 400");
    Unload_Module();
    // One account makes one line: name, serial and balance parted by tabs and ended by CR LF. Of
    // Alice's 1000 credits, 400 went to the bank.
    EXPECT_EQ(Read_File(Data_File()), "Alice\t00112233445566778899aabbccddeeff\t400\r\n");

    host().Clear_Records();
    Load_Module();  // static construction runs again: a fresh global object
    EXPECT_EQ(host().Console_Text(), (std::vector<std::string>{LOAD_BANNER, IDENTITY_LINE}));
    // The 400 credits can only come from the file the first unload wrote, since nothing is
    // deposited after the second load.
    EXPECT_EQ(Say(1, "!bank info"),
              (std::vector<std::string>{USAGE_LINE, Limit_Line(3000),
                                        "Your account balance is: 400 credits"}));
}

TEST_F(PluginTest, WithoutLedgerTheBankSaysItIsNotAvailableAndTouchesNothing) {
    host().Add_Player(1, std::string("00112233445566778899aabbccddeeff"), 1000, "Alice");
    // Must be armed before Load_Module. If the module came to allocate anything ahead of the
    // ledger, that block would fail instead and the test would cover another case.
    host().Fail_Allocation(1);  // the ledger is the module's first allocation
    Load_Module();
    const std::vector<std::string>& console = host().Console_Text();
    // Counted rather than compared with the whole console, so other load lines do not matter here.
    EXPECT_EQ(Count(console,
                    "bankList incorrect loaded in Chat Command. Bank System might not work "
                    "properly\n"),
              1);
    EXPECT_EQ(
        Count(console, "bankList incorrect loaded in Event. Bank System might not work properly\n"),
        1);

    for (const char* line : {"!bank", "!bank dp 100", "!bank wd", "!bank info"}) {
        // Starts as true, so the false expected below must have been written by the call.
        bool result = true;
        EXPECT_EQ(Say(1, line, &result),
                  std::vector<std::string>{"The bank is not available right now."})
            << line;
        EXPECT_FALSE(result) << line;
    }
    // The balance is unchanged although "!bank dp 100" was among the commands.
    EXPECT_EQ(Credits(1), 1000.0f);
    // These are the three event types the module registers for; each handler has to cope with the
    // missing ledger.
    for (int type : {0, 12, 16}) host().Raise_Event(type);
    Unload_Module();
    // With a ledger, an unload writes the file even when it has no accounts; without one it must
    // not, or an existing file could be replaced by an empty one.
    EXPECT_FALSE(File_Exists(Data_File()));
}

// The bank's own settings are read once at load, before any event, and kept
// on the ledger; the limit still waits for the host's event.
TEST_F(PluginTest, LoadReadsTheBanksOwnSettingsOntoTheLedger) {
    // Mixes usable values with one bad one, "weekly". The database value holds equals signs and a
    // space of its own, so it must be taken whole from after the first equals sign.
    testing_support::Write_File(Settings_File(),
                                "[MirtBankSystem]\r\nMirtBankLimit=250\r\n"
                                "MirtBankStore=PostgreSQL\r\n"
                                "MirtBankDatabase=dbname=bank password=secret\r\n"
                                "MirtBankDatabaseTimeout=250\r\nMirtBankJournalSync=weekly\r\n");
    Load_Module();
    // A cast from void* is not checked, so the class compiled into this test must have the same
    // layout as the module's.
    auto* system = static_cast<BankSystemClass*>(module->Plugin_Init());
    ASSERT_NE(system->bankList, nullptr);
    const BankSettingsClass& settings = system->bankList->Settings;
    EXPECT_EQ(settings.Store, BANK_STORE_KIND_POSTGRESQL);
    EXPECT_STREQ(settings.Database, "dbname=bank password=secret");
    EXPECT_EQ(settings.Database_Timeout, 250);
    // The bad value falls back to the default while the good settings around it are kept.
    EXPECT_EQ(settings.Journal_Sync, BANK_JOURNAL_SYNC_DEFAULT);
    const std::vector<std::string>& console = host().Console_Text();
    // Stops the test before the indexing below. Three lines are the banner, the journal complaint
    // and the identity line; a fourth may be the store's message.
    ASSERT_GE(console.size(), 3u);
    EXPECT_LE(console.size(), 4u) << ::testing::PrintToString(console);
    EXPECT_EQ(console[0], LOAD_BANNER);
    EXPECT_EQ(console.back(), IDENTITY_LINE);
    EXPECT_EQ(console[1],
              "Bank System: MirtBankJournalSync = \"weekly\" in mirt_bank.ini cannot be used "
              "(never, always or a whole number of milliseconds above 0); the default always "
              "applies\n");
    // Where libpq cannot be loaded (a Windows server without libpq.dll), the
    // database store chosen says so; it connects at the first command.
    for (size_t i = 2; i + 1 < console.size(); ++i) {
        // Tests the start of the line, as the reason after it depends on the machine. With three
        // lines the loop does not run; with four it checks console[2].
        EXPECT_EQ(console[i].rfind("Mirt Bank: the database store is not available: ", 0), 0u)
            << console[i];
    }
    // The database setting holds a password, which must not reach the console in any message.
    for (const std::string& line : console) EXPECT_EQ(line.find("secret"), std::string::npos);
    // Still the default, although the file already says 250; raising event 0 is what brings the
    // new limit in.
    EXPECT_EQ(system->bankList->Limit, 3000.0f);
    host().Raise_Event(0);
    EXPECT_EQ(system->bankList->Limit, 250.0f);
}

TEST_F(PluginTest, LoadSaysWhenTheSettingsFileIsUtf16) {
    // The length is given because the text holds zero bytes: built from the pointer alone, the
    // string would end after three bytes. FF FE is the byte order mark of little-endian UTF-16,
    // followed by five two-byte characters, 12 bytes in all.
    testing_support::Write_File(Settings_File(), std::string("\xFF\xFE[\0M\0]\0\r\0\n\0", 12));
    Load_Module();
    ASSERT_EQ(host().Console_Text().size(), 3u);
    EXPECT_EQ(host().Console_Text()[2], IDENTITY_LINE);
    EXPECT_EQ(host().Console_Text()[1],
              "Bank System: the settings file " + Settings_File() +
                  " could not be read: it is saved as UTF-16 (save it as UTF-8 or ANSI); the "
                  "defaults apply\n");
}

}  // namespace
