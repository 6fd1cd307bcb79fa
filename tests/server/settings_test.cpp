// Settings files as the host reads them for the plug-in: INI text, one object
// per file name counted by its adds, re-read at event 0.
#include "host/settings.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/event.h"
#include "server/stand_in_host.h"
#include "tests/support/test_support.h"

namespace {

using standin::Host;
using testing_support::TempDir;
using testing_support::Write_File;

// Writes settings files into a temporary folder, which SetUp makes the Host's data directory, and
// reads them back through QorSettingsManager. A file becomes an object with Add_Settings, is
// reached by its position with Get_Settings, and gives its values through Get_Float, which falls
// back to the caller's default. The manager's objects and the Host outlive a single call, so cases
// either remove what they added or leave it to the Reset in TearDown.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Host::Get().Reset();
        Host::Get().Set_Data_Directory(dir_.Path());
    }
    // Runs before the fixture's members are destroyed, so the Host is reset while the folder still
    // exists.
    void TearDown() override { Host::Get().Reset(); }

    // The limit as the plug-in reads it after adding a file with that text.
    float Limit_From(const std::string& text) {
        // The file has to be written first, because Add_Settings is what reads it.
        // BANK_SETTINGS_FILE and the literal below must name the same file, or the rows that
        // expect 250 would get the default.
        Write_File(dir_.File(BANK_SETTINGS_FILE), text);
        QorSettingsManager::Add_Settings("mirt_bank.ini");
        QorSettingsClass* settings = QorSettingsManager::Get_Settings(0);
        // -1 stands for a missing object. No row expects it, so a failed add cannot pass for the
        // default of 3000.
        const float limit = settings == nullptr
                                ? -1.0f
                                : settings->Get_Float("MirtBankSystem", "MirtBankLimit", 3000.0f);
        // Takes the count back to zero so that the next call starts with a new object at index 0.
        // Left in place, the next add of this name would only raise the count of the old one.
        QorSettingsManager::Remove_Settings("mirt_bank.ini");
        return limit;
    }

    TempDir dir_;
};

TEST_F(SettingsTest, IniTextAsOperatorsWriteIt) {
    struct Case {
        const char* name;
        std::string text;
        float limit;
    };
    // A limit of 3000 means that the key was not found or its value was refused, since that is the
    // default Limit_From passes. The number must fill the whole value: "250abc" and "250 ; max"
    // give 3000, not 250. In the reopened section the later assignment wins over the 1, and the 2
    // under [X] does not count.
    const Case cases[] = {
        {"plain", "[MirtBankSystem]\nMirtBankLimit=250\n", 250},
        {"crlf", "[MirtBankSystem]\r\nMirtBankLimit=250\r\n", 250},
        {"no last line end", "[MirtBankSystem]\nMirtBankLimit=250", 250},
        {"white space", "  [ MirtBankSystem ]\t\n\t MirtBankLimit \t=  250  \n", 250},
        {"case", "[mirtbanksystem]\nMIRTBANKLIMIT=250\n", 250},
        {"comments",
         "; MirtBankLimit=1\n# x\n[MirtBankSystem]\n;MirtBankLimit=5\n#MirtBankLimit=6\n"
         "MirtBankLimit=250\n",
         250},
        {"other keys", "[MirtBankSystem]\nOther=7\nMirtBankLimit=250\nMore=8\n", 250},
        {"byte order mark", "\xEF\xBB\xBF[MirtBankSystem]\nMirtBankLimit=250\n", 250},
        {"section reopened",
         "[MirtBankSystem]\nMirtBankLimit=1\n[X]\nMirtBankLimit=2\n"
         "[MirtBankSystem]\nMirtBankLimit=250\n",
         250},
        {"negative and fraction", "[MirtBankSystem]\nMirtBankLimit=-12.5\n", -12.5f},
        {"exponent", "[MirtBankSystem]\nMirtBankLimit=1e3\n", 1000},
        {"other section", "[Other]\nMirtBankLimit=250\n", 3000},
        {"ahead of any section", "MirtBankLimit=250\n[MirtBankSystem]\n", 3000},
        {"trailing junk", "[MirtBankSystem]\nMirtBankLimit=250abc\n", 3000},
        {"inline comment", "[MirtBankSystem]\nMirtBankLimit=250 ; max\n", 3000},
        {"empty value", "[MirtBankSystem]\nMirtBankLimit=\n", 3000},
        {"words", "[MirtBankSystem]\nMirtBankLimit=lots\n", 3000},
        {"empty file", "", 3000},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Limit_From(c.text), c.limit) << c.name;
    }
    // Infinity and NaN come through as they are, with no range check on the way. NaN cannot be a
    // row of the table because it compares unequal even to itself.
    EXPECT_TRUE(isinf(Limit_From("[MirtBankSystem]\nMirtBankLimit=inf\n")));
    EXPECT_TRUE(isnan(Limit_From("[MirtBankSystem]\nMirtBankLimit=nan\n")));
}

