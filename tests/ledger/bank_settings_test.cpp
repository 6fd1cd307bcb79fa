// The bank's own reader of mirt_bank.ini: the INI rules it shares with the
// host's reader (and the same answers as the host on the same files), and
// the settings the bank takes from it.
#include "ledger/bank_settings.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/settings.h"
#include "ledger/bank_settings_file.h"
#include "server/stand_in_host.h"
#include "tests/support/test_support.h"
#ifndef _WIN32
#include <sys/stat.h>

#include "posix/fault_switch.h"
#endif

namespace {

using testing_support::TempDir;
using testing_support::Write_File;

standin::Host& Host() { return standin::Host::Get(); }

struct Probe {
    const char* section;
    // Lookup ignores letter case but does not trim what it is asked for: the header "[ S ]" is
    // kept as "S", and asking for " S " finds nothing.
    const char* key;
    // Absent and empty are different answers: after "k=1" and then "k=", the value is an empty
    // text, neither none nor the earlier 1.
    std::optional<std::string> value;  // none: absent
};

struct ReaderCase {
    const char* name;
    std::optional<std::string> text;  // none: no file at all
    BankSettingsFileResult result;
    // Probes for absent keys pin down where a line went. After "[T" without its bracket the
    // section is still S, so j=2 is found under S and not under T; "[U] x" is skipped in the same
    // way, and m=4 lands in S too.
    std::vector<Probe> probes;
};

// The length is given because the text holds NUL bytes, and without it the string would end at the
// first one. "\0001" is a zero byte followed by the character 1, as an octal escape takes at most
// three digits; "\01" would be a single byte of value one.
const std::string UTF16_LE("\xFF\xFE[\0S\0]\0\n\0k\0=\0001\0\n\0", 18);
const std::string UTF16_BE("\xFE\xFF\0[\0S\0]\0\n\0k\0=\0\x31\0\n", 18);

// The reader's own test and the comparison with the host walk this one table, so a rule added here
// is checked in both. A NUL cuts its line short: "k\0x=1" is just "k", a line without '=', and is
// skipped, while "j=2\0tail" gives 2.
const std::vector<ReaderCase>& Reader_Cases() {
    static const std::vector<ReaderCase> cases = {
        {"sections",
         "[A]\nk=1\n[B]\nk=2\nj=3\n",
         BANK_SETTINGS_READ,
         {{"A", "k", "1"}, {"B", "k", "2"}, {"A", "j", std::nullopt}, {"", "k", std::nullopt}}},
        {"keys ahead of any header",
         "k=1\n[S]\nj=2\n",
         BANK_SETTINGS_READ,
         {{"", "k", "1"}, {"S", "k", std::nullopt}, {"S", "j", "2"}}},
        {"empty section name", "[]\nk=1\n", BANK_SETTINGS_READ, {{"", "k", "1"}}},
        {"case of names, not of values",
         "[mirtbanksystem]\nMIRTBANKSTORE=PostgreSQL\n",
         BANK_SETTINGS_READ,
         {{"MirtBankSystem", "MirtBankStore", "PostgreSQL"},
          {"MIRTBANKSYSTEM", "mirtbankstore", "PostgreSQL"}}},
        {"blanks around names and values",
         "  [ S ]\t\n\t k \t=  7 8  \n \f\v\n",
         BANK_SETTINGS_READ,
         {{"S", "k", "7 8"}, {" S ", "k", std::nullopt}}},
        {"comments at the start of a line only",
         "; k=1\n# k=2\n[S]\n  ;k=3\n\t#k=4\nk=5 ; five\nj=6 # six\n",
         BANK_SETTINGS_READ,
         {{"", "k", std::nullopt},
          {"", "; k", std::nullopt},
          {"", "# k", std::nullopt},
          {"S", ";k", std::nullopt},
          {"S", "#k", std::nullopt},
          {"S", "k", "5 ; five"},
          {"S", "j", "6 # six"}}},
        {"CRLF, last line without an end",
         "[S]\r\nk=1\r\n\r\nj=2",
         BANK_SETTINGS_READ,
         {{"S", "k", "1"}, {"S", "j", "2"}}},
        {"lone CR is white space", "[S]\nk=1\r\r\n", BANK_SETTINGS_READ, {{"S", "k", "1"}}},
        {"UTF-8 byte order mark skipped",
         "\xEF\xBB\xBF[S]\nk=1\n",
         BANK_SETTINGS_READ,
         {{"S", "k", "1"}}},
        {"byte order mark only at the start",
         "[S]\n\xEF\xBB\xBFk=1\n",
         BANK_SETTINGS_READ,
         {{"S", "k", std::nullopt}, {"S", "\xEF\xBB\xBFk", "1"}}},
        {"duplicate key: the last wins",
         "[S]\nk=1\nK = 2\nk=3\n",
         BANK_SETTINGS_READ,
         {{"S", "k", "3"}}},
        {"duplicate key across a reopened section",
         "[S]\nk=1\n[T]\nk=2\n[s]\nk=3\n[T]\nj=4\n",
         BANK_SETTINGS_READ,
         {{"S", "k", "3"}, {"T", "k", "2"}, {"T", "j", "4"}}},
        {"a later empty value still wins", "[S]\nk=1\nk=\n", BANK_SETTINGS_READ, {{"S", "k", ""}}},
        {"value holds '=' and blanks inside",
         "[S]\nk = a = b\n",
         BANK_SETTINGS_READ,
         {{"S", "k", "a = b"}}},
        {"malformed lines skipped",
         "[S]\nk=1\n[T\nj=2\njunk line\n=3\n[U] x\nm=4\n",
         BANK_SETTINGS_READ,
         {{"S", "k", "1"},
          {"S", "j", "2"},
          {"T", "j", std::nullopt},
          {"S", "m", "4"},
          {"S", "", std::nullopt}}},
        {"NUL byte inside a key",
         std::string("[S]\nk\0x=1\nj=2\0tail\n", 19),
         BANK_SETTINGS_READ,
         {{"S", "k", std::nullopt}, {"S", "j", "2"}}},
        {"value that is not a number is still a value",
         "[S]\nk=lots\nj=250abc\n",
         BANK_SETTINGS_READ,
         {{"S", "k", "lots"}, {"S", "j", "250abc"}}},
        {"empty file", "", BANK_SETTINGS_READ, {{"", "k", std::nullopt}}},
        {"missing file", std::nullopt, BANK_SETTINGS_MISSING, {{"S", "k", std::nullopt}}},
        {"UTF-16 little-endian", UTF16_LE, BANK_SETTINGS_UTF16, {{"S", "k", std::nullopt}}},
        {"UTF-16 big-endian", UTF16_BE, BANK_SETTINGS_UTF16, {{"S", "k", std::nullopt}}},
    };
    return cases;
}

// Base of the reader's tests and of the settings tests. A test's locals are destroyed before
// TearDown runs, so host blocks still counted there above the baseline were not given back.
class BankSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Host().Reset();
        Host().Set_Data_Directory(dir_.Path());
        // Taken after Reset and Set_Data_Directory, so that whatever the host allocates in them is
        // not charged to the reader.
        baseline_ = Host().Live_Allocations();
    }
    void TearDown() override {
        // Ends an armed allocation failure even when a test left early through an ASSERT.
        Host().Fail_Allocation(0);
        EXPECT_EQ(Host().Live_Allocations(), baseline_) << "the reader leaked host blocks";
        Host().Reset();
    }

    // The reader's tests pass this path themselves; the settings tests reach the same file through
    // Get_File_Path(), which follows the host's data directory.
    std::string Path() const { return dir_.File(BANK_SETTINGS_FILE); }

    // Writes the case's file, or removes it for a case without one.
    void Lay_Out(const ReaderCase& c) {
        if (c.text) {
            Write_File(Path(), *c.text);
        } else {
            // The cases share one path, so the previous case's file has to go or "missing file"
            // would read it. The result is ignored, as there may be nothing to remove.
            remove(Path().c_str());
        }
    }

    TempDir dir_;
    long baseline_ = 0;
};

