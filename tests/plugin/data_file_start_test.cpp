// How the bank starts over every kind of data file an operator may leave it,
// seen through the real module as the server runs it: what loads, what the
// console says, what a "!bank" command answers, and the data directory's
// files byte for byte after a save (event 16) and after unloading.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file/console_text.h"
#include "file/win32.h"
#include "journal/journal_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/journal_bytes.h"
#include "tests/support/plugin_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Read_File;
using testing_support::Write_File;

const char* const LOAD_BANNER = "Loading Bank System Plugin by Mirt version 0.9\n";
const char* const UNLOAD_BANNER = "Un-Loading Bank System Plugin by Mirt version 0.9\n";
const char* const NOT_AVAILABLE = "The bank is not available right now.";
const char* const UNREAD_TAIL =
    " The bank is not available until the data file can be read; the file is left as it is.\n";
// Stands in an expected console line for the system's own words for an
// error code, which Windows and Wine word their own way.
const char* const MEANING = "{meaning}";
// A folder entry in a snapshot of the data directory.
const char* const FOLDER = "(a folder)";
// The directory lock's file, which stays (its content is the holder's
// process id, advice for people).
const char* const LOCK_FILE = "mirt_bank.lock";
const char* const LOCK = "(the lock file)";
// The journal, which a bank that read its data file starts afresh at each
// save: after the last one it holds no change and follows the file saved.
const char* const JOURNAL_FILE = "mirt_bank.journal";
const char* const FRESH_JOURNAL = "(a journal of the data file, without changes)";
// A journal kept aside, whose records the journal's own tests look at.
const char* const KEPT_JOURNAL = "(a journal kept aside)";
// Stands for the time in a side file's name.
const char* const TIME = "{time}";

// Side file names with their time put as TIME.
// (By hand: std::regex trips GCC 12's maybe-uninitialized warning under the
// sanitizers.)
std::string Timeless(const std::string& text) {
    auto digits = [&](size_t at, size_t count) {
        if (at + count > text.size()) return false;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
        }
        return true;
    };
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // "-YYYYMMDD-HHMMSS", then perhaps "-N".
        if (text[i] == '-' && digits(i + 1, 8) && i + 9 < text.size() && text[i + 9] == '-' &&
            digits(i + 10, 6)) {
            out += std::string("-") + TIME;
            i += 16;
            if (i + 1 < text.size() && text[i] == '-' && digits(i + 1, 1)) {
                ++i;
                while (digits(i, 1)) ++i;
            }
            continue;
        }
        out += text[i++];
    }
    return out;
}

// What a save says while something could not be read.
std::string Not_Written(const std::string& why) {
    return "Bank System: nothing was written: " + why +
           "; \"{file}\" and the journal are left as they are\n";
}

// Sets the file's last-write time to the given moment (seconds since 1970,
// UTC) through the Windows file functions, which take any time a file
// system holds.
void Set_Write_Time(const std::string& path, long long unix_seconds) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const unsigned long long ticks =
        static_cast<unsigned long long>(unix_seconds + 11644473600LL) * 10000000ULL;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    EXPECT_TRUE(SetFileTime(file, nullptr, &time, &time));
    CloseHandle(file);
}