TEST_F(SettingsTest, MalformedLinesAreSkippedWithAWarningNamingFileAndLine) {
    // The warnings are written while Limit_From adds the file, so the capture has to surround that
    // call.
    testing::internal::CaptureStderr();
    const float limit =
        Limit_From("[MirtBankSystem]\ngarbage line\n=5\n[Broken\nMirtBankLimit=250\n");
    const std::string warnings = testing::internal::GetCapturedStderr();
    // The broken header does not open a section: the key stays in the last good one.
    EXPECT_FLOAT_EQ(limit, 250);
    for (const char* line : {"mirt_bank.ini:2:", "mirt_bank.ini:3:", "mirt_bank.ini:4:"}) {
        EXPECT_NE(warnings.find(line), std::string::npos) << line << " in " << warnings;
    }
    EXPECT_EQ(warnings.find("mirt_bank.ini:5:"), std::string::npos) << warnings;
}

// Notepad's "Unicode" files, in both byte orders: never read as 8-bit text
// in silence.
TEST_F(SettingsTest, Utf16FileIsRefusedWithAWarning) {
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 2 bytes of byte order mark and 8 characters of 2 bytes make 18. The digit 1 is written \x31
    // since a 1 straight after \0 would be read as part of that octal escape.
    const std::string utf16le("\xFF\xFE[\0M\0]\0\n\0M\0=\0\x31\0\n\0", 18);
    const std::string utf16be("\xFE\xFF\0[\0M\0]\0\n\0M\0=\0\x31\0\n", 18);
    for (const std::string& text : {utf16le, utf16be}) {
        testing::internal::CaptureStderr();
        Write_File(dir_.File(BANK_SETTINGS_FILE), text);
        QorSettingsManager::Add_Settings("mirt_bank.ini");
        const std::string warnings = testing::internal::GetCapturedStderr();
        ASSERT_EQ(QorSettingsManager::Get_Settings_Count(), 1);
        // The text sets M to 1 in section M, so getting 7 shows that nothing was decoded. The
        // object exists all the same.
        EXPECT_FLOAT_EQ(QorSettingsManager::Get_Settings(0)->Get_Float("M", "M", 7.0f), 7.0f);
        EXPECT_NE(warnings.find("mirt_bank.ini: saved as UTF-16; the settings file could not be "
                                "read"),
                  std::string::npos)
            << warnings;
        QorSettingsManager::Remove_Settings("mirt_bank.ini");
    }
}

TEST_F(SettingsTest, MissingOrUnreadableFileGivesDefaults) {
    QorSettingsManager::Add_Settings("absent.ini");
    // A missing file still gets an object, so callers can ask it for values and receive their
    // defaults.
    ASSERT_EQ(QorSettingsManager::Get_Settings_Count(), 1);
    EXPECT_FLOAT_EQ(
        QorSettingsManager::Get_Settings(0)->Get_Float("MirtBankSystem", "MirtBankLimit", 3000.0f),
        3000.0f);
    // A directory has the name but no text to read, which is a different failure from a missing
    // file.
    ASSERT_TRUE(std::filesystem::create_directory(dir_.File("folder.ini")));
    QorSettingsManager::Add_Settings("folder.ini");
    ASSERT_EQ(QorSettingsManager::Get_Settings_Count(), 2);
    EXPECT_FLOAT_EQ(QorSettingsManager::Get_Settings(1)->Get_Float("a", "b", 7.0f), 7.0f);
    // Null section and key names also lead to the default on this object.
    EXPECT_FLOAT_EQ(QorSettingsManager::Get_Settings(1)->Get_Float(nullptr, nullptr, 7.0f), 7.0f);
}