TEST_F(BankSettingsFileTest, ReadsIniTextAsOperatorsWriteIt) {
    for (const ReaderCase& c : Reader_Cases()) {
        Lay_Out(c);
        BankSettingsFileClass file;
        EXPECT_EQ(file.Read_File(Path().c_str()), c.result) << c.name;
        for (const Probe& probe : c.probes) {
            const char* value = file.Get_Value(probe.section, probe.key);
            if (probe.value) {
                EXPECT_NE(value, nullptr) << c.name << ": [" << probe.section << "] " << probe.key;
                // EXPECT_NE does not stop the test, and building a std::string from null is
                // undefined, so the comparison needs its own guard.
                if (value != nullptr) {
                    EXPECT_EQ(std::string(value), *probe.value) << c.name;
                }
            } else {
                EXPECT_EQ(value, nullptr)
                    << c.name << ": [" << probe.section << "] " << probe.key << " = " << value;
            }
        }
    }
}

// A number as the host's Get_Float reads a value: the whole value must be
// one; absent or empty gives the default.
float As_Host_Number(const char* value, float default_value) {
    if (value == nullptr || *value == '\0') return default_value;
    char* end = nullptr;
    // strtof also accepts hexadecimal, infinity and NaN, which is why the comparison of the two
    // readers has to allow for NaN.
    const float number = strtof(value, &end);
    // "1" is used up to its end and gives 1; "5 ; five" stops at the blank and "lots" at its first
    // letter, so both give the default.
    return (end == value || *end != '\0') ? default_value : number;
}