std::string UTF_16(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

struct StartCase {
    const char* what;
    std::string data;  // the data file's bytes
    enum Arrange { WRITE, NONE, FOLDER_IN_ITS_PLACE, HELD_OPEN, STAMP_1975, STAMP_2110 } arrange;
    bool available;
    // What loading prints between the banners: {file} stands for the data
    // file's path, {rejected} for the rejected-lines file's, as the console
    // shows them; MEANING for the system's words.
    std::vector<std::string> console;
    std::vector<std::string> pages;            // Ann's "!bank dp 10" (she holds 100 credits)
    std::map<std::string, std::string> files;  // after the save and after unloading
    // The journal before the start (FOLDER: a folder in its place; empty:
    // none).
    std::string journal = "";
    // Not empty: after Ann's deposit the data file is written with these
    // bytes and a later stamp, and event 12 raised, which says reload.
    std::string edit = "";
    std::vector<std::string> reload = {};
    // Each key's balance as "!bank info" shows it before the save ("": no
    // account).
    std::map<std::string, std::string> balances = {};
    // Why a bank not available writes nothing ("the data file could not be
    // read" unless given).
    const char* unread = nullptr;
};

std::ostream& operator<<(std::ostream& out, const StartCase& c) { return out << c.what; }

std::vector<std::string> Deposit(int balance) {
    return {"Your deposit of 10 credits will be made",
            "Your new account balance is: " + std::to_string(balance) + " credits", USAGE_LINE,
            Limit_Line(3000)};
}

std::string Shown(const std::string& path) {
    StringClass text;
    Append_Escaped(&text, path.c_str());
    return text.Peek_Buffer();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The line matches the expected one, MEANING standing for any text.
::testing::AssertionResult Matches(const std::string& line, const std::string& expected) {
    const size_t hole = expected.find(MEANING);
    bool same = line == expected;
    if (hole != std::string::npos) {
        const std::string before = expected.substr(0, hole);
        const std::string after = expected.substr(hole + strlen(MEANING));
        same = line.size() > before.size() + after.size() && line.compare(0, hole, before) == 0 &&
               line.compare(line.size() - after.size(), after.size(), after) == 0;
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "console line\n  " << line << "where expected\n  " << expected;
}

class DataFileStartTest : public PluginTest, public ::testing::WithParamInterface<StartCase> {
protected:
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            const bool kept_journal = name.rfind(std::string(JOURNAL_FILE) + ".", 0) == 0;
            files[Timeless(name)] = entry.is_directory() ? FOLDER
                                    : name == LOCK_FILE  ? LOCK
                                    : kept_journal       ? KEPT_JOURNAL
                                                         : Read_File(entry.path().string());
        }
        const auto journal = files.find(JOURNAL_FILE);
        if (journal != files.end()) {
            const auto data = files.find("mirt_bank.tsv");
            const JournalMarkClass mark =
                data == files.end()
                    ? JournalMarkClass()
                    : JournalMarkClass::Of_Bytes(data->second.data(), data->second.size());
            const std::string& bytes = journal->second;
            JournalReaderClass reader(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      bytes.size(), mark);
            if (reader.Get_Outcome() == JOURNAL_REPLAY && reader.Get_Change_Count() == 0 &&
                !reader.Has_Torn_Tail()) {
                journal->second = FRESH_JOURNAL;
            }
        }
        return files;
    }
};

TEST_P(DataFileStartTest, LoadsSaysAnswersAndKeeps) {
    const StartCase& c = GetParam();
    const std::string path = Data_File();
    std::unique_ptr<testing_support::ChildProcess> holder;
    // The history of saves has tests of its own; here the directory holds
    // the data file's own files alone.
    const std::string settings = "[MirtBankSystem]\nMirtBankHistory=off\n";
    Write_File(dir.File(BANK_SETTINGS_FILE), settings);
    if (c.journal == FOLDER) {
        ASSERT_TRUE(fs::create_directory(dir.File(JOURNAL_FILE)));
    } else if (!c.journal.empty()) {
        Write_File(dir.File(JOURNAL_FILE), c.journal);
    }
    switch (c.arrange) {
        case StartCase::NONE:
            break;
        case StartCase::FOLDER_IN_ITS_PLACE:
            ASSERT_TRUE(fs::create_directory(path));
            break;
        default:
            Write_File(path, c.data);
            break;
    }
    if (c.arrange == StartCase::STAMP_1975) Set_Write_Time(path, 170812800LL);   // 1975-06-01
    if (c.arrange == StartCase::STAMP_2110) Set_Write_Time(path, 4431024000LL);  // 2110-06-01
    if (c.arrange == StartCase::HELD_OPEN) {
        const std::string ready = dir.File("held");
        holder.reset(new testing_support::ChildProcess(SHARE_HOLDER_PATH, {path, ready}));
        ASSERT_TRUE(holder->Started());
        ASSERT_TRUE(holder->Wait_For(ready)) << "the holder could not open the data file";
        fs::remove(ready);
    }

    // The directory as the save must leave it, and unloading after it: what
    // the save wrote, or, for a file that could not be read, nothing at all.
    std::map<std::string, std::string> files = c.files;
    files[LOCK_FILE] = LOCK;
    files["mirt_bank.ini"] = settings;
    files["mirt_bank.id"] = std::string(testing_support::TEST_IDENTITY) + "\n";
    // A file that could not be read holds the journal as it is: none is
    // started beside it.
    if (c.available) files[JOURNAL_FILE] = FRESH_JOURNAL;

    host().Add_Player(1, std::string("KEY1"), 100, "Ann");
    int next_id = 2;
    std::map<std::string, int> holders;
    for (const auto& balance : c.balances) {
        if (balance.first == "KEY1") continue;
        holders[balance.first] = next_id;
        host().Add_Player(next_id, balance.first, 0, "Holder " + std::to_string(next_id));
        ++next_id;
    }
    holders["KEY1"] = 1;
    Load_Module();
    EXPECT_EQ(Say(1, "!bank dp 10"), c.pages);
    EXPECT_EQ(Credits(1), c.available ? 90.0f : 100.0f);
    size_t reload_at = 0;
    if (!c.edit.empty() || !c.reload.empty()) {
        Write_File(path, c.edit);
        Set_Write_Time(path, 4431024000LL);  // a stamp no save of now has
        reload_at = host().Console_Text().size();
        host().Raise_Event(12);
    }
    for (const auto& balance : c.balances) {
        std::string shown;
        for (const std::string& page : Say(holders[balance.first], "!bank info")) {
            if (page.rfind("Your account balance is: ", 0) == 0) shown = page;
        }
        EXPECT_EQ(shown, balance.second.empty() ? ""
                                                : "Your account balance is: " + balance.second +
                                                      " credits")
            << balance.first;
    }
    host().Raise_Event(16);
    // A file held without sharing cannot be read while it is held (Windows
    // enforces that); it is compared after unloading, once let go.
    std::map<std::string, std::string> saved = Snapshot(), expected_saved = files;
    if (holder) {
        saved.erase("mirt_bank.tsv");
        expected_saved.erase("mirt_bank.tsv");
    }
    EXPECT_EQ(saved, expected_saved) << "after the save";
    Unload_Module();
    holder.reset();

    auto place = [&](const std::string& line) {
        return Replaced(Replaced(Replaced(line, "{file}", Shown(path)), "{rejected}",
                                 Shown(dir.File(BANK_REJECTED_FILE))),
                        "{journal}", Shown(dir.File(JOURNAL_FILE)));
    };
    std::vector<std::string> expected = {LOAD_BANNER};
    for (const std::string& line : c.console) expected.push_back(place(line));
    expected.push_back(IDENTITY_LINE);
    for (const std::string& line : c.reload) expected.push_back(place(line));
    // Event 16 tries what could not be read again, with the same line, and
    // writes nothing; unloading writes nothing and says so once.
    const std::string not_written =
        place(Not_Written(c.unread != nullptr ? c.unread : "the data file could not be read"));
    if (!c.available) {
        // The load's own last line, not the start-up line after it.
        expected.push_back(c.reload.empty() ? place(c.console.back()) : place(c.reload.back()));
        expected.push_back(not_written);
    }
    expected.push_back(UNLOAD_BANNER);
    if (!c.available) expected.push_back(not_written);
    const std::vector<std::string> console = host().Console_Text();
    ASSERT_EQ(console.size(), expected.size()) << ::testing::PrintToString(console);
    for (size_t i = 0; i < console.size(); ++i) {
        EXPECT_TRUE(Matches(Timeless(console[i]), expected[i])) << "line " << i;
    }
    if (reload_at > 0) {
        EXPECT_EQ(reload_at, 2 + c.console.size()) << "the reload's lines";
    }
    EXPECT_EQ(Snapshot(), files) << "after unloading";
}

const std::string ANN = "Ann\tKEY1\t150\r\n";
// A balance of 3000 with a NUL byte in it, which once read as 30.
const char NUL_LINE[] =
    "Ann\tKEY1\t30\0"
    "00\r\n";
const std::string WITH_NUL(NUL_LINE, sizeof NUL_LINE - 1);
// An empty account, which any save drops.
const std::string EMPTY_ZED = "Zed\tKZ\t0\r\n";
// Three accounts, 6000 credits.
const std::string THREE = "Alice\tKA\t1000\r\nBob\tKB\t2000\r\nCarol\tKC\t3000\r\n";
const std::string UNCOUNTED_EDIT =
    "Bank System: the data file is not the one the bank last saved: it was changed outside the "
    "bank since; the accounts of the file the bank saved are not known here (the journal holds "
    "only its mark), so what the edit removed cannot be counted or kept\n";
const std::string UNAPPLIED =
    "Bank System: the data file was changed outside the bank; the journal's changes were not "
    "applied and it is kept as {journal}.unapplied-{time}\n";
// Balances that a 32-bit float reads otherwise, and two it reads alike.
const std::string EXACT_TEXTS =
    "Bob\tKEY2\t1e18\r\nCy\tKEY3\t123456789012.9\r\nDee\tKEY4\t16777217.5\r\n"
    "Ed\tKEY5\t150.6\r\nFay\tKEY6\t0x1000001\r\nGus\tKEY7\t-9.2e18\r\nHal\tKEY8\t1e3\r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, DataFileStartTest,
    ::testing::Values(
        StartCase{"missing",
                  "",
                  StartCase::NONE,
                  true,
                  {},
                  Deposit(10),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t10\r\n"}}},
        StartCase{"no_access",
                  "",
                  StartCase::FOLDER_IN_ITS_PLACE,
                  false,
                  {std::string("Bank System: cannot open \"{file}\": Windows error 5: ") + MEANING +
                   UNREAD_TAIL},
                  {NOT_AVAILABLE},
                  {{"mirt_bank.tsv", FOLDER}}},
        StartCase{"held_open_without_sharing",
                  ANN,
                  StartCase::HELD_OPEN,
                  false,
                  {std::string("Bank System: cannot open \"{file}\": Windows error 32: ") +
                   MEANING + UNREAD_TAIL},
                  {NOT_AVAILABLE},
                  {{"mirt_bank.tsv", ANN}}},
        StartCase{"utf_16",
                  UTF_16(ANN),
                  StartCase::WRITE,
                  false,
                  {std::string("Bank System: the data file \"{file}\" could not be read: it is "
                               "saved as UTF-16 (save it as UTF-8 or ANSI).") +
                   UNREAD_TAIL},
                  {NOT_AVAILABLE},
                  {{"mirt_bank.tsv", UTF_16(ANN)}}},
        // A name the bank saved first, whose ANSI letters happen to be a
        // byte order mark's bytes: the bank reads back what it wrote.
        StartCase{"name_starting_with_a_byte_order_mark",
                  "\xFE\xFF\xFF\xFF\tKEY1\t150\r\n",
                  StartCase::WRITE,
                  true,
                  {},
                  Deposit(160),
                  {{"mirt_bank.tsv", "\xFE\xFF\xFF\xFF\tKEY1\t160\r\n"}}},
        // An ANSI name made of a UTF-8 mark's bytes, first in the save after
        // the empty account ahead of it goes: the save puts a mark ahead of
        // it, which the next load skips, so the line keeps its key.
        StartCase{"name_of_utf_8_mark_bytes_saved_first",
                  "Zed\tKEY0\t0\r\n\xEF\xBB\xBF\tKEY1\t150\r\n",
                  StartCase::WRITE,
                  true,
                  {},
                  Deposit(160),
                  {{"mirt_bank.tsv", "\xEF\xBB\xBF\xEF\xBB\xBF\tKEY1\t160\r\n"}}},
        StartCase{"name_of_utf_8_mark_bytes_after_the_banks_own_mark",
                  "\xEF\xBB\xBF\xEF\xBB\xBF\tKEY1\t150\r\n",
                  StartCase::WRITE,
                  true,
                  {},
                  Deposit(160),
                  {{"mirt_bank.tsv", "\xEF\xBB\xBF\xEF\xBB\xBF\tKEY1\t160\r\n"}}},
        StartCase{"utf_8_with_byte_order_mark",
                  "\xEF\xBB\xBF" + ANN,
                  StartCase::WRITE,
                  true,
                  {},
                  Deposit(160),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t160\r\n"}}},
        StartCase{"carriage_returns_alone",
                  "Ann\tKEY1\t150\rBob\tKEY2\t5\r",
                  StartCase::WRITE,
                  false,
                  {std::string("Bank System: the data file \"{file}\" could not be read: its lines "
                               "end in carriage returns alone (save it with CR LF or LF line "
                               "ends).") +
                   UNREAD_TAIL},
                  {NOT_AVAILABLE},
                  {{"mirt_bank.tsv", "Ann\tKEY1\t150\rBob\tKEY2\t5\r"}}},
        StartCase{"one_line_ending_in_a_carriage_return",
                  "Ann\tKEY1\t150\r",
                  StartCase::WRITE,
                  true,
                  {},
                  Deposit(160),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t160\r\n"}}},
        StartCase{"blanks_for_tabs",
                  "Ann KEY1 150\r\nBob\tKEY2\t5\r\n",
                  StartCase::WRITE,
                  true,
                  {"Bank System: 1 line of the data file \"{file}\" could not be loaded (line 1); "
                   "it is kept in \"{rejected}\"\n"},
                  Deposit(10),
                  {{"mirt_bank.tsv", "Bob\tKEY2\t5\r\nAnn\tKEY1\t10\r\n"},
                   {"mirt_bank.rejected", "Ann KEY1 150\r\n"}}},
        StartCase{"nul_byte",
                  "Bob\tKEY2\t5\r\n" + WITH_NUL,
                  StartCase::WRITE,
                  true,
                  {"Bank System: 1 line of the data file \"{file}\" could not be loaded (line 2); "
                   "it is kept in \"{rejected}\"\n"},
                  Deposit(10),
                  {{"mirt_bank.tsv", "Bob\tKEY2\t5\r\nAnn\tKEY1\t10\r\n"},
                   {"mirt_bank.rejected", WITH_NUL}}},
        StartCase{"thousands_separator",
                  "Ann\tKEY1\t1,000\r\n",
                  StartCase::WRITE,
                  true,
                  {"Bank System: 1 line of the data file \"{file}\" could not be loaded (line 1); "
                   "it is kept in \"{rejected}\"\n"},
                  Deposit(10),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t10\r\n"},
                   {"mirt_bank.rejected", "Ann\tKEY1\t1,000\r\n"}}},
        StartCase{"several_lines_that_cannot_load",
                  ANN + "abc\r\n\r\nBob\tKEY2\t12abc\r\nCy\tKEY3\tinf",
                  StartCase::WRITE,
                  true,
                  {"Bank System: 3 lines of the data file \"{file}\" could not be loaded (the "
                   "first is line 2); they are kept in \"{rejected}\"\n"},
                  Deposit(160),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t160\r\n"},
                   {"mirt_bank.rejected", "abc\r\nBob\tKEY2\t12abc\r\nCy\tKEY3\tinf\r\n"}}},
        StartCase{"fraction",
                  "Ann\tKEY1\t150.6\r\n",
                  StartCase::WRITE,
                  true,
                  {},
                  Deposit(160),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t160\r\n"}}},
        // Texts other than digits read as their exact values; earlier
        // versions read them through a 32-bit float. They stay in the file
        // as they were.
        StartCase{"balances_read_exactly",
                  ANN + EXACT_TEXTS,
                  StartCase::WRITE,
                  true,
                  {"Bank System: 5 balances of the data file \"{file}\" read otherwise than "
                   "earlier versions read them (through a 32-bit float); they now read as their "
                   "exact values truncated toward zero: line 2 \"1e18\" as 1000000000000000000 "
                   "(earlier 999999984306749440), line 3 \"123456789012.9\" as 123456789012 "
                   "(earlier 123456790528), line 4 \"16777217.5\" as 16777217 (earlier "
                   "16777218), and 2 more; bank-admin check lists every one\n"},
                  Deposit(160),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t160\r\n" + EXACT_TEXTS}},
                  "",
                  "",
                  {},
                  {{"KEY2", "1000000000000000000"},
                   {"KEY3", "123456789012"},
                   {"KEY4", "16777217"},
                   {"KEY5", "150"},
                   {"KEY6", "16777217"},
                   {"KEY7", "-9200000000000000000"},
                   {"KEY8", "1000"}}},
        StartCase{"balance_earlier_versions_did_not_load",
                  ANN + "Bob\tKEY2\t9223372036854775807.5\r\n",
                  StartCase::WRITE,
                  true,
                  {"Bank System: 1 balance of the data file \"{file}\" reads otherwise than "
                   "earlier versions read it (through a 32-bit float); it now reads as its exact "
                   "value truncated toward zero: line 2 \"9223372036854775807.5\" as "
                   "9223372036854775807 (earlier not loaded); bank-admin check lists every one\n"},
                  Deposit(160),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t160\r\nBob\tKEY2\t9223372036854775807.5\r\n"}}},
        // A journal a start cannot read may hold acknowledged changes:
        // nothing is written over the data file it follows, and no journal
        // is started afresh in its place.
        StartCase{"journal_unreadable",
                  ANN + EMPTY_ZED,
                  StartCase::WRITE,
                  false,
                  {std::string("Bank System: cannot read the journal, so the bank is not "
                               "available: cannot read \"{journal}\": Windows error 5: ") +
                   MEANING + "\n"},
                  {NOT_AVAILABLE},
                  {{"mirt_bank.tsv", ANN + EMPTY_ZED}, {"mirt_bank.journal", FOLDER}},
                  FOLDER,
                  "",
                  {},
                  {},
                  "the journal could not be read, kept aside or replayed"},
        // Edited while the bank was stopped: the journal knows the saved
        // file only by its mark.
        StartCase{"edited_while_stopped",
                  ANN,
                  StartCase::WRITE,
                  true,
                  {UNCOUNTED_EDIT},
                  Deposit(160),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t160\r\n"}},
                  testing_support::JournalBytes()
                      .Header(JournalMarkClass::Of_Bytes(THREE.data(), THREE.size()))
                      .bytes},
        // Emptied, as a failed script leaves it, and taken in at event 12:
        // the bank empties, and every account it held is kept.
        StartCase{"emptied_at_event_12",
                  THREE,
                  StartCase::WRITE,
                  true,
                  {},
                  Deposit(10),
                  {{"mirt_bank.tsv", ""},
                   {"mirt_bank.tsv.replaced-{time}", THREE + "Ann\tKEY1\t10\r\n"},
                   {"mirt_bank.journal.unapplied-{time}", KEPT_JOURNAL}},
                  "",
                  "",
                  {"Bank System: took in \"{file}\", changed outside the bank: the edit removes 4 "
                   "of 4 accounts, 6010 credits; they are kept in \"{file}.replaced-{time}\"\n",
                   UNAPPLIED},
                  {{"KEY1", ""}, {"KB", ""}}},
        // Cut short mid-line: what follows the cut goes, and the account cut
        // through changes.
        StartCase{"cut_mid_line_at_event_12",
                  THREE,
                  StartCase::WRITE,
                  true,
                  {},
                  Deposit(10),
                  {{"mirt_bank.tsv", "Alice\tKA\t1000\r\nBob\tKB\t20\r\n"},
                   {"mirt_bank.tsv.replaced-{time}",
                    "Bob\tKB\t2000\r\nCarol\tKC\t3000\r\nAnn\tKEY1\t10\r\n"},
                   {"mirt_bank.journal.unapplied-{time}", KEPT_JOURNAL}},
                  "",
                  "Alice\tKA\t1000\r\nBob\tKB\t20",
                  {"Bank System: took in \"{file}\", changed outside the bank: the edit removes 2 "
                   "of 4 accounts, 3010 credits, and changes 1; they are kept in "
                   "\"{file}.replaced-{time}\"\n",
                   UNAPPLIED},
                  {{"KA", "1000"}, {"KB", "20"}, {"KC", ""}}},
        StartCase{"stamp_in_1975",
                  ANN,
                  StartCase::STAMP_1975,
                  true,
                  {},
                  Deposit(160),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t160\r\n"}}},
        StartCase{"stamp_in_2110",
                  ANN,
                  StartCase::STAMP_2110,
                  true,
                  {},
                  Deposit(160),
                  {{"mirt_bank.tsv", "Ann\tKEY1\t160\r\n"}}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.what); });

// Once the holder lets the file go, the next event 12 reads it: a console
// line says so and the bank serves again. Until then every command, "!bank"
// alone too, pages the not-available line and nothing else, and event 16
// writes nothing.
TEST_F(PluginTest, TheBankServesOnceTheFileThatWasHeldReads) {
    Write_File(Data_File(), ANN);
    const std::string ready = dir.File("held");
    auto holder = std::make_unique<testing_support::ChildProcess>(
        SHARE_HOLDER_PATH, std::vector<std::string>{Data_File(), ready});
    ASSERT_TRUE(holder->Wait_For(ready));
    host().Add_Player(1, std::string("KEY1"), 100, "Ann");
    Load_Module();
    bool result = false;
    EXPECT_EQ(Say(1, "!bank", &result), std::vector<std::string>{NOT_AVAILABLE});
    EXPECT_TRUE(result);
    EXPECT_EQ(Say(1, "!bank info", &result), std::vector<std::string>{NOT_AVAILABLE});
    EXPECT_FALSE(result);
    EXPECT_EQ(Say(1, "!bank wd 50"), std::vector<std::string>{NOT_AVAILABLE});
    EXPECT_EQ(Credits(1), 100.0f);
    host().Raise_Event(16);
    holder.reset();
    EXPECT_EQ(Read_File(Data_File()), ANN);

    host().Clear_Records();
    host().Raise_Event(12);
    ASSERT_EQ(host().Console_Text().size(), 1u);
    EXPECT_EQ(host().Console_Text()[0], "Bank System: the data file \"" + Shown(Data_File()) +
                                            "\" could be read now; the bank is available again\n");
    EXPECT_EQ(Say(1, "!bank wd 50"),
              (std::vector<std::string>{"Your withdrawal of 50 credits will be made",
                                        "Your new account balance is: 100 credits", USAGE_LINE,
                                        Limit_Line(3000)}));
    EXPECT_EQ(Credits(1), 150.0f);
    Unload_Module();
    EXPECT_EQ(Read_File(Data_File()), "Ann\tKEY1\t100\r\n");
}

}  // namespace

namespace {

// A save that cannot write its temporary file (here a folder in its place,
// refused as a read-only folder is: access denied) says so at each event 16,
// and once at unloading, though the plug-in and then the bank itself save.
TEST_F(PluginTest, ASaveThatFailsIsToldOnceAtUnload) {
    Write_File(Data_File(), ANN);
    ASSERT_TRUE(fs::create_directory(Data_File() + ".tmp"));
    host().Add_Player(1, std::string("KEY1"), 100, "Ann");
    Load_Module();
    EXPECT_EQ(Say(1, "!bank dp 10"), Deposit(160));
    const std::string failed = std::string("Bank System: cannot open \"") +
                               Shown(Data_File() + ".tmp") + "\": Windows error 5: " + MEANING +
                               " The accounts stay in memory for the next save.\n";
    host().Clear_Records();
    host().Raise_Event(16);
    host().Raise_Event(16);
    Unload_Module();
    const std::vector<std::string> console = host().Console_Text();
    ASSERT_EQ(console.size(), 4u) << ::testing::PrintToString(console);
    EXPECT_TRUE(Matches(console[0], failed));
    EXPECT_TRUE(Matches(console[1], failed));
    EXPECT_EQ(console[2], UNLOAD_BANNER);
    EXPECT_TRUE(Matches(console[3], failed));
    EXPECT_EQ(Read_File(Data_File()), ANN);
}

}  // namespace
