// The sample mirt_bank.ini in docs/: it names every setting the bank reads,
// and as shipped (or with every commented setting taken in) it reads without
// a word and changes no default.
#include <gtest/gtest.h>

#include <string>

#include "host/settings.h"
#include "ledger/bank_names.h"
#include "ledger/bank_settings.h"
#include "server/stand_in_host.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

standin::Host& Host() { return standin::Host::Get(); }

const std::string Sample() { return Read_File(SAMPLE_SETTINGS_PATH); }

// The sample with every commented-out "Key=value" line taken in.
std::string Uncommented(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The newline stays with its line, so joining the lines again gives the same text; a last
        // line without one runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        at = end;
        // A comment line loses its semicolon only if it starts with ";MirtBank" and holds an "=",
        // so ";MirtBankLimit=5" becomes "MirtBankLimit=5" while prose stays a comment.
        if (line.compare(0, 9, ";MirtBank") == 0 && line.find('=') != std::string::npos) {
            line.erase(0, 1);
        }
        out += line;
    }
    return out;
}

// Reads text twice, through BankSettingsClass and through the host's settings manager, and
// compares the results with a default-constructed object. The database has no default to compare,
// so database_given says whether it must be filled or empty.
void Expect_Defaults(const std::string& text, bool database_given, const char* what) {
    TempDir dir;
    Write_File(dir.File(BANK_SETTINGS_FILE), text);
    // The host is shared by both calls, so it is reset before the read: the check below needs
    // console text from this read alone.
    Host().Reset();
    Host().Set_Data_Directory(dir.Path());
    BankSettingsClass settings;
    settings.Read_File((dir.Path() + "/").c_str(), testing_support::Host_Console_Report());
    EXPECT_TRUE(Host().Console_Text().empty())
        << what << ": " << (Host().Console_Text().empty() ? "" : Host().Console_Text()[0]);
    const BankSettingsClass defaults;
    EXPECT_EQ(settings.Store, defaults.Store) << what;
    EXPECT_EQ(settings.Database_Timeout, defaults.Database_Timeout) << what;
    EXPECT_EQ(settings.Journal_Sync, defaults.Journal_Sync) << what;
    EXPECT_EQ(settings.History, defaults.History) << what;
    EXPECT_EQ(settings.Database.Is_Empty(), !database_given) << what;
    // The limit, as the host reads it for the bank.
    QorSettingsManager::Add_Settings(BANK_SETTINGS_FILE);
    QorSettingsClass* host_settings = QorSettingsManager::Get_Settings(0);
    ASSERT_NE(host_settings, nullptr);
    // The -1 marks a missing key, so a sample with the limit only in a commented line would give
    // -1 here and not the bank's default.
    EXPECT_EQ(host_settings->Get_Float(BANK_SETTINGS_SECTION, "MirtBankLimit", -1.0f),
              BANK_DEFAULT_LIMIT)
        << what;
    // Index 0 above must be this call's file, so the entry is not left for the next call, which
    // writes its own.
    QorSettingsManager::Remove_Settings(BANK_SETTINGS_FILE);
}

TEST(SampleSettingsTest, NamesEverySettingTheBankReads) {
    const std::string text = Sample();
    ASSERT_FALSE(text.empty()) << SAMPLE_SETTINGS_PATH;
    EXPECT_NE(text.find(std::string("[") + BANK_SETTINGS_SECTION + "]"), std::string::npos);
    for (const char* key : {"MirtBankLimit", BANK_SETTINGS_STORE_KEY, BANK_SETTINGS_DATABASE_KEY,
                            BANK_SETTINGS_ADMIN_DATABASE_KEY,
                            BANK_SETTINGS_DATABASE_TIMEOUT_KEY, BANK_SETTINGS_JOURNAL_SYNC_KEY,
                            BANK_SETTINGS_HISTORY_KEY}) {
        // The leading newline and the closing "=" pin the whole key to the start of a line, so a
        // longer key or a mention in prose does not count.
        const std::string given = std::string("\n") + key + "=";
        const std::string commented = std::string("\n;") + key + "=";
        EXPECT_TRUE(text.find(given) != std::string::npos ||
                    text.find(commented) != std::string::npos)
            << key;
    }
}

TEST(SampleSettingsTest, ReadsWithoutAWordAndKeepsEveryDefault) {
    Expect_Defaults(Sample(), false, "as shipped");
    Expect_Defaults(Uncommented(Sample()), true, "every setting taken in");
}

}  // namespace