// Both readers on the very same files: every probe's answer, as the host can
// give it (a number or the default), is the same.
TEST_F(BankSettingsFileTest, AnswersAsTheHostsReaderDoes) {
    const float ABSENT = -7.5f;          // a default that no case's file holds
    testing::internal::CaptureStderr();  // the host's warnings on malformed lines
    for (const ReaderCase& c : Reader_Cases()) {
        Lay_Out(c);
        BankSettingsFileClass file;
        file.Read_File(Path().c_str());
        QorSettingsManager::Add_Settings("mirt_bank.ini");
        // Each round removes its settings file at the end, so index 0 is this round's.
        // Add_Settings has to come after Lay_Out, or the host would load the previous case's text.
        QorSettingsClass* host_settings = QorSettingsManager::Get_Settings(0);
        ASSERT_NE(host_settings, nullptr);
        for (const Probe& probe : c.probes) {
            const float ours = As_Host_Number(file.Get_Value(probe.section, probe.key), ABSENT);
            const float theirs = host_settings->Get_Float(probe.section, probe.key, ABSENT);
            EXPECT_TRUE(ours == theirs || (isnan(ours) && isnan(theirs)))
                << c.name << ": [" << probe.section << "] " << probe.key << ": ours " << ours
                << ", the host's " << theirs;
        }
        QorSettingsManager::Remove_Settings("mirt_bank.ini");
    }
    const std::string warnings = testing::internal::GetCapturedStderr();
    // The host's reader refuses UTF-16 as loudly as the bank's.
    EXPECT_NE(warnings.find("saved as UTF-16; the settings file could not be read"),
              std::string::npos)
        << warnings;
}

// Without memory at any one allocation the file reads whole or not at all,
// and nothing leaks.
TEST_F(BankSettingsFileTest, NoMemoryGivesNoKeysAndLeaksNothing) {
    Write_File(Path(), "[S]\nk=1\nj=2\n");
    bool failed_once = false;
    // Each round fails a later allocation; once nth is past the reader's last one, the read
    // succeeds. The bound has to stay above the number of allocations in a read, or the later ones
    // would go untried.
    for (int nth = 1; nth <= 20; ++nth) {
        Host().Fail_Allocation(nth);
        BankSettingsFileClass file;
        const BankSettingsFileResult result = file.Read_File(Path().c_str());
        // Disarmed before the checks, so that no later allocation is the one to fail.
        Host().Fail_Allocation(0);
        if (result == BANK_SETTINGS_READ) {
            // j is the last key in the file, so finding it shows that nothing was cut off; the
            // other branch asks for k, the first, to show that no part was kept.
            ASSERT_NE(file.Get_Value("S", "j"), nullptr) << nth;
            EXPECT_STREQ(file.Get_Value("S", "j"), "2") << nth;
        } else {
            failed_once = true;
            EXPECT_EQ(result, BANK_SETTINGS_UNREADABLE) << nth;
            EXPECT_EQ(file.Get_Value("S", "k"), nullptr) << nth;
        }
    }
    // Keeps the test from passing without having tested anything, should the reader no longer
    // allocate through the host.
    EXPECT_TRUE(failed_once) << "no allocation of the reader was ever failed";
}