TEST_F(SettingsTest, OneObjectPerFileCountedByItsAdds) {
    QorSettingsManager::Add_Settings("a.ini");
    QorSettingsManager::Add_Settings("b.ini");
    QorSettingsManager::Add_Settings("a.ini");
    // The second add of a.ini raised its count to two instead of making a third object; positions
    // follow the first add of each name.
    ASSERT_EQ(QorSettingsManager::Get_Settings_Count(), 2);
    EXPECT_STREQ(QorSettingsManager::Get_Settings(0)->Get_File_Name(), "a.ini");
    EXPECT_STREQ(QorSettingsManager::Get_Settings(1)->Get_File_Name(), "b.ini");
    EXPECT_EQ(QorSettingsManager::Get_Settings(2), nullptr);
    EXPECT_EQ(QorSettingsManager::Get_Settings(-1), nullptr);

    QorSettingsManager::Remove_Settings("never.ini");  // harmless
    QorSettingsManager::Remove_Settings("a.ini");      // one add left
    ASSERT_EQ(QorSettingsManager::Get_Settings_Count(), 2);
    QorSettingsManager::Remove_Settings("a.ini");
    ASSERT_EQ(QorSettingsManager::Get_Settings_Count(), 1);
    EXPECT_STREQ(QorSettingsManager::Get_Settings(0)->Get_File_Name(), "b.ini");
    QorSettingsManager::Remove_Settings("a.ini");  // more often than added: harmless
    // Had the surplus removal left a count of minus one, this add would only reach zero and the
    // object would be missing.
    QorSettingsManager::Add_Settings("a.ini");     // back, behind b
    ASSERT_EQ(QorSettingsManager::Get_Settings_Count(), 2);
    EXPECT_STREQ(QorSettingsManager::Get_Settings(1)->Get_File_Name(), "a.ini");
    QorSettingsManager::Remove_Settings("a.ini");
    EXPECT_EQ(QorSettingsManager::Get_Settings_Count(), 1);

    // The Host records each call in order, including the repeated adds and the removals that had
    // no effect.
    EXPECT_EQ(Host::Get().Calls(),
              (std::vector<std::string>{
                  "add_settings a.ini", "add_settings b.ini", "add_settings a.ini",
                  "remove_settings never.ini", "remove_settings a.ini", "remove_settings a.ini",
                  "remove_settings a.ini", "add_settings a.ini", "remove_settings a.ini"}));
}

// Reads the limit when told the settings were loaded, as the plug-in does.
class LimitReader : public QorEventClass {
public:
    // Reads during the event itself, so seen holds the values that handlers meet, not those found
    // later. Index 0 must exist by then, so a file has to be added before event 0 is raised.
    void Settings_Loaded_Event() override {
        seen.push_back(QorSettingsManager::Get_Settings(0)->Get_Float("MirtBankSystem",
                                                                      "MirtBankLimit", 3000));
    }
    std::vector<float> seen;
};

TEST_F(SettingsTest, EventZeroReadsEveryAddedFileAgainBeforeTheHandlers) {
    Write_File(dir_.File(BANK_SETTINGS_FILE), "[MirtBankSystem]\nMirtBankLimit=250\n");
    QorSettingsManager::Add_Settings("mirt_bank.ini");
    LimitReader reader;
    reader.Register_Event(0, 2147483647);
    // Registered for event 12 as well, yet seen gains a value from event 0 alone.
    reader.Register_Event(12, 2147483647);
    Write_File(dir_.File(BANK_SETTINGS_FILE), "[MirtBankSystem]\r\nMirtBankLimit=500\r\n");
    QorSettingsClass* settings = QorSettingsManager::Get_Settings(0);
    // The file already says 500, but the object keeps the 250 it read when it was added.
    EXPECT_FLOAT_EQ(settings->Get_Float("MirtBankSystem", "MirtBankLimit", 3000), 250);
    Host::Get().Raise_Event(12);  // no re-read on other events
    EXPECT_FLOAT_EQ(settings->Get_Float("MirtBankSystem", "MirtBankLimit", 3000), 250);
    Host::Get().Raise_Event(0);
    EXPECT_EQ(reader.seen, std::vector<float>{500});
    EXPECT_EQ(QorSettingsManager::Get_Settings(0), settings);  // same object, new keys

    // With the file gone, the next read drops the old keys: the handler gets its default of 3000,
    // not the earlier 500.
    remove(dir_.File(BANK_SETTINGS_FILE).c_str());
    Host::Get().Raise_Event(0);
    EXPECT_EQ(reader.seen, (std::vector<float>{500, 3000}));
}

}  // namespace