// A read again replaces what the last one held.
TEST_F(BankSettingsFileTest, EachReadReplacesTheLast) {
    Write_File(Path(), "[S]\nk=1\n");
    BankSettingsFileClass file;
    ASSERT_EQ(file.Read_File(Path().c_str()), BANK_SETTINGS_READ);
    // The same object reads again: a refused read also has to drop the keys of the good one before
    // it, or old settings would live on.
    Write_File(Path(), UTF16_LE);
    EXPECT_EQ(file.Read_File(Path().c_str()), BANK_SETTINGS_UTF16);
    EXPECT_EQ(file.Get_Value("S", "k"), nullptr);
    // 7 is four bytes for "[S]" with its line end and three for "j=2". The last line has no end of
    // its own, so it has to be closed by the length.
    EXPECT_EQ(file.Parse("[S]\nj=2", 7), BANK_SETTINGS_READ);
    EXPECT_STREQ(file.Get_Value("S", "j"), "2");
    EXPECT_EQ(file.Get_Value(nullptr, "j"), nullptr);
    EXPECT_EQ(file.Get_Value("S", nullptr), nullptr);
}

#ifndef _WIN32
// A file that is there but cannot be opened, or whose read breaks off, is
// unreadable: never taken for a missing or a shorter file.
TEST_F(BankSettingsFileTest, FailedOpenOrReadIsUnreadable) {
    Write_File(Path(), "[S]\nk=1\n");
    struct {
        const char* name;
        void (*arm)();
    } faults[] = {
        {"open", [] { Posix_Fault_Arm(FAULT_CREATE_FILE, 1, 5); }},
        {"read", [] { Posix_Fault_Arm(FAULT_READ_FILE, 1, 23); }},
    };
    for (const auto& fault : faults) {
        // Clears the count as well, so the check for one injected fault sees this round's alone.
        Posix_Fault_Reset();
        fault.arm();
        BankSettingsFileClass file;
        EXPECT_EQ(file.Read_File(Path().c_str()), BANK_SETTINGS_UNREADABLE) << fault.name;
        EXPECT_EQ(Posix_Fault_Injected(), 1) << fault.name;
        EXPECT_EQ(file.Get_Value("S", "k"), nullptr) << fault.name;
    }
    // A read that comes up short but goes on is no failure.
    Posix_Fault_Reset();
    Posix_Fault_Short_Read(1, 3);
    BankSettingsFileClass file;
    EXPECT_EQ(file.Read_File(Path().c_str()), BANK_SETTINGS_READ);
    // One read came up short and the key is still found, so the reader has to go on to the end
    // instead of taking the first count for the file's size.
    EXPECT_EQ(Posix_Fault_Injected(), 1);
    EXPECT_STREQ(file.Get_Value("S", "k"), "1");
    // TearDown does not clear the fault switch, so the test does it itself.
    Posix_Fault_Reset();
}
#endif

// --- the settings the bank takes ---

struct SettingsCase {
    const char* name;
    std::optional<std::string> text;  // none: no file
    BankStoreKind store;
    std::string database;
    int timeout;
    // One int holds either a policy constant or an interval in milliseconds: "never" gives
    // BANK_JOURNAL_SYNC_NEVER, "1000" gives 1000.
    int journal_sync;
    // Each console line holds these, in order; no other lines.
    std::vector<std::vector<std::string>> lines;
};

const char* const SECTION = "[MirtBankSystem]\n";

// The keys carry their own line ends. A case that needs another section writes its whole text
// itself.
std::string Settings(const std::string& keys) { return SECTION + keys; }

class BankSettingsTest : public BankSettingsFileTest {};

TEST_F(BankSettingsTest, TakesUsableValuesAndNamesTheOthers) {
    const int TIMEOUT = BANK_DATABASE_TIMEOUT_DEFAULT;
    const int SYNC = BANK_JOURNAL_SYNC_DEFAULT;
    // A wrong value is handled in two ways. An unusable timeout or sync policy falls back to its
    // default with a console line; an unknown store becomes BANK_STORE_KIND_UNKNOWN, while an
    // absent or empty one means the file. The line is split at its first '=' alone, so
    // "MirtBankDatabase=host=db user=bank" gives "host=db user=bank".
    const SettingsCase cases[] = {
        {"no file", std::nullopt, BANK_STORE_KIND_FILE, "", TIMEOUT, SYNC, {}},
        {"no keys", Settings("MirtBankLimit=250\n"), BANK_STORE_KIND_FILE, "", TIMEOUT, SYNC, {}},
        {"all set",
         Settings("MirtBankStore=postgresql\nMirtBankDatabase=host=db user=bank\n"
                  "MirtBankDatabaseTimeout=250\nMirtBankJournalSync=never\n"),
         BANK_STORE_KIND_POSTGRESQL,
         "host=db user=bank",
         250,
         BANK_JOURNAL_SYNC_NEVER,
         {}},
        {"words in any case",
         Settings("mirtbankstore=PostgreSQL\nMIRTBANKJOURNALSYNC=Always\n"),
         BANK_STORE_KIND_POSTGRESQL,
         "",
         TIMEOUT,
         BANK_JOURNAL_SYNC_ALWAYS,
         {}},
        {"file store, sync every 1000 ms, leading zeros",
         Settings("MirtBankStore=FILE\nMirtBankJournalSync=1000\nMirtBankDatabaseTimeout=007\n"),
         BANK_STORE_KIND_FILE,
         "",
         7,
         1000,
         {}},
        {"empty values count as absent",
         Settings("MirtBankStore=\nMirtBankDatabaseTimeout=\nMirtBankJournalSync=\n"),
         BANK_STORE_KIND_FILE,
         "",
         TIMEOUT,
         SYNC,
         {}},
        {"other section",
         "[Elsewhere]\nMirtBankStore=postgresql\n",
         BANK_STORE_KIND_FILE,
         "",
         TIMEOUT,
         SYNC,
         {}},
        // A misnamed store is no store: the file as a default would serve a
        // bank beside the shared one.
        {"unknown store",
         Settings("MirtBankStore=sqlite\n"),
         BANK_STORE_KIND_UNKNOWN,
         "",
         TIMEOUT,
         SYNC,
         {{"MirtBankStore", "\"sqlite\"", "(file or postgresql)", "the bank is not available"}}},
        {"misspelt store",
         Settings("MirtBankStore=postgres\nMirtBankDatabase=host=db\n"),
         BANK_STORE_KIND_UNKNOWN,
         "host=db",
         TIMEOUT,
         SYNC,
         {{"MirtBankStore", "\"postgres\"", "(file or postgresql)", "not available"}}},
        {"timeout not a number",
         Settings("MirtBankDatabaseTimeout=abc\n"),
         BANK_STORE_KIND_FILE,
         "",
         TIMEOUT,
         SYNC,
         {{"MirtBankDatabaseTimeout", "\"abc\"", "default 100"}}},
        {"last of a duplicate key counts",
         Settings("MirtBankDatabaseTimeout=300\nMirtBankDatabaseTimeout=5s\n"),
         BANK_STORE_KIND_FILE,
         "",
         TIMEOUT,
         SYNC,
         {{"MirtBankDatabaseTimeout", "\"5s\""}}},
        {"sync not a policy",
         Settings("MirtBankJournalSync=sometimes\n"),
         BANK_STORE_KIND_FILE,
         "",
         TIMEOUT,
         SYNC,
         {{"MirtBankJournalSync", "\"sometimes\"", "default always"}}},
        {"a value with % in it is printed as it is",
         Settings("MirtBankStore=%s%n%d\n"),
         BANK_STORE_KIND_UNKNOWN,
         "",
         TIMEOUT,
         SYNC,
         {{"MirtBankStore", "\"%s%n%d\""}}},
    };
    for (const SettingsCase& c : cases) {
        if (c.text) {
            Write_File(Path(), *c.text);
        } else {
            remove(Path().c_str());
        }
        // Drops the lines of earlier cases, so that the count below is this case's alone.
        Host().Clear_Records();
        BankSettingsClass settings;
        settings.Read_File(Get_File_Path(), testing_support::Host_Console_Report());
        EXPECT_EQ(settings.Store, c.store) << c.name;
        EXPECT_EQ(std::string(settings.Database), c.database) << c.name;
        EXPECT_EQ(settings.Database_Timeout, c.timeout) << c.name;
        EXPECT_EQ(settings.Journal_Sync, c.journal_sync) << c.name;
        const std::vector<std::string>& console = Host().Console_Text();
        // An ASSERT because the loop indexes c.lines by the console's line count and would run
        // past its end on a mismatch.
        ASSERT_EQ(console.size(), c.lines.size()) << c.name;
        for (size_t i = 0; i < console.size(); ++i) {
            size_t at = 0;
            for (const std::string& part : c.lines[i]) {
                // Each search starts where the previous part was found, so parts in the wrong
                // order fail.
                at = console[i].find(part, at);
                EXPECT_NE(at, std::string::npos) << c.name << ": " << part << " in " << console[i];
                if (at == std::string::npos) break;
            }
            EXPECT_EQ(console[i].back(), '\n') << c.name;
        }
    }
}

// The history of saves is on unless the file says off.
TEST_F(BankSettingsTest, HistoryIsOnUnlessTurnedOff) {
    const struct {
        const char* line;
        // Turning it off takes the word "off", in any case. "no" and "0" leave the history on and
        // are reported, so a mistyped value does not stop it unnoticed.
        bool history;
        size_t console_lines;
    } cases[] = {
        {"", true, 0},
        {"MirtBankHistory=off\n", false, 0},
        {"mirtbankhistory = OFF\n", false, 0},
        {"MirtBankHistory=on\n", true, 0},
        {"MirtBankHistory=\n", true, 0},
        {"MirtBankHistory=off\nMirtBankHistory=On\n", true, 0},
        {"MirtBankHistory=no\n", true, 1},
        {"MirtBankHistory=0\n", true, 1},
    };
    for (const auto& c : cases) {
        Write_File(Path(), Settings(c.line));
        Host().Clear_Records();
        BankSettingsClass settings;
        settings.Read_File(Get_File_Path(), testing_support::Host_Console_Report());
        EXPECT_EQ(settings.History, c.history) << c.line;
        ASSERT_EQ(Host().Console_Text().size(), c.console_lines) << c.line;
        if (c.console_lines > 0) {
            EXPECT_NE(Host().Console_Text()[0].find("MirtBankHistory"), std::string::npos);
            EXPECT_NE(Host().Console_Text()[0].find("on or off"), std::string::npos);
        }
    }
}

// Every malformed number is refused, none read in part.
TEST_F(BankSettingsTest, OnlyWholeNumbersAboveZeroAreMilliseconds) {
    // Each value goes to both keys, hence two reports. 2147483648 is one above the largest 32-bit
    // int and has to give the default, not wrap or be cut down; likewise "1.5" must not pass as 1,
    // nor "12 ms" as 12.
    for (const char* value :
         {"0", "-5", "+5", "1.5", "1e3", "0x10", "12 ms", "2147483648", "99999999999999999999"}) {
        Write_File(Path(), Settings(std::string("MirtBankDatabaseTimeout=") + value +
                                    "\nMirtBankJournalSync=" + value + "\n"));
        Host().Clear_Records();
        BankSettingsClass settings;
        settings.Read_File(Get_File_Path(), testing_support::Host_Console_Report());
        EXPECT_EQ(settings.Database_Timeout, BANK_DATABASE_TIMEOUT_DEFAULT) << value;
        EXPECT_EQ(settings.Journal_Sync, BANK_JOURNAL_SYNC_DEFAULT) << value;
        EXPECT_EQ(Host().Console_Text().size(), 2u) << value;
    }
    Write_File(Path(), Settings("MirtBankDatabaseTimeout=2147483647\n"));
    BankSettingsClass settings;
    settings.Read_File(Get_File_Path(), testing_support::Host_Console_Report());
    EXPECT_EQ(settings.Database_Timeout, 2147483647);
}

// The database text may hold a password: no line ever shows it, whatever
// else goes wrong in the file.
TEST_F(BankSettingsTest, NeverPrintsTheDatabaseText) {
    Write_File(Path(), Settings("MirtBankDatabase=host=db password=hunter2\n"
                                "MirtBankStore=hunter2\nMirtBankDatabaseTimeout=x\n"
                                "MirtBankJournalSync=y\n"));
    BankSettingsClass settings;
    settings.Read_File(Get_File_Path(), testing_support::Host_Console_Report());
    EXPECT_EQ(std::string(settings.Database), "host=db password=hunter2");
    // Three other values are wrong and each gets its line; the database text is taken without one.
    ASSERT_EQ(Host().Console_Text().size(), 3u);
    for (const std::string& line : Host().Console_Text()) {
        EXPECT_EQ(line.find("password"), std::string::npos) << line;
        // The blank after the name matters: without it the line about MirtBankDatabaseTimeout
        // would match too.
        EXPECT_EQ(line.find("MirtBankDatabase "), std::string::npos) << line;
    }
}

TEST_F(BankSettingsTest, Utf16FileIsOneLineSayingItCouldNotBeRead) {
    for (const std::string& text : {UTF16_LE, UTF16_BE}) {
        Write_File(Path(), text);
        Host().Clear_Records();
        BankSettingsClass settings;
        settings.Read_File(Get_File_Path(), testing_support::Host_Console_Report());
        // An unreadable file leaves the defaults in place, as a missing one does, but it is
        // reported, and once for the file, not for each setting.
        EXPECT_EQ(settings.Store, BANK_STORE_KIND_FILE);
        ASSERT_EQ(Host().Console_Text().size(), 1u);
        const std::string& line = Host().Console_Text()[0];
        EXPECT_NE(line.find(Path() + " could not be read"), std::string::npos) << line;
        EXPECT_NE(line.find("UTF-16"), std::string::npos) << line;
    }
}

#ifndef _WIN32
// A data directory may hold any byte but the terminator: its path shows on
// the console with control bytes escaped, so no line is broken or forged.
TEST_F(BankSettingsTest, ControlBytesInThePathAreShownEscaped) {
    const std::string folder = dir_.File("new\nline \x1B[31mred");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    Host().Set_Data_Directory(folder);
    // The doubled backslashes stand for real ones: the expected text has a backslash, an x and two
    // hex digits where the path has a single control byte.
    const std::string shown = dir_.File("new\\x0Aline \\x1B[31mred") + "/" + BANK_SETTINGS_FILE;
    const struct {
        const char* what;
        void (*arm)();
        const char* words;
    } cases[] = {
        {"UTF-16", [] {}, " could not be read: it is saved as UTF-16"},
        {"unreadable", [] { Posix_Fault_Arm(FAULT_READ_FILE, 1, 23); }, " could not be read; "},
    };
    for (const auto& c : cases) {
        // Both cases use the same UTF-16 file. In the second the read itself fails, so its line
        // has the words for a failed read and not those about the encoding.
        Write_File(folder + "/" + BANK_SETTINGS_FILE, UTF16_LE);
        Posix_Fault_Reset();
        c.arm();
        Host().Clear_Records();
        BankSettingsClass settings;
        settings.Read_File(Get_File_Path(), testing_support::Host_Console_Report());
        // Cleared ahead of the ASSERT, which could otherwise leave the test with the fault still
        // armed.
        Posix_Fault_Reset();
        ASSERT_EQ(Host().Console_Text().size(), 1u) << c.what;
        const std::string& line = Host().Console_Text()[0];
        EXPECT_EQ(line.find_first_of("\x1B"), std::string::npos) << c.what << ": " << line;
        // The first line end found has to be the last character, so the report is one line even
        // though the folder's name holds a line end.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << c.what << ": " << line;
        EXPECT_NE(line.find(shown + c.words), std::string::npos) << c.what << ": " << line;
    }
    Host().Set_Data_Directory(dir_.Path());
}
#endif

}  // namespace
