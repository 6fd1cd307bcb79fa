// bank-admin through the real program on small data directories: what it
// prints, its exit status, and the directory afterwards, byte for byte.
#include <ctype.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal_mark.h"
#include "ledger/ledger_disk.h"
#include "ledger/ledger_file.h"
#include "tests/support/admin_process.h"
#include "tests/support/journal_bytes.h"
#include "tests/support/server_process.h"
#include "tests/support/test_support.h"

// Builds small data directories, runs the admin tool on them as a separate process, and compares
// its output, exit status and the resulting files with expected bytes. The fixtures share one
// pattern: SetUp writes a known bank, a test replaces the data file or adds journals, logs and
// side files by hand, and Admin then runs one command on that directory. Tests of looking and
// refused commands take a snapshot with Directory_Bytes first and compare it afterwards. Later
// tests add a second process, a real bank server or a plain lock holder, which must be seen
// running before the tool is tried against it. environ is the environment handed to the lock
// holder when it is spawned.
extern char** environ;

namespace {

using testing_support::AdminRun;
using testing_support::Directory_Bytes;
using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

// text has the shape, where # stands for any digit.
bool Digits_Shaped(const std::string& text, const std::string& shape) {
    // Equal lengths are checked first because the loop indexes shape with a position taken from
    // text. It also makes the match cover the whole text: "12-" does not fit "##-#", though its
    // first three characters do.
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both branches of the conditional are true on a mismatch: for '#' when the character is
        // no digit, otherwise when the two characters differ. The cast is needed because isdigit
        // is undefined for a negative char, which a byte above 127 can be.
        if (shape[i] == '#' ? !isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// Checks the form only, so a month of 99 would pass. The shape is exactly 20 characters long, so
// callers must cut the time out of a log line before asking.
bool Looks_Like_Utc_Time(const std::string& text) {
    return Digits_Shaped(text, "####-##-##T##:##:##Z");
}

// A small bank: a key that differs from another only in case (the first
// answers), a balance as hand-typed, one that is no balance, a negative one.
const char SMALL_BANK[] =
    "Alice\t00aa\t400\r\n"
    "Bob\t11bb\t150.6\r\n"
    "alice\t00AA\t50\r\n"
    "Carol\t22cc\tinf\r\n"
    "Dave\t33dd\t-20\r\n"
    "Erin\t44ee\t400\r\n";

// One account, "A", key "k", balance 1, saved as UTF-16 (little end first).
const std::string UTF16_BANK(
    "\xFF\xFE"
    "A\0\t\0k\0\t\0"
    "1\0\r\0\n\0",
    16);

// GoogleTest builds a new fixture object for each test, so no bank carries over from one test to
// the next. The bank lives in a subdirectory of the temporary one: files such as server.err and
// holder.ready can then lie beside it without showing up in a snapshot of Data().
class AdminTest : public ::testing::Test {
protected:
    // Has no separator at its end, so code that joins a file name to it, or passes it to a program
    // wanting one, adds "/" itself.
    std::string Data() const { return dir_.File("data"); }
    std::string Data_File() const { return dir_.File("data/mirt_bank.tsv"); }
    std::string Log_File() const { return dir_.File("data/mirt_bank.admin.log"); }

    // The directory has to exist before the data file can be written into it. Tests that need
    // another bank overwrite the file, and tests that loop over whole directories remove and
    // create this one again.
    void SetUp() override {
        std::filesystem::create_directory(Data());
        Write_File(Data_File(), SMALL_BANK);
    }

    // Puts the directory option in front of the caller's arguments, so {"--tsv", "top", "100"}
    // runs as --data DIR --tsv top 100. The vector is taken by value because it is changed here.
    // Tests that need another directory, or none, call Run_Admin themselves.
    AdminRun Admin(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data", Data()});
        return testing_support::Run_Admin(BANK_ADMIN_PATH, args);
    }

    TempDir dir_;
};

// In SMALL_BANK the keys 00aa and 00AA are one key when case is ignored, and the names Alice and
// alice are one name. Asking by key must therefore give one row, and asking by name two, which is
// what tells the two kinds of lookup apart.
TEST_F(AdminTest, ShowFindsKeysIgnoringCaseAndEveryAccountOfAName) {
    // Both streams are compared whole, so a stray warning or a shifted column fails the case as
    // surely as a wrong balance.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // The columns are as wide as their longest cell: NAME takes five characters for Alice but four
    // when only Dave is shown. With --tsv there is no heading, and an empty note still leaves its
    // tab, hence the tab before each line end. One term that finds nothing is enough for exit
    // status 1, even when the others are shown.
    const std::vector<Case> cases = {
        // A key finds the account that answers for it, in any case.
        {{"show", "00AA"},
         0,
         "NAME   KEY   BALANCE  NOTE\n"
         "Alice  00aa      400\n",
         ""},
        // A name finds every account of it, the shadowed one marked.
        {{"show", "ALICE"},
         0,
         "NAME   KEY   BALANCE  NOTE\n"
         "Alice  00aa      400\n"
         "alice  00AA       50  shadowed: an earlier account has this key\n",
         ""},
        // Several at once, in file order; a balance as typed shows as read;
        // a line the bank does not load (its balance "inf") answers nothing.
        {{"--tsv", "show", "Erin", "11BB", "22cc"},
         1,
         "Bob\t11bb\t150\t\nErin\t44ee\t400\t\n",
         "bank-admin: show: no account has the key or name \"22cc\"\n"},
        // What finds nothing is said, and the rest still shows.
        {{"show", "nobody", "Dave"},
         1,
         "NAME  KEY   BALANCE  NOTE\n"
         "Dave  33dd      -20\n",
         "bank-admin: show: no account has the key or name \"nobody\"\n"},
    };
    // The cases can share one directory because show changes nothing. EXPECT rather than ASSERT
    // lets the remaining cases run after a failure, and the last argument tells which case failed.
    for (const Case& c : cases) {
        const AdminRun run = Admin(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_EQ(run.out, c.out) << c.args.back();
        EXPECT_EQ(run.err, c.err) << c.args.back();
    }
}

// Alice and Erin both hold 400, so only their order in the file decides between them; they get
// ranks 1 and 2, not a shared one.
TEST_F(AdminTest, TopListsLargestFirstEqualBalancesInFileOrder) {
    AdminRun run = Admin({"top", "3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "RANK  NAME   KEY   BALANCE\n"
              "   1  Alice  00aa      400\n"
              "   2  Erin   44ee      400\n"
              "   3  Bob    11bb      150\n");
    // More than there are: every account with a balance that answers.
    run = Admin({"--tsv", "top", "100"});
    // Of the six lines in SMALL_BANK four remain: Carol's "inf" is not loaded, and the second
    // Alice is shadowed by the first. A negative balance still ranks, at the end.
    EXPECT_EQ(run.out,
              "1\tAlice\t00aa\t400\n2\tErin\t44ee\t400\n3\tBob\t11bb\t150\n4\tDave\t33dd\t-20\n");
    // Each of these is a mistake in the command line, so the status is 2, the one for wrong usage,
    // and not 1, the one for finding nothing.
    for (const std::string bad : {"0", "-1", "ten", "1.5"}) {
        run = Admin({"top", bad});
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_NE(run.err.find("N must be a whole number"), std::string::npos) << bad;
    }
}

// The sum is 9223372036854775807 twice, plus 5, minus 7, which is 18446744073709551612. Added in
// file order it stands at 18446744073709551619 after the third account, beyond what even an
// unsigned 64-bit integer holds.
TEST_F(AdminTest, StatsCountsAndSumsExactlyBeyondSixtyFourBits) {
    // Three balances whose sum passes 2^63 - 1.
    Write_File(Data_File(),
               "A\tk1\t9223372036854775807\r\nB\tk2\t9223372036854775807\r\nC\tk3\t5\r\n"
               "D\tk4\t-7\r\n");
    const AdminRun run = Admin({"--tsv", "stats"});
    EXPECT_EQ(run.status, 0);
    // With --tsv each range is listed even when it is empty, so a script finds the same rows for
    // any bank. The ranges go by number of digits: 5 falls in 1-9, and the two largest balances
    // have 19 digits and so fall in the last, open range.
    EXPECT_EQ(run.out,
              "accounts\t4\n"
              "credits\t18446744073709551612\n"
              "largest\t9223372036854775807\n"
              "smallest\t-7\n"
              "balances\tnegative\t1\n"
              "balances\t0\t0\n"
              "balances\t1-9\t1\n"
              "balances\t10-99\t0\n"
              "balances\t100-999\t0\n"
              "balances\t1000-9999\t0\n"
              "balances\t10000-99999\t0\n"
              "balances\t100000-999999\t0\n"
              "balances\t1000000-9999999\t0\n"
              "balances\t10000000-99999999\t0\n"
              "balances\t100000000-999999999\t0\n"
              "balances\t1000000000-9999999999\t0\n"
              "balances\t10000000000-99999999999\t0\n"
              "balances\t100000000000-999999999999\t0\n"
              "balances\t1000000000000-9999999999999\t0\n"
              "balances\t10000000000000-99999999999999\t0\n"
              "balances\t100000000000000-999999999999999\t0\n"
              "balances\t1000000000000000-9999999999999999\t0\n"
              "balances\t10000000000000000-99999999999999999\t0\n"
              "balances\t100000000000000000-999999999999999999\t0\n"
              "balances\t1000000000000000000 and more\t2\n");
}

// Five accounts are counted because the shadowed one is loaded too, but it adds to neither the
// total nor the spread: 400 + 150 - 20 + 400 = 930, and the ranges hold 1 + 3 accounts. The
// fullest range gets a bar of 40 marks; one account against three is 13.3 marks, drawn as 14. The
// listing ends at the range of the largest balance.
TEST_F(AdminTest, StatsForPeopleShowsTheSpreadAsBars) {
    const AdminRun run = Admin({"stats"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "accounts: 5\n"
              "shadowed (key of an earlier account): 1\n"
              "total credits: 930\n"
              "largest balance: 400\n"
              "smallest balance: -20\n"
              "balances:\n"
              "   RANGE  ACCOUNTS\n"
              "negative         1  ##############\n"
              "       0         0\n"
              "     1-9         0\n"
              "   10-99         0\n"
              " 100-999         3  ########################################\n");
}

// Runs four changes one after another on the same directory, so each starts from the file the one
// before it saved. The data file and the log are judged only at the end, when they show the
// combined result.
TEST_F(AdminTest, ChangesWriteTheBanksFormatAndLogEachOne) {
    // The key is typed in the other case than in the file, and the output repeats it as typed. The
    // tab inside the reason is there on purpose: the log separates its fields by tabs, so it has
    // to be written as the escape \x09 to keep the field count right.
    AdminRun run = Admin({"give", "00AA", "25", "--why", "refund\tticket 7"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "give 00AA: 400 -> 425\n");
    // The bank's load kept its line aside, and said so.
    EXPECT_EQ(Read_File(dir_.File("data/mirt_bank.rejected")), "Carol\t22cc\tinf\r\n");
    // The change succeeds with status 0 and still writes to the error stream, so a script must not
    // take text there as a sign of failure.
    EXPECT_NE(run.err.find("bank-admin: give: the bank says: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("mirt_bank.rejected"), std::string::npos) << run.err;
    // Takes exactly what the account holds. A balance of 0 is the case in which the account
    // disappears from the saved file.
    run = Admin({"take", "44ee", "400", "--why", "cheater"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "take 44ee: 400 -> 0 (an empty account is not kept)\n");
    // No account has this key yet, so set needs --name to open one.
    run = Admin({"set", "55ff", "70", "--name", "Fay", "--why", "new player"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Moving to an unused key opens an account there under the old account's name. Only whole
    // credits go along: "150.6" was read as 150, and 150 is what arrives. In the --tsv output "-"
    // stands for a balance that did not exist before.
    run = Admin({"--tsv", "move", "11bb", "66gg", "--why", "reinstalled"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "11bb\t150\t0\n66gg\t-\t150\n");
    // The bank's own save: untouched lines as they were read (the shadowed
    // account, the texts no transaction changed), emptied accounts gone, a
    // new one at the end; the line it cannot load kept aside, byte for byte.
    EXPECT_EQ(Read_File(Data_File()),
              "Alice\t00aa\t425\r\n"
              "alice\t00AA\t50\r\n"
              "Dave\t33dd\t-20\r\n"
              "Fay\t55ff\t70\r\n"
              "Bob\t66gg\t150\r\n");
    // From here on the log is taken apart in two steps: first into lines without their time and
    // user, which differ between runs, then into fields, so that ids and marks can be checked for
    // how they relate instead of for fixed values.
    const std::string log = Read_File(Log_File());
    // Each line: a UTC time, the user, then the change; CR LF at its end.
    std::vector<std::string> entries;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = log.find("\r\n", at);
        // This has to stop the test: if no line end were found, end + 2 would wrap round to 1 and
        // the loop would go back to the start of the log.
        ASSERT_NE(end, std::string::npos) << "a log line without CR LF";
        const std::string line = log.substr(at, end - at);
        at = end + 2;
        // The shape check also proves that the line has at least 20 characters, which the look at
        // line[20] below depends on.
        ASSERT_TRUE(Looks_Like_Utc_Time(line.substr(0, 20))) << line;
        const size_t user_end = line.find('\t', 21);
        ASSERT_EQ(line[20], '\t') << line;
        ASSERT_NE(user_end, std::string::npos) << line;
        // The user begins at position 21, right after the tab that follows the 20 characters of
        // time, so a tab found at 21 itself would mean an empty user.
        EXPECT_GT(user_end, 21u) << "no user: " << line;
        // Keeps what follows the user, so the kind of entry or the command becomes the first
        // field.
        entries.push_back(line.substr(user_end + 1));
    }
    // Each change between its intent, which names the data file's mark
    // before it, and its outcome, naming the mark after: the next intent's.
    ASSERT_EQ(entries.size(), 14u) << log;
    // ids gets one entry for each change, marks two (before, then after), and changes one readable
    // line for each log entry, with the varying ids and marks left out.
    std::vector<std::string> ids;
    std::vector<std::string> marks;
    std::vector<std::string> changes;
    for (const std::string& entry : entries) {
        std::vector<std::string> fields;
        size_t start = 0;
        // Cuts at each tab. The last field has no tab behind it and is added after the loop, so
        // fields holds at least one element and fields[0] can be read for any entry.
        for (size_t tab; (tab = entry.find('\t', start)) != std::string::npos; start = tab + 1) {
            fields.push_back(entry.substr(start, tab - start));
        }
        fields.push_back(entry.substr(start));
        // The nine fields of an intent are the word itself, the id, the command, its arguments
        // joined by a blank, the key, the balance before, the balance after, the data file's mark
        // and the reason.
        if (fields[0] == "intent") {
            ASSERT_EQ(fields.size(), 9u) << entry;
            // A move logs two intents, one for each account, under a single id. Only the first may
            // add to ids and marks; otherwise the before and after pairs checked further down
            // would slip out of step.
            if (ids.empty() || ids.back() != fields[1]) {
                ids.push_back(fields[1]);
                marks.push_back(fields[7]);
            }
            changes.push_back("intent " + fields[2] + " " + fields[3] + ": " + fields[4] + " " +
                              fields[5] + " -> " + fields[6] + ": " + fields[8]);
        } else if (fields[0] == "outcome") {
            ASSERT_EQ(fields.size(), 5u) << entry;
            // An outcome closes the intent written last, so its id must be the newest one
            // collected. Its fourth field is the mark of the data file after the save.
            EXPECT_EQ(fields[1], ids.back()) << entry;
            EXPECT_EQ(fields[2], "done") << entry;
            marks.push_back(fields[3]);
            changes.push_back("outcome");
        } else {
            changes.push_back(entry);
        }
    }
    // The order matters as much as the text: intent, then the change, then the outcome. Give, take
    // and set make three entries each and move makes five, because both of its accounts are logged
    // twice, which gives the 14 asserted above.
    EXPECT_EQ(changes, (std::vector<std::string>{
                           "intent give 00AA 25: 00AA 400 -> 425: refund\\x09ticket 7",
                           "give\t00AA\t400\t425\trefund\\x09ticket 7",
                           "outcome",
                           "intent take 44ee 400: 44ee 400 -> 0: cheater",
                           "take\t44ee\t400\t0\tcheater",
                           "outcome",
                           "intent set 55ff 70: 55ff - -> 70: new player",
                           "set\t55ff\t-\t70\tnew player",
                           "outcome",
                           "intent move 11bb 66gg: 11bb 150 -> 0: reinstalled",
                           "intent move 11bb 66gg: 66gg - -> 150: reinstalled",
                           "move\t11bb\t150\t0\treinstalled",
                           "move\t66gg\t-\t150\treinstalled",
                           "outcome",
                       }));
    ASSERT_EQ(ids.size(), 4u);
    // A set drops duplicates, so a size of 4 shows that no two changes share an id.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 4u);
    // before, after of each: the mark one change leaves is the next one's
    // before, and the last is the data file's.
    ASSERT_EQ(marks.size(), 8u);
    // marks runs before, after, before, after, so the pairs to compare are 1 and 2, 3 and 4, 5 and
    // 6. The last element has no successor and is compared with the data file itself below.
    for (size_t i = 1; i + 1 < marks.size(); i += 2) EXPECT_EQ(marks[i], marks[i + 1]);
    const std::string saved = Read_File(Data_File());
    const JournalMarkClass now = JournalMarkClass::Of_Bytes(saved.data(), saved.size());
    char checksum[16];
    // In the log a mark is the size in decimal, a colon and the checksum as eight hex digits. The
    // width of 8 keeps leading zeros, without which a small checksum would not match the logged
    // text.
    snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(now.Checksum));
    EXPECT_EQ(marks.back(), std::to_string(now.Size) + ":" + checksum);
}

// Separates two kinds of no. Status 2 means the command line itself is wrong, whatever the bank
// holds; status 3 means the command is well formed but this bank does not allow it.
TEST_F(AdminTest, RefusedAndBadChangesLeaveTheDirectoryAsItWas) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_holds;
    };
    // Each change breaks a single rule. Taking 401 from an account of 400 is refused by one
    // credit; giving 9223372036854775807 to the same account would pass the largest 64-bit
    // balance; 00aa and 00AA are one account to move; and 22cc is in the file, but its balance
    // cannot be read, so it counts as no account.
    const std::vector<Case> cases = {
        {{"give", "00aa", "5"}, 2, "needs a reason: --why TEXT"},
        {{"give", "00aa", "5", "--why", ""}, 2, "needs a reason"},
        {{"give", "00aa", "1,000", "--why", "x"}, 2, "AMOUNT must be whole credits"},
        {{"give", "00aa", "0", "--why", "x"}, 2, "1 or more"},
        {{"set", "00aa", "-5", "--why", "x"}, 2, "BALANCE must be whole credits"},
        {{"set", "00aa", "12.5", "--why", "x"}, 2, "BALANCE must be whole credits"},
        {{"set", "bad\tkey", "5", "--name", "X", "--why", "x"}, 2, "cannot be in the data file"},
        {{"set", "77hh", "5", "--name", "tab\there", "--why", "x"},
         2,
         "cannot be in the data file"},
        {{"show", "00aa", "--why", "x"}, 2, "takes no --why"},
        {{"move", "00aa", "00AA", "--why", "x"}, 2, "the same account"},
        {{"take", "00aa", "401", "--why", "x"}, 3, "holds 400 credits, less than 401"},
        {{"take", "99zz", "1", "--why", "x"}, 3, "no account has the key \"99zz\""},
        {{"give", "99zz", "1", "--why", "x"}, 3, "--name NAME opens one"},
        {{"give", "22cc", "1", "--why", "x"}, 3, "no account has the key \"22cc\""},
        {{"give", "00aa", "9223372036854775807", "--why", "x"}, 3, "would hold more than"},
        {{"move", "99zz", "00aa", "--why", "x"}, 3, "no account has the key"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"--colour", "show", "x"}, 2, "unknown option \"--colour\""},
        {{"top"}, 2, "wrong number of arguments"},
    };
    // Taken once, before the first run. As no case may change anything, each later snapshot is
    // compared with this one, and damage done by an early case would show in the later ones too.
    const auto before = Directory_Bytes(Data());
    for (const Case& c : cases) {
        const AdminRun run = Admin(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.err_holds;
        EXPECT_NE(run.err.find(c.err_holds), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.err_holds;
        // A refused change adds no lock file's traces beyond the lock itself.
        auto after = Directory_Bytes(Data());
        // The lock file and the log may come into being when a change is tried, so they are left
        // out of the comparison; the log is checked by itself after the loop. mirt_bank.rejected
        // is not left out: a refused change must not put Carol's line aside either.
        after.erase(std::remove_if(after.begin(), after.end(),
                                   [](const auto& file) {
                                       return file.first == "mirt_bank.lock" ||
                                              file.first == "mirt_bank.admin.log";
                                   }),
                    after.end());
        EXPECT_EQ(after, before) << c.err_holds;
    }
    EXPECT_EQ(Read_File(Log_File()), "");
}

// The line for 22cc exists, but its balance "inf" keeps it from loading, so set treats the key as
// new: it needs --name and reports "no account" as the state before. The save that follows leaves
// out the old line, which by then is kept in mirt_bank.rejected, so nothing typed by hand is lost.
TEST_F(AdminTest, SetOpensAnAccountForALineTheBankCannotLoad) {
    const AdminRun run = Admin({"set", "22CC", "30", "--name", "Carol", "--why", "typo"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "set 22CC: no account -> 30\n");
    const std::string data = Read_File(Data_File());
    EXPECT_NE(data.find("Carol\t22CC\t30\r\n"), std::string::npos) << data;
    EXPECT_EQ(data.find("inf"), std::string::npos) << data;
    EXPECT_EQ(Read_File(dir_.File("data/mirt_bank.rejected")), "Carol\t22cc\tinf\r\n");
}

// Status 4 stands for a bank that could not be reached or read, as opposed to 3 for a change that
// was refused. It is the same for commands that look and commands that change.
TEST_F(AdminTest, MissingDirectoryOrUnreadableFileIsExitFour) {
    // Calls Run_Admin directly because Admin would put the fixture's own directory, which exists,
    // in front.
    AdminRun run =
        testing_support::Run_Admin(BANK_ADMIN_PATH, {"--data", dir_.File("nowhere"), "show", "x"});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("nowhere"), std::string::npos) << run.err;
    run = testing_support::Run_Admin(
        BANK_ADMIN_PATH, {"--data", dir_.File("nowhere"), "set", "x", "1", "--why", "y"});
    EXPECT_EQ(run.status, 4);
    // A data file that cannot be read is never written over.
    std::filesystem::remove(Data_File());
    // A directory under the data file's name cannot be read as a file by any user, so the case
    // does not depend on permissions. The real file has to be removed first, since a directory
    // cannot be created over it.
    std::filesystem::create_directory(Data_File());
    run = Admin({"give", "00aa", "1", "--why", "x"});
    EXPECT_EQ(run.status, 4) << run.err;
    // Still a directory, so the failed give did not put a new data file in its place.
    EXPECT_TRUE(std::filesystem::is_directory(Data_File()));
    run = Admin({"stats"});
    EXPECT_EQ(run.status, 4) << run.err;
}

// A data file in a form the bank cannot read: every command that reads the
// bank says which file and why (no system error is behind it), and nothing
// in the directory changes.
TEST_F(AdminTest, AFileTheBankCannotReadIsRefusedWithTheBanksReason) {
    // reason is matched right behind the quoted path, so the message has to name the file and the
    // cause together.
    struct Case {
        std::string name;
        std::string data;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"utf-16", UTF16_BANK, "could not be read: it is saved as UTF-16"},
        {"cr only", "A\tk\t1\rB\tl\t2\r",
         "could not be read: its lines end in carriage returns alone"},
    };
    // Three commands that look and one that changes. The change is held to the same result as the
    // others: status 4, not 3.
    const std::vector<std::vector<std::string>> commands = {
        {"show", "k"}, {"top", "1"}, {"stats"}, {"give", "k", "1", "--why", "x"}};
    for (const Case& c : cases) {
        // Written before the snapshot, so the snapshot holds this case's file and serves for all
        // four commands.
        Write_File(Data_File(), c.data);
        const auto before = Directory_Bytes(Data());
        for (const std::vector<std::string>& args : commands) {
            const AdminRun run = Admin(args);
            EXPECT_EQ(run.status, 4) << c.name << ": " << args[0];
            EXPECT_EQ(run.out, "") << c.name << ": " << args[0];
            EXPECT_NE(run.err.find("\"" + Data_File() + "\" " + c.reason), std::string::npos)
                << c.name << ": " << run.err;
            EXPECT_EQ(run.err.find("Windows error"), std::string::npos)
                << c.name << ": " << run.err;
            // Nothing is filtered out here, so even the attempted give must leave no lock file and
            // no log behind.
            EXPECT_EQ(Directory_Bytes(Data()), before) << c.name << ": " << args[0];
        }
    }
}

// A player's new key that already holds a balance: the old key's balance is
// added to it, and the old account goes.
TEST_F(AdminTest, MoveAddsTheBalanceToOneTheNewKeyHolds) {
    // The old key is typed in the other case to show that move finds accounts as show does. 150
    // and 400 make 550, and the account at the new key keeps its own name, Erin, and its place in
    // the file.
    const AdminRun run = Admin({"move", "11BB", "44ee", "--why", "reinstalled"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "move 11BB: 150 -> 0 (an empty account is not kept)\n"
              "move 44ee: 400 -> 550\n");
    EXPECT_EQ(Read_File(Data_File()),
              "Alice\t00aa\t400\r\n"
              "alice\t00AA\t50\r\n"
              "Dave\t33dd\t-20\r\n"
              "Erin\t44ee\t550\r\n");
    // One move gives one log line for each account, both with the same reason, so a search for
    // either key finds it. The keys stand there as typed.
    const std::string log = Read_File(Log_File());
    EXPECT_NE(log.find("\tmove\t11BB\t150\t0\treinstalled\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tmove\t44ee\t400\t550\treinstalled\r\n"), std::string::npos) << log;
}

TEST_F(AdminTest, HelpForTheToolAndForEachCommand) {
    // Help is asked for without --data, so it must work where there is no bank at all.
    AdminRun run = testing_support::Run_Admin(BANK_ADMIN_PATH, {"--help"});
    EXPECT_EQ(run.status, 0);
    // Looks for the start of each command's usage instead of the whole text, so the descriptions
    // can be reworded without touching the test.
    for (const char* word :
         {"show KEY|NAME", "top N", "stats", "set KEY BALANCE", "give KEY", "take KEY",
          "move OLD-KEY NEW-KEY", "check", "repair", "history KEY", "journal FILE", "Exit status"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
    run = testing_support::Run_Admin(BANK_ADMIN_PATH, {"move", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("usage: bank-admin [--data DIR] [--tsv] move OLD-KEY NEW-KEY"),
              std::string::npos);
    EXPECT_NE(run.out.find("--why TEXT"), std::string::npos);
    // With no arguments the tool also explains itself, but on the error stream and with status 2,
    // so a script that lost its arguments does not take it for success.
    run = testing_support::Run_Admin(BANK_ADMIN_PATH, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no command given"), std::string::npos);
}

TEST_F(AdminTest, ControlBytesInNamesAreShownEscaped) {
    // The name holds an ESC byte followed by "[2J", which a terminal obeys by clearing its screen.
    // Printed raw, a player's name could wipe the output being read.
    Write_File(Data_File(), "Ev\x1b[2Jil\t00aa\t5\r\n");
    const AdminRun run = Admin({"--tsv", "show", "00aa"});
    EXPECT_EQ(run.out, "Ev\\x1B[2Jil\t00aa\t5\t\n");
}

}  // namespace

namespace {

using testing_support::JournalBytes;

// A directory with one of each kind of trouble, and the side files a bank
// leaves beside its data file.
class AdminCheckTest : public AdminTest {
protected:
    // Takes a bare file name, so the same helper serves the live journal and the journals kept
    // aside under longer names.
    void Write_Journal(const std::string& name, const std::string& bytes) {
        Write_File(dir_.File("data/" + name), bytes);
    }
    // A journal headed with this mark follows a data file of exactly these bytes. A test that
    // edits the data file afterwards turns the journal into one of another file, so the mark must
    // be taken from the final contents.
    static JournalMarkClass Mark_Of(const std::string& bytes) {
        return JournalMarkClass::Of_Bytes(bytes.data(), bytes.size());
    }
};

TEST_F(AdminCheckTest, NamesEveryProblemWithItsLineAndChangesNothing) {
    // Each line but the first, the blank sixth and the last carries one kind of trouble. The text
    // is split after \0 because the digits that follow would otherwise be read as part of the same
    // octal escape and vanish from the balance.
    const char bytes[] =
        "Alice\t00aa\t400\r\n"
        "Bob\t11bb\t150.6\r\n"
        "alice\t00AA\t50\r\n"
        "Carol\t22cc\tinf\r\n"
        "Dave\t33dd\t-20\r\n"
        "\r\n"
        "Eve 44ee 10\r\n"
        "Frank\t55ff\r\n"
        "Gus\t66gg\t1,000\r\n"
        "Hal\t77hh\t30\0"
        "00\r\n"
        "Ida\t88ii\t5\n";
    // The length is given because the text holds a NUL, at which a string built from the pointer
    // alone would end. The 1 taken off is the terminator of the literal.
    const std::string data(bytes, sizeof bytes - 1);
    Write_File(Data_File(), data);
    // Headed with the data file's own mark, so check reports its two changes as waiting to be
    // applied and not as a problem.
    Write_Journal("mirt_bank.journal", JournalBytes()
                                           .Header(Mark_Of(data))
                                           .Change("00aa", "Alice", 410)
                                           .Change("99zz", "Zed", 7)
                                           .bytes);
    // One good record and then bytes that are none: the count of readable records must stop at 1.
    Write_Journal("mirt_bank.journal.damaged-20260101-000000",
                  JournalBytes().Header(JournalMarkClass()).Change("k", "n", 1).bytes + "junk");
    Write_File(dir_.File("data/mirt_bank.rejected"), "one\r\ntwo\r\n");
    // A temporary file with text but no line end counts as one line. It is listed, yet not among
    // the problems.
    Write_File(dir_.File("data/mirt_bank.tsv.tmp"), "partial");
    Write_File(dir_.File("data/mirt_bank.tsv.edited-20260101-000000"), "a\tb\t1\r\n");
    // Has no name the bank uses, so it must not appear in the listing.
    Write_File(dir_.File("data/unrelated.txt"), "not the bank's\n");
    const auto before = Directory_Bytes(Data());

    const AdminRun run = Admin({"check"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(
        run.out,
        "data file: \"" + Data_File() +
            "\"\n"
            "bytes: " +
            std::to_string(data.size()) +
            "\n"
            "encoding: 8-bit text\n"
            "lines: 11\n"
            "line ends: mixed: 10 CR LF, 1 LF\n"
            "accounts: 6\n"
              "identity: none yet: a server makes one at its start\n"
            "journal: belongs to the data file: 2 change(s) since the last save, applied at "
            "load\n"
            "server: none holds the directory\n"
            "side files:\n"
            "FILE                                       HOLDS\n"
            "mirt_bank.journal.damaged-20260101-000000      1  record(s)\n"
            "mirt_bank.rejected                             2  line(s)\n"
            "mirt_bank.tsv.edited-20260101-000000           1  line(s)\n"
            "mirt_bank.tsv.tmp                              1  line(s)\n"
            "11 problem(s):\n"
            "  mirt_bank.journal.damaged-20260101-000000 holds a damaged journal (1 record(s) "
            "readable before the damage); the bank does not have it: take it in with "
            "bank-admin journal mirt_bank.journal.damaged-20260101-000000 and bank-admin set "
            "KEY BALANCE --name NAME --why TEXT, then run bank-admin handled "
            "mirt_bank.journal.damaged-20260101-000000 --why TEXT\n"
            "  mirt_bank.rejected holds 2 line(s) of the data file that a load could not take "
            "in; the bank does not have it: take it in with bank-admin set KEY BALANCE --name "
            "NAME --why TEXT, then run bank-admin handled mirt_bank.rejected --why TEXT\n"
            "  mirt_bank.tsv.edited-20260101-000000 holds 1 line(s) of an outside edit that a "
            "save replaced; the bank does not have it: take it in with bank-admin set KEY "
            "BALANCE --name NAME --why TEXT, then run bank-admin handled "
            "mirt_bank.tsv.edited-20260101-000000 --why TEXT\n"
            "  line 2: balance \"150.6\" is not whole credits in digits: the bank reads it as "
            "150\n"
            "  line 3: key \"00AA\" is also on line 1 as \"00aa\": line 1 answers for it, this "
            "account is never used\n"
            "  line 4: balance \"inf\" is not a balance the bank reads whole: not loaded; the "
            "bank keeps it in mirt_bank.rejected at its next load\n"
            "  line 5: balance -20 is negative\n"
            "  line 7: fields separated by blanks, not tabs: not loaded; the bank keeps it in "
            "mirt_bank.rejected at its next load\n"
            "  line 8: no balance: reads as 0, and the next save drops the account\n"
            "  line 9: balance \"1,000\" is not a balance the bank reads whole: not loaded; "
            "the bank keeps it in mirt_bank.rejected at its next load\n"
            "  line 10: holds a NUL byte: not loaded; the bank keeps it in mirt_bank.rejected "
            "at its next load\n");
    // check reports what the next load would do, but does none of it: the journal is still
    // unapplied and the lines are still in the data file.
    EXPECT_EQ(Directory_Bytes(Data()), before);
}

// Every balance that reads otherwise than versions reading through a 32-bit
// float read it is listed, with both values; one read alike is not.
TEST_F(AdminCheckTest, ListsEveryBalanceTheFloatReadingReadOtherwise) {
    // A 32-bit float keeps 24 significant bits, so 0x1000001, which is 16777217, becomes 16777216,
    // and 9223372036854775807.5 rounds up to 2^63, one past the largest balance. 150.6 gives 150
    // either way and is not listed, nor is 16777217 typed in plain digits.
    Write_File(Data_File(),
               "Ann\t00aa\t1e18\r\nBob\t11bb\t150.6\r\nCy\t22cc\t9223372036854775807.5\r\n"
               "Dee\t33dd\t0x1000001\r\nEd\t44ee\t16777217\r\n");
    const AdminRun run = Admin({"--tsv", "check"});
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<std::string> listed;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // The odd balances may be reported as other kinds of problem as well, so only rows of this
        // one kind are collected for the comparison.
        if (line.find("\tread-otherwise\t") != std::string::npos) listed.push_back(line);
    }
    EXPECT_EQ(listed,
              (std::vector<std::string>{
                  "problem\t1\tread-otherwise\tbalance \"1e18\" reads as 1000000000000000000; "
                  "earlier versions read it through a 32-bit float as 999999984306749440",
                  "problem\t3\tread-otherwise\tbalance \"9223372036854775807.5\" reads as "
                  "9223372036854775807; earlier versions read it through a 32-bit float as no "
                  "balance and did not load the line",
                  "problem\t4\tread-otherwise\tbalance \"0x1000001\" reads as 16777217; "
                  "earlier versions read it through a 32-bit float as 16777216"}))
        << run.out;
}

// Every kind of side file the bank (or the tool) leaves beside the data
// file is listed with its lines or journal records; nothing else is.
TEST_F(AdminCheckTest, ListsEverySideFileWithWhatItHolds) {
    const std::string data = "Alice\t00aa\t400\r\n";
    Write_File(Data_File(), data);
    // Used twice below, once whole and once with bytes added behind it: both must count 2 records,
    // since neither the header nor the trailing bytes are records.
    const std::string two_changes = JournalBytes()
                                        .Header(Mark_Of(data))
                                        .Change("00aa", "Alice", 1)
                                        .Change("11bb", "B", 2)
                                        .bytes;
    Write_Journal("mirt_bank.journal.unapplied-20260101-000000", two_changes);
    Write_Journal("mirt_bank.journal.damaged-20260101-000000", two_changes + "junk");
    Write_File(dir_.File("data/mirt_bank.tsv.replaced-20260101-000000"), "a\tb\t1\r\nc\td\t2\r\n");
    Write_File(dir_.File("data/mirt_bank.tsv.edited-20260101-000000"), "a\tb\t1\r\n");
    // Three lines, the last without a line end, so the count cannot simply be the number of line
    // ends.
    Write_File(dir_.File("data/mirt_bank.tsv.before-repair-20260101-000000"), "x\r\ny\r\nz");
    Write_File(dir_.File("data/mirt_bank.admin.log"), "one\r\n");
    Write_File(dir_.File("data/mirt_bank.history"), "h1\r\nh2\r\nh3\r\nh4\r\n");
    Write_File(dir_.File("data/mirt_bank.rejected"), "r\r\n");
    Write_File(dir_.File("data/mirt_bank.tsv.tmp"), "");
    // Looks like a companion of the data file, but its ending is none that the bank or the tool
    // gives, so it is not listed.
    Write_File(dir_.File("data/mirt_bank.tsv.bak"), "not the bank's\r\n");
    const auto before = Directory_Bytes(Data());
    const AdminRun run = Admin({"--tsv", "check"});
    // The files holding what the bank does not have fail the check.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    std::string listed;
    size_t at = 0;
    // Picks the side file rows out of the full report. Each one is copied with its line end, and
    // the search goes on right behind it.
    while ((at = run.out.find("side-file\t", at)) != std::string::npos) {
        const size_t end = run.out.find('\n', at);
        listed += run.out.substr(at, end + 1 - at);
        at = end + 1;
    }
    // Rows come in order of name. Journals are measured in records and all other files in lines;
    // the empty temporary file is listed with 0.
    EXPECT_EQ(listed,
              "side-file\tmirt_bank.admin.log\t1\tline(s)\n"
              "side-file\tmirt_bank.history\t4\tline(s)\n"
              "side-file\tmirt_bank.journal.damaged-20260101-000000\t2\trecord(s)\n"
              "side-file\tmirt_bank.journal.unapplied-20260101-000000\t2\trecord(s)\n"
              "side-file\tmirt_bank.rejected\t1\tline(s)\n"
              "side-file\tmirt_bank.tsv.before-repair-20260101-000000\t3\tline(s)\n"
              "side-file\tmirt_bank.tsv.edited-20260101-000000\t1\tline(s)\n"
              "side-file\tmirt_bank.tsv.replaced-20260101-000000\t2\tline(s)\n"
              "side-file\tmirt_bank.tsv.tmp\t0\tline(s)\n");
    EXPECT_EQ(Directory_Bytes(Data()), before);
}

TEST_F(AdminCheckTest, ACleanBankHasNoProblems) {
    // 16 bytes for Alice's line and 14 for Bob's make the 30 reported below.
    Write_File(Data_File(), "Alice\t00aa\t400\r\nBob\t11bb\t150\r\n");
    // Without this the report would say that no identity exists yet. A known one lets the whole
    // output be compared exactly.
    testing_support::Give_Identity(Data());
    const AdminRun run = Admin({"--tsv", "check"});
    EXPECT_EQ(run.status, 0) << run.out;
    // An exact comparison shows what is absent: no problem row and no side file row, although the
    // directory also holds the identity.
    EXPECT_EQ(run.out, "fact\tdata-file\t\"" + Data_File() +
                           "\"\n"
                           "fact\tbytes\t30\n"
                           "fact\tencoding\t8-bit text\n"
                           "fact\tlines\t2\n"
                           "fact\tline-ends\tCR LF\n"
                           "fact\taccounts\t2\n"
              "fact\tidentity\t" + std::string(testing_support::TEST_IDENTITY) + "\n"
                           "fact\tjournal\tnone\n"
                           "fact\tserver\tnone holds the directory\n");
}

// A first name whose ANSI letters are a byte order mark's bytes: the bank
// reads such a file (it writes them itself), so check and repair must not
// take it for UTF-16.
TEST_F(AdminCheckTest, ANameStartingLikeAByteOrderMarkIsNotUtf16) {
    // The first two bytes are those of a big-endian byte order mark, so looking at them alone
    // would give the wrong answer; what follows has to be weighed too.
    const std::string data = "\xFE\xFF\xFF\xFF\t00aa\t400\r\n";
    Write_File(Data_File(), data);
    AdminRun run = Admin({"--tsv", "check"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The two commands spell it differently: check gives the kind in small letters with --tsv,
    // while repair writes "UTF-16" in a sentence. Hence the different search texts here and below.
    EXPECT_EQ(run.out.find("utf-16"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("fact\taccounts\t1\n"), std::string::npos) << run.out;
    run = Admin({"repair"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("UTF-16"), std::string::npos) << run.out;
    // repair still succeeds and rewrites nothing that differs: the high bytes of the name come
    // through unchanged.
    EXPECT_EQ(Read_File(Data_File()), data);
}

TEST_F(AdminCheckTest, EncodingsAndJournalsTheBankCannotUse) {
    struct Case {
        std::string name;
        std::string data;
        // The journal is given per case because some faults lie in the data file alone and others
        // only in how the journal relates to it.
        std::string journal;  // empty: none
        std::string kind;
    };
    const std::string plain = "Alice\t00aa\t400\r\n";
    // The UTF-16 texts are built with explicit lengths because every second byte is NUL. The case
    // of another file's journal has a perfectly good journal; only its mark belongs to different
    // bytes.
    const std::vector<Case> cases = {
        {"utf-16", UTF16_BANK, "", "utf-16"},
        {"utf-16 big end",
         std::string("\xFE\xFF\0A\0\t\0k\0\t\0"
                     "1",
                     12),
         "", "utf-16"},
        {"cr only", "A\tk\t1\rB\tl\t2\r", "", "cr-only"},
        {"utf-8 mark", "\xEF\xBB\xBF" + plain, "", "utf-8-mark"},
        {"journal of another file", plain,
         JournalBytes().Header(Mark_Of("Other\tkk\t1\r\n")).Change("00aa", "A", 1).bytes,
         "journal-other-file"},
        {"damaged journal", plain,
         [&] {
             // The damage goes into the first of two changes, with a good record left behind it.
             // Broken bytes at the very end could pass for a write that was cut short, which is a
             // different finding.
             JournalBytes journal;
             journal.Header(Mark_Of(plain)).Change("00aa", "A", 1).Change("00aa", "A", 2);
             std::string bytes = journal.bytes;
             // starts[0] is the header, so starts[1] is where the first change begins. Flipping
             // one bit inside it leaves the length as it was, but its checksum no longer holds.
             bytes[journal.starts[1] + 12] ^= 0x40;  // inside the first change
             return bytes;
         }(),
         "journal-damaged"},
    };
    for (const Case& c : cases) {
        Write_File(Data_File(), c.data);
        // Clears the journal of the case before; a case without one would otherwise be judged with
        // it. Removing a file that is not there is no error.
        std::filesystem::remove(dir_.File("data/mirt_bank.journal"));
        if (!c.journal.empty()) Write_Journal("mirt_bank.journal", c.journal);
        const auto before = Directory_Bytes(Data());
        const AdminRun run = Admin({"--tsv", "check"});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.out.find("problem\t"), std::string::npos) << c.name;
        // The tabs on both sides make this match a whole field, so a kind that merely begins the
        // same way does not count.
        EXPECT_NE(run.out.find("\t" + c.kind + "\t"), std::string::npos) << c.name << run.out;
        EXPECT_EQ(Directory_Bytes(Data()), before) << c.name;
    }
}

// journal FILE lists what a journal holds, through the bank's own reader,
// whatever data file it follows, and says where it stops when it is not whole.
TEST_F(AdminCheckTest, JournalListsTheChangesOfAJournalKeptAside) {
    // The journal follows the contents that SetUp wrote. The mark is kept in a variable because
    // its size and checksum are also expected in the printed heading.
    const JournalMarkClass followed = Mark_Of(SMALL_BANK);
    char sum[16];
    snprintf(sum, sizeof sum, "%08x", static_cast<unsigned int>(followed.Checksum));
    const unsigned char written_in[16] = {0xab, 0xcd, 0xef, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    JournalBytes good;
    // Numbering starts at 41 and the save record takes a number too, so the three changes are 41,
    // 42 and 44. The gap at 43 is what later lets the damaged case tell exactly which record was
    // lost.
    good.Header(followed, 41, written_in)
        .Change("00aa", "Alice", 410)
        .Change("11bb", "Ev\x1b[2Jil\tx", 7)
        .Save(Mark_Of("Alice\t00aa\t410\r\n"))
        .Change("00aa", "Alice", 0);
    // The second change's checksum broken, a good record behind it.
    std::string damaged = good.bytes;
    // starts[2] is the second change, after the header and the first one. Its bytes stay in place
    // with one bit flipped, so the reader must skip it and pick up again at the save record.
    damaged[good.starts[2] + 10] ^= 0x20;
    // Adds the first 13 bytes of a real record to a whole journal, as if the last write had
    // stopped partway.
    const std::string torn = good.bytes + good.bytes.substr(good.starts[1], 13);
    const std::string first_only = "41\t00aa\tAlice\t410\n";
    const std::string all =
        first_only + "42\t11bb\tEv\\x1B[2Jil\\x09x\t7\n" + "44\t00aa\tAlice\t0\n";
    // out is compared whole, while err is searched for a part only, since that message also holds
    // the path.
    struct Case {
        std::string name;
        std::string file;   // in data/; "": none there
        std::string bytes;
        bool tsv;
        int status;
        std::string out;    // exact
        std::string err;    // a part of it; "": none at all
    };
    const std::string kept = "mirt_bank.journal.unapplied-20260101-000000";
    // Status 0 is a whole journal, 1 one that was listed but is not whole, and 4 something that is
    // no journal or is not there. In the damaged case 41 is listed, the save at 43 is readable, so
    // just 42 is missing, and 44 follows. A header of 20 bytes is too short to tell what it
    // follows, so nothing is listed.
    const std::vector<Case> cases = {
        {"whole, for people", kept, good.bytes, false, 0,
         "journal: \"" + dir_.File("data/" + kept) +
             "\"\n"
             "follows: a data file of " +
             std::to_string(sizeof SMALL_BANK - 1) + " byte(s), CRC-32C " + sum +
             "\n"
             "written in: the data directory of identity abcdef01000000000000000000000009\n"
             "changes: 3\n"
             "SEQUENCE  KEY   NAME              BALANCE\n"
             "      41  00aa  Alice                 410\n"
             "      42  11bb  Ev\\x1B[2Jil\\x09x        7\n"
             "      44  00aa  Alice                   0\n",
         ""},
        {"whole, for scripts", kept, good.bytes, true, 0, all, ""},
        // The records on both sides of the damage; the save record behind it
        // tells which were lost.
        {"damaged", "mirt_bank.journal.damaged-20260101-000000", damaged, true, 1,
         first_only + "44\t00aa\tAlice\t0\n",
         "a record whose checksum does not hold at byte " + std::to_string(good.starts[2]) +
             ": bytes " + std::to_string(good.starts[2]) + " to " +
             std::to_string(good.starts[3]) +
             " are damaged, records 42 to 42 lost; the intact records on both sides are listed"},
        {"torn tail", "mirt_bank.journal", torn, true, 1, all,
         "13 byte(s) of a record cut short at byte " + std::to_string(good.bytes.size())},
        {"header cut short", "mirt_bank.journal", good.bytes.substr(0, 20), false, 1,
         "journal: \"" + dir_.File("data/mirt_bank.journal") +
             "\"\nfollows: nothing: no whole header\nchanges: 0\n",
         "20 byte(s) of a header cut short at byte 0"},
        {"not a journal", "mirt_bank.tsv", SMALL_BANK, false, 4, "",
         "is not a journal this bank reads: it holds no journal header at byte 0"},
        {"missing", "", "", false, 4, "", "it is not there"},
    };
    for (const Case& c : cases) {
        // The case without a file still needs a path to ask for, so it gets a name that no case
        // writes.
        const std::string name = c.file.empty() ? "mirt_bank.journal.gone" : c.file;
        if (!c.file.empty()) Write_Journal(c.file, c.bytes);
        const auto before = Directory_Bytes(Data());
        std::vector<std::string> args = {"journal", dir_.File("data/" + name)};
        // Goes before the command word; Admin then puts --data in front of both.
        if (c.tsv) args.insert(args.begin(), "--tsv");
        const AdminRun run = Admin(args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.name;
        // Searching for an empty text would succeed on any output, so a case that expects silence
        // has to compare with "" instead.
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "") << c.name;
        } else {
            EXPECT_NE(run.err.find("bank-admin: journal: "), std::string::npos) << c.name;
            EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
        }
        EXPECT_EQ(Directory_Bytes(Data()), before) << c.name;
        // Takes this case's journal away before the next one. The data file stays: the case that
        // uses its name wrote the same bytes as SetUp.
        if (!c.file.empty() && c.file != "mirt_bank.tsv") {
            std::filesystem::remove(dir_.File("data/" + c.file));
        }
    }
}

}  // namespace

namespace {

using testing_support::ServerProcess;
using Clock = ServerProcess::Clock;

// A limit for a machine under heavy load, not a delay: the waits that use it end as soon as the
// awaited text or exit arrives.
const auto PATIENCE = std::chrono::seconds(60);
// Text the server prints around its life. Reading up to it lines a test up with the server; if the
// wording of the server changes, these waits run out.
const char LOAD_BANNER[] = "Loading Bank System Plugin by Mirt version 0.9";
const char UNLOAD_BANNER[] = "Un-Loading Bank System Plugin by Mirt version 0.9";

TEST_F(AdminTest, ChangesAreRefusedWhileABankServerHoldsTheDirectoryAndAllowedAfter) {
    // Uses the real server and module, so the lock met here is the one a running bank takes and
    // not an imitation.
    ServerProcess server;
    ASSERT_TRUE(server.Start(BANK_SERVER_PATH, BANK_MODULE_PATH, Data(), dir_.File("server.err")));
    // Until the load has finished the server may not hold the directory yet, and a change tried
    // too early could be let through.
    ASSERT_TRUE(server.Wait_Until_Loaded(Clock::now() + PATIENCE));
    // Read after the load but before any save, so it still has the line that the load put aside;
    // the comparison near the end relies on that.
    const std::string before = Read_File(Data_File());

    AdminRun run = Admin({"set", "00aa", "1", "--why", "while running"});
    // The process number lets an administrator find the server in question, so it must be that of
    // the process started here.
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("in use by another bank (process " + std::to_string(server.Pid()) + ")"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Read_File(Log_File()), "");
    // Looking is allowed meanwhile, and check names the holder.
    run = Admin({"show", "00aa"});
    EXPECT_EQ(run.status, 0) << run.err;
    run = Admin({"--tsv", "check"});
    // Only the kind of problem is looked for, because SMALL_BANK has problems of its own that fail
    // the check anyway.
    EXPECT_NE(run.out.find("\tlocked\t"), std::string::npos) << run.out;

    // Waits for the banner and then for the process to end. Only after the exit is it certain that
    // the save is complete and the lock given up, which both of the checks below need.
    ASSERT_TRUE(server.Send("quit\n"));
    ASSERT_TRUE(server.Read_Until(UNLOAD_BANNER, Clock::now() + PATIENCE));
    ASSERT_TRUE(server.Wait_Until(Clock::now() + PATIENCE).has_value());
    // The server's unload saved the same accounts back, less the line its
    // load kept aside.
    std::string kept = before;
    // Cuts out the one line, its CR LF included, leaving what the server should have saved. The
    // other odd text, "150.6", must still be there as typed.
    kept.erase(kept.find("Carol"), strlen("Carol\t22cc\tinf\r\n"));
    EXPECT_EQ(Read_File(Data_File()), kept);
    run = Admin({"set", "00aa", "1", "--why", "after it quit"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(Read_File(Data_File()).find("Alice\t00aa\t1\r\n"), std::string::npos);
}

}  // namespace

namespace {

// Another process holding the directory's lock the way a bank does.
TEST_F(AdminTest, ChangesAndRepairAreRefusedWhileAnotherProcessHoldsTheLock) {
    // The holder creates this file once it has the lock. It lies outside the data directory, so
    // the snapshots do not contain it.
    const std::string ready = dir_.File("holder.ready");
    const std::string directory = Data() + "/";
    // The argument list must begin with the program and end with a null pointer, as posix_spawn
    // has no other way to find its end.
    const char* arguments[] = {LOCK_HOLDER_PATH, directory.c_str(), ready.c_str(), nullptr};
    pid_t holder = 0;
    // The cast only satisfies the older signature, which takes pointers to non-const characters.
    // holder receives the process number expected in the refusals below.
    ASSERT_EQ(posix_spawn(&holder, LOCK_HOLDER_PATH, nullptr, nullptr,
                          const_cast<char* const*>(arguments), environ),
              0);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Looks every 10 milliseconds, so the usual wait is short; the deadline keeps a holder that
    // never gets ready from hanging the run.
    while (!File_Exists(ready) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The loop above also ends when time runs out, so this tells the two endings apart before
    // anything relies on the lock.
    ASSERT_TRUE(File_Exists(ready));
    // Taken after the lock, so the lock file as the holder left it is part of what the refused
    // commands must not touch.
    const auto before = Directory_Bytes(Data());
    // repair and new-identity write to the directory as much as give and move do, and so must stop
    // at the same lock.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"give", "00aa", "5", "--why", "x"},
          std::vector<std::string>{"move", "00aa", "12ab", "--why", "x"},
          std::vector<std::string>{"new-identity", "--why", "x"},
          std::vector<std::string>{"repair"}}) {
        const AdminRun run = Admin(args);
        EXPECT_EQ(run.status, 3) << args[0] << ": " << run.err;
        EXPECT_NE(run.err.find("(process " + std::to_string(holder) + ")"), std::string::npos)
            << run.err;
    }
    EXPECT_EQ(Directory_Bytes(Data()), before);
    // SIGKILL cannot be caught, so the holder gets no chance to release anything. What frees the
    // directory is the end of the process alone, as after a crash.
    kill(holder, SIGKILL);
    int status = 0;
    // Waits until the process is really gone; a give started sooner might still find the lock
    // held. It also collects the child, so none is left behind.
    waitpid(holder, &status, 0);
    // The lock goes with the process.
    const AdminRun run = Admin({"give", "00aa", "5", "--why", "x"});
    EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace

namespace {

// The side file of that kind in the data directory; "" when there is none,
// and a failure when there are several.
std::string Only_Side_File(const std::string& directory, const std::string& prefix) {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // Comparing from position 0 over the length of the prefix is a test for how the name
        // begins; a name shorter than the prefix simply differs.
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // EXPECT records the failure but lets the loop go on, so with several matches the last one
        // met is returned, in whatever order the directory lists them.
        EXPECT_TRUE(found.empty()) << "two side files: " << found << " and " << name;
        found = name;
    }
    return found;
}

TEST_F(AdminTest, RepairConvertsWhatTheBankCannotReadAndKeepsTheOriginal) {
    struct Case {
        std::string name;
        std::string original;
        std::string repaired;
        // Has a default because most cases put nothing aside and can then leave the field out.
        std::string rejected = "";  // what mirt_bank.rejected holds afterwards
    };
    // A character that has no place in 8 bits becomes "?", so the new file loses something and the
    // kept original matters. In the last case both bad lines go aside as they were, the first
    // still with its bare LF, while "0042" keeps its zeros and only gains the line end it lacked.
    const std::vector<Case> cases = {
        // Little end first, with a character beyond 8 bits (U+20AC).
        {"utf-16le",
         std::string("\xFF\xFE"
                     "A\0n\0n\0\t\0k\0"
                     "1\0\t\0"
                     "5\0\r\0\n\0"
                     "\xAC\x20\t\0k\0"
                     "2\0\t\0"
                     "7\0\r\0\n\0",
                     36),
         "Ann\tk1\t5\r\n?\tk2\t7\r\n"},
        {"utf-16be",
         std::string("\xFE\xFF\0B\0\t\0k\0\t\0"
                     "9",
                     12),
         "B\tk\t9\r\n"},
        {"cr only", "A\tk1\t1\rB\tk2\t2\r", "A\tk1\t1\r\nB\tk2\t2\r\n"},
        // Lines the bank cannot load go aside, as at its start; the rest is
        // written as the bank writes it.
        {"lines that cannot load", "A\tk1\t1\r\nbad line\nB\tk2\t1,000\r\nC\tk3\t0042",
         "A\tk1\t1\r\nC\tk3\t0042\r\n", "bad line\nB\tk2\t1,000\r\n"},
    };
    for (const Case& c : cases) {
        // Each case needs an empty directory: repair leaves an original, a log and perhaps
        // rejected lines behind, and Only_Side_File accepts just one match.
        std::filesystem::remove_all(Data());
        std::filesystem::create_directory(Data());
        Write_File(Data_File(), c.original);
        const AdminRun run = Admin({"repair"});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(Read_File(Data_File()), c.repaired) << c.name;
        EXPECT_EQ(Read_File(dir_.File("data/mirt_bank.rejected")), c.rejected) << c.name;
        const std::string kept = Only_Side_File(Data(), "mirt_bank.tsv.before-repair-");
        // Stops the test if no original was found, since the path built from an empty name below
        // would be the directory itself.
        ASSERT_FALSE(kept.empty()) << c.name;
        // The name ends in a stamp of eight digits, a dash and six digits.
        EXPECT_TRUE(Digits_Shaped(kept, "mirt_bank.tsv.before-repair-########-######")) << kept;
        EXPECT_EQ(Read_File(dir_.File("data/" + kept)), c.original) << c.name;
        EXPECT_NE(run.out.find("the original is kept as " + kept), std::string::npos) << run.out;
        // A repair concerns no single account, so the log has "-" where other changes have their
        // key.
        EXPECT_NE(Read_File(Log_File()).find("\trepair\t-\t"), std::string::npos) << c.name;
        // A second repair keeps the first one's original: neither replaces the other.
        ASSERT_EQ(Admin({"repair"}).status, 0) << c.name;
        EXPECT_EQ(Read_File(dir_.File("data/" + kept)), c.original) << c.name;
        EXPECT_EQ(Read_File(Data_File()), c.repaired) << c.name;
    }
}

}  // namespace

namespace {

// An account's past is gathered from three places: the history file, the tool's own log, and the
// journal, whose changes are not in the data file yet. Each is given moves of a second account,
// which must not show up in the answer.
TEST_F(AdminCheckTest, HistoryListsAnAccountsMovesNewestFirst) {
    const std::string data = "Alice\t00aa\t400\r\nBob\t11bb\t5\r\n";
    Write_File(Data_File(), data);
    // Continues the numbering at 7, above the 3, 4 and 6 in the history file, as a journal begun
    // after the last save would.
    Write_Journal("mirt_bank.journal", JournalBytes()
                                           .Header(Mark_Of(data), 7)
                                           .Change("00AA", "Alice", 450)
                                           .Change("11bb", "Bob", 9)
                                           .Change("00aa", "Alice", 430)
                                           .bytes);
    Write_File(dir_.File("data/mirt_bank.history"),
               "2026-01-02T10:00:00Z\t3\t00aa\tAlice\t300\r\n"
               "2026-01-02T10:00:00Z\t4\t11bb\tBob\t5\r\n"
               "2026-01-03T11:00:00Z\t6\t00aa\tAlice\t400\r\n");
    Write_File(Log_File(),
               "2026-01-02T12:00:00Z\tops\tgive\t00AA\t300\t400\tbirthday\r\n"
               "2026-01-02T12:30:00Z\tops\tgive\t11bb\t5\t6\tother\r\n");
    const auto before = Directory_Bytes(Data());
    // The key is typed in a third mix of cases, matching neither 00aa nor 00AA as they are stored.
    AdminRun run = Admin({"--tsv", "history", "00Aa"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Journal changes come first because they are newer than any save; they carry "-" for a time,
    // and the later one, 430, precedes 450. The rest is merged by time, so the entry from the log
    // lands between the two from the history.
    EXPECT_EQ(run.out,
              "-\tjournal\t430\tnot saved yet; name Alice\n"
              "-\tjournal\t450\tnot saved yet; name Alice\n"
              "2026-01-03T11:00:00Z\thistory\t400\tsaved; name Alice\n"
              "2026-01-02T12:00:00Z\tbank-admin\t400\tgive by ops (was 300): birthday\n"
              "2026-01-02T10:00:00Z\thistory\t300\tsaved; name Alice\n");
    run = Admin({"history", "77zz"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no moves of \"77zz\" are known"), std::string::npos);
    EXPECT_EQ(Directory_Bytes(Data()), before);
}

}  // namespace

namespace {

// check judges each line as the ledger's own load does: on files full of
// edge cases, it counts the accounts the ledger counts, and every line it
// does not count as an account or blank it names as a problem.
TEST_F(AdminCheckTest, CountsTheAccountsTheLedgersLoadCounts) {
    // A mark at the start, NUL bytes, blanks for tabs, repeated tabs, signs and exponents, missing
    // fields, overlong fields, bare CR and bare LF. What each should count is not written down:
    // the ledger's answer is the measure, so the two readers cannot drift apart unnoticed.
    const std::vector<std::string> files = {
        "\xEF\xBB\xBF"
        "A\tk1\t1\r\n",
        std::string("A\tk1\t1\r\nB\tk\0"
                    "2\t2\r\nC\tk3\t3",
                    24),
        "\t\tA\t\tk1\t\t5\t\textra\r\n  \r\n\r\nB k2 3\r\n",
        "A\tk1\t  7 \r\nB\tk2\t1e3\r\nC\tk3\t0x10\r\nD\tk4\t+5\r\nE\tk5\t-0\r\nF\tk6\t.\r\n",
        "A\tk1\r\nB\r\n\tk2\r\nC\tk3\t\r\n",
        std::string(70, 'n') + "\t" + std::string(70, 'k') + "\t" + std::string(30, '1') + "\r\n" +
            "x\ty\t" + std::string(19, '9') + "\r\n",
        "A\tk1\t1\rB\tk2\t2\r\n",
        "A\tK1\t1\nB\tk1\t2\na\tk1\t3\n",
    };
    // The number of the file in the list is the only label these inputs have, so it is part of the
    // failure text.
    for (size_t i = 0; i < files.size(); ++i) {
        Write_File(Data_File(), files[i]);
        const AdminRun run = Admin({"--tsv", "check"});
        const size_t at = run.out.find("fact\taccounts\t");
        ASSERT_NE(at, std::string::npos) << i << ": " << run.out;
        // atoi stops at the line end behind the number, so the rest of the report does no harm.
        const int counted = std::atoi(run.out.c_str() + at + strlen("fact\taccounts\t"));
        // Declared before the ledger, which gets its address, and therefore destroyed after it.
        RealDiskClass disk;
        LedgerFileClass ledger(&disk, testing_support::Host_Console_Report());
        ledger.Path = Data_File().c_str();
        // The tool has already finished and, as check only looks, the ledger reads the same bytes
        // here.
        EXPECT_EQ(counted, ledger.Count_Accounts()) << "file " << i;
    }
}

}  // namespace

namespace {

// On a directory whose bank is in a database, the data file is not the bank:
// the commands go to the database (here: named nowhere, so none is reached),
// repair is refused, and nothing in the directory changes.
TEST_F(AdminTest, ADirectoryWhoseBankIsInADatabaseIsNotReadAsAFileStore) {
    // The data file from SetUp is left in place on purpose: a tool that ignored the setting would
    // find a bank there and answer from it.
    Write_File(dir_.File("data/mirt_bank.ini"), "[MirtBankSystem]\nMirtBankStore=postgresql\n");
    const auto before = Directory_Bytes(Data());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "00aa"}, std::vector<std::string>{"check"},
          std::vector<std::string>{"give", "00aa", "1", "--why", "x"}}) {
        const AdminRun run = Admin(args);
        EXPECT_EQ(run.status, 4) << args[0];
        // The two streams are joined because the test leaves open on which of them a command gives
        // the reason.
        EXPECT_NE((run.out + run.err).find("names no database (MirtBankDatabase)"),
                  std::string::npos)
            << run.out << run.err;
        // Alice is in the data file only, so her name in the output would show that the file had
        // been read.
        EXPECT_EQ(run.out.find("Alice"), std::string::npos) << "read the data file: " << run.out;
    }
    const AdminRun repair = Admin({"repair"});
    // Status 3 and not 4: repair works on data files alone, so it is refused without trying to
    // reach a database.
    EXPECT_EQ(repair.status, 3);
    EXPECT_NE(repair.err.find("kept in a database (MirtBankStore in mirt_bank.ini)"),
              std::string::npos)
        << repair.err;
    EXPECT_EQ(repair.out, "");
    EXPECT_EQ(Directory_Bytes(Data()), before);
}

// A misnamed store is neither bank: the tool works on none and says why.
TEST_F(AdminTest, AMisnamedStoreIsRefusedAndTheDataFileIsLeftAlone) {
    // One step away from the accepted word "postgresql". Falling back to the data file here could
    // change a bank that is not the one in use.
    Write_File(dir_.File("data/mirt_bank.ini"), "[MirtBankSystem]\nMirtBankStore=postgres\n");
    const auto before = Directory_Bytes(Data());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "00aa"}, std::vector<std::string>{"check"},
          std::vector<std::string>{"give", "00aa", "1", "--why", "x"},
          std::vector<std::string>{"repair"}}) {
        const AdminRun run = Admin(args);
        // All four get the same status, the looking commands included, since without a known store
        // there is no bank to look at.
        EXPECT_EQ(run.status, 3) << args[0];
        EXPECT_NE(run.err.find("MirtBankStore = \"postgres\" in mirt_bank.ini names no store "
                               "this build knows (file or postgresql)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("Alice"), std::string::npos) << "read the data file: " << run.out;
    }
    EXPECT_EQ(Directory_Bytes(Data()), before);
}

}  // namespace

namespace {

// The bank as a server would answer: the journal's changes since the last
// save applied, when the journal follows the data file.
TEST_F(AdminCheckTest, LookingAppliesTheJournalAsTheBanksLoadDoes) {
    const std::string data = "Alice\t00aa\t400\r\nBob\t11bb\t5\r\n";
    Write_File(Data_File(), data);
    // One change is to an existing account, under its key in other case, and one opens a new
    // account, so both ways of applying a change are covered.
    Write_Journal("mirt_bank.journal", JournalBytes()
                                           .Header(Mark_Of(data))
                                           .Change("00AA", "Alice", 450)
                                           .Change("22cc", "Cleo", 70)
                                           .bytes);
    const auto before = Directory_Bytes(Data());
    AdminRun run = Admin({"--tsv", "show", "00aa", "22CC", "Bob"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The rows follow the bank's order and not that of the arguments: the account opened by the
    // journal comes after those of the file.
    EXPECT_EQ(run.out, "Alice\t00aa\t450\t\nBob\t11bb\t5\t\nCleo\t22cc\t70\t\n");
    run = Admin({"--tsv", "top", "1"});
    EXPECT_EQ(run.out, "1\tAlice\t00aa\t450\n");
    run = Admin({"--tsv", "stats"});
    // 450 + 5 + 70 = 525. Only the part before "largest" is compared, as the figures after it are
    // covered by the tests of stats.
    EXPECT_EQ(run.out.substr(0, run.out.find("largest")),
              "accounts\t3\njournal-changes\t2\ncredits\t525\n");
    // The changes were applied in the tool's memory alone; the data file still says 400 and the
    // journal is untouched.
    EXPECT_EQ(Directory_Bytes(Data()), before);

    // A journal of another data file is not applied (the bank keeps it aside).
    Write_Journal(
        "mirt_bank.journal",
        JournalBytes().Header(Mark_Of("Other\tkk\t1\r\n")).Change("00aa", "Alice", 999).bytes);
    run = Admin({"--tsv", "show", "00aa"});
    // The old balance, not 999: the mark in the header is of other bytes, so the change says
    // nothing about this file.
    EXPECT_EQ(run.out, "Alice\t00aa\t400\t\n");

    // A first run killed before its first save: no data file, a journal of
    // "no data file", replayed in full.
    std::filesystem::remove(Data_File());
    Write_Journal("mirt_bank.journal",
                  JournalBytes().Header(JournalMarkClass()).Change("33dd", "Dana", 12).bytes);
    run = Admin({"--tsv", "show", "33dd"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Dana\t33dd\t12\t\n");
}

}  // namespace

namespace {

// The history a server keeps at each save, and the tool's own changes: all
// of an account's moves, newest first, after a restart.
TEST_F(AdminTest, HistoryShowsTheMovesTheBankKeptAtEachSave) {
    // The key is stored as K1 and the player joins as k1, so the history lines expected below also
    // show that the stored spelling is kept.
    Write_File(Data_File(), "Ann\tK1\t100\r\n");
    ServerProcess server;
    ASSERT_TRUE(server.Start(BANK_SERVER_PATH, BANK_MODULE_PATH, Data(), dir_.File("server.err")));
    ASSERT_TRUE(server.Read_Until(LOAD_BANNER, Clock::now() + PATIENCE));
    const std::string last = "page 1: The current limit is: 3000 credits.";
    // From 100 the deposit leads to 150 and the withdrawal to 120. The history is expected to hold
    // both, so a save has to fall between the two and not only at the end.
    ASSERT_TRUE(
        server.Send("join 1 k1 1000 Ann\nsay 1 !bank dp 50\nevent 16\n"
                    "say 1 !bank wd 30\nquit\n"));
    ASSERT_TRUE(server.Read_Until(UNLOAD_BANNER, Clock::now() + PATIENCE));
    // The server must have ended before the history is read and before the tool makes a change of
    // its own in the same directory.
    ASSERT_TRUE(server.Wait_Until(Clock::now() + PATIENCE).has_value());
    const std::string history = Read_File(dir_.File("data/mirt_bank.history"));
    EXPECT_NE(history.find("\tK1\tAnn\t150\r\n"), std::string::npos) << history;
    EXPECT_NE(history.find("\tK1\tAnn\t120\r\n"), std::string::npos) << history;
    // Brings the balance from 120 to 125, the newest move.
    ASSERT_EQ(Admin({"give", "K1", "5", "--why", "sorry"}).status, 0);
    const AdminRun run = Admin({"--tsv", "history", "K1"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Newest first: the tool's give (its own save kept it in the history
    // too, at the same second or later), then the server's two moves.
    std::vector<std::string> balances;
    size_t at = 0;
    while (at < run.out.size()) {
        const size_t end = run.out.find('\n', at);
        const std::string line = run.out.substr(at, end - at);
        at = end + 1;
        // Holds the position of the second tab, so the balance, which is the third field, runs
        // from just behind it to the next tab.
        const size_t third = line.find('\t', line.find('\t') + 1);
        balances.push_back(line.substr(third + 1, line.find('\t', third + 1) - third - 1));
    }
    // At least three and not exactly three, because the give may be listed from the log and again
    // from the history. It also guards the indexes counted from the end below.
    ASSERT_GE(balances.size(), 3u) << run.out;
    // Counted from the end because the oldest moves are the last rows, and the number of rows
    // above them is not fixed.
    EXPECT_EQ(balances[balances.size() - 1], "150") << run.out;
    EXPECT_EQ(balances[balances.size() - 2], "120") << run.out;
    EXPECT_EQ(balances[0], "125") << run.out;
}

TEST_F(AdminTest, NoHistoryIsKeptWhenTheSettingsTurnItOff) {
    // With the history off the balance goes from 400 to 405 unrecorded. Once the line is removed
    // the next give records 410, which shows that keeping a history is the default.
    Write_File(dir_.File("data/mirt_bank.ini"), "[MirtBankSystem]\nMirtBankHistory=off\n");
    ASSERT_EQ(Admin({"give", "00aa", "5", "--why", "x"}).status, 0);
    EXPECT_FALSE(File_Exists(dir_.File("data/mirt_bank.history")));
    Write_File(dir_.File("data/mirt_bank.ini"), "[MirtBankSystem]\n");
    ASSERT_EQ(Admin({"give", "00aa", "5", "--why", "x"}).status, 0);
    EXPECT_NE(Read_File(dir_.File("data/mirt_bank.history")).find("\t00aa\tAlice\t410\r\n"),
              std::string::npos);
}

}  // namespace

namespace {

// check fails while a side file holds lines, accounts or journal records the
// bank does not have, and passes for the records of what was done, and for
// an empty file of either kind; handled moves one out of its way.
TEST_F(AdminCheckTest, ExitsOneWhileASideFileHoldsWhatTheBankDoesNotHave) {
    const std::string data = "Alice\t00aa\t400\r\n";
    // A record with no header in front, which is how the tail cut from a journal is kept. Less its
    // last three bytes it serves below as a tail holding no whole record.
    const std::string record = JournalBytes().Change("k", "n", 1).bytes;
    const std::string journal = JournalBytes().Header(Mark_Of(data)).Change("k", "n", 1).bytes;
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        const char* take_in;  // the command check names, for status 1
    };
    // The name alone does not decide: mirt_bank.rejected fails the check with a line in it and
    // passes when empty. An imported file, an original kept by repair, the log and the history
    // pass although they hold lines, since the bank already has what they tell.
    const Case cases[] = {
        {"mirt_bank.rejected", "Carol\t22cc\tinf\r\n", 1, "bank-admin set KEY BALANCE"},
        {"mirt_bank.rejected", "", 0, ""},
        {"mirt_bank.tsv.edited-20260101-000000", "a\tb\t1\r\n", 1, "bank-admin set KEY BALANCE"},
        {"mirt_bank.tsv.replaced-20260101-000000", "a\tb\t1\r\n", 1,
         "bank-admin set KEY BALANCE"},
        {"mirt_bank.journal.unapplied-20260101-000000", journal, 1,
         "bank-admin journal mirt_bank.journal.unapplied-20260101-000000 and bank-admin set"},
        {"mirt_bank.journal.damaged-20260101-000000", journal + "junk", 1,
         "bank-admin journal mirt_bank.journal.damaged-20260101-000000 and bank-admin set"},
        {"mirt_bank.journal.torn-20260101-000000", record, 1,
         "bank-admin journal mirt_bank.journal.torn-20260101-000000 and bank-admin set"},
        // A torn tail without one whole record never held an acknowledged change.
        {"mirt_bank.journal.torn-20260101-000000", record.substr(0, record.size() - 3), 0, ""},
        {"mirt_bank.tsv.imported-20260101-000000", "a\tb\t1\r\n", 0, ""},
        {"mirt_bank.tsv.before-repair-20260101-000000", "a\tb\t1\r\n", 0, ""},
        {"mirt_bank.admin.log", "one\r\n", 0, ""},
        {"mirt_bank.history", "h1\r\n", 0, ""},
    };
    for (const Case& c : cases) {
        // A file left by the case before would be a problem of its own, so each case starts from
        // an empty directory with one good account.
        std::filesystem::remove_all(Data());
        std::filesystem::create_directory(Data());
        Write_File(Data_File(), data);
        Write_File(dir_.File("data/") + c.name, c.bytes);
        AdminRun run = Admin({"check"});
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out << run.err;
        if (c.status == 0) {
            EXPECT_NE(run.out.find("no problems found"), std::string::npos) << c.name << run.out;
            // There is nothing to hand over in these cases, so the steps with handled below are
            // left out.
            continue;
        }
        EXPECT_NE(run.out.find(std::string("  ") + c.name + " holds "), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(c.take_in), std::string::npos) << c.name << "\n" << run.out;
        // Marked handled: moved into mirt_bank.handled/, logged, and check passes.
        run = Admin({"handled", c.name, "--why", "taken in by hand"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(File_Exists(dir_.File("data/") + c.name));
        // The bytes are compared because handled files the evidence away; it does not delete or
        // rewrite it.
        EXPECT_EQ(Read_File(dir_.File("data/mirt_bank.handled/") + c.name), c.bytes);
        EXPECT_NE(Read_File(Log_File()).find(std::string("\thandled\t") + c.name +
                                             "\t-\tmirt_bank.handled/" + c.name +
                                             "\ttaken in by hand\r\n"),
                  std::string::npos);
        run = Admin({"check"});
        // Passing now also shows that neither the log entry nor the new subdirectory counts as a
        // problem.
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.out << run.err;
    }
}

TEST_F(AdminCheckTest, HandledTakesOnlySideFilesOfTheDataDirectory) {
    Write_File(dir_.File("data/mirt_bank.rejected"), "x\r\n");
    // A second file of one name handled gets a name of its own there.
    ASSERT_EQ(Admin({"handled", "mirt_bank.rejected", "--why", "a"}).status, 0);
    // The same name with other contents, so that overwriting the first file could not go
    // unnoticed.
    Write_File(dir_.File("data/mirt_bank.rejected"), "z\r\n");
    // A full path is accepted as well, as long as it leads into the data directory.
    ASSERT_EQ(Admin({"handled", dir_.File("data/mirt_bank.rejected"), "--why", "b"}).status, 0);
    EXPECT_EQ(Read_File(dir_.File("data/mirt_bank.handled/mirt_bank.rejected")), "x\r\n");
    EXPECT_EQ(Read_File(dir_.File("data/mirt_bank.handled/mirt_bank.rejected-2")), "z\r\n");
    const auto before = Directory_Bytes(Data());
    // The data file, the log and an original kept by repair are not for filing away, a path out of
    // the directory is not followed, and the last is shaped like the id of a change that no log
    // entry here mentions.
    for (const char* refused : {"mirt_bank.tsv", "mirt_bank.admin.log", "../outside",
                                "mirt_bank.tsv.before-repair-20260101-000000", "0123abcd"}) {
        const AdminRun run = Admin({"handled", refused, "--why", "no"});
        EXPECT_EQ(run.status, 2) << refused << run.err;
    }
    // The name is of a kind that handled accepts, but no such file exists, so the status is 4
    // instead of the 2 given for the names above.
    EXPECT_EQ(Admin({"handled", "mirt_bank.journal.torn-1", "--why", "none there"}).status, 4);
    EXPECT_EQ(Directory_Bytes(Data()), before);
    // By now the file has been moved away as well; status 2 shows that the lack of a reason is
    // found first.
    EXPECT_EQ(Admin({"handled", "mirt_bank.rejected"}).status, 2);  // no reason
}

}  // namespace

namespace {

// A change cut off after it took effect (its intent logged, no outcome): check
// and history tell it, the same change is refused until --again names it.
TEST_F(AdminTest, AChangeCutOffAfterItTookEffectIsToldAndNotMadeTwiceByAccident) {
    // Erin held 400 and was given 5; the kill came before the outcome.
    Write_File(Data_File(), std::string(SMALL_BANK).replace(
                                std::string(SMALL_BANK).find("Erin\t44ee\t400"), 13,
                                "Erin\t44ee\t405"));
    // An intent and the line of its change, but no outcome. The data file above already holds 405,
    // so everything agrees that the change was made.
    Write_File(Log_File(),
               "2026-01-01T00:00:00Z\top\tintent\t0123abcd\tgive\t44ee 5\t44ee\t400\t405\t"
               "1:00000000\tbonus\r\n"
               "2026-01-01T00:00:00Z\top\tgive\t44ee\t400\t405\tbonus\r\n");
    AdminRun run = Admin({"check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("a change was cut off before its outcome was logged: give 44ee 5 at "
                           "2026-01-01T00:00:00Z by op (intent 0123abcd; \"44ee\" 400 -> 405): "
                           "bonus; it took effect"),
              std::string::npos)
        << run.out;
    run = Admin({"history", "44ee"});
    // The entry is shown among the account's moves with a note, so nobody reading the history
    // takes it for an ordinary, completed give.
    EXPECT_NE(run.out.find("give by op (was 400), cut off before its outcome was logged (intent "
                           "0123abcd): it took effect; bonus"),
              std::string::npos)
        << run.out;
    const auto before = Directory_Bytes(Data());
    // Exactly the command that was cut off, as someone would type it again after seeing no result.
    run = Admin({"give", "44ee", "5", "--why", "bonus"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("To make it once more, add --again 0123abcd"), std::string::npos)
        << run.err;
    // An id that is not the one cut off does not make it again.
    EXPECT_EQ(Admin({"give", "44ee", "5", "--why", "bonus", "--again", "ffff"}).status, 3);
    // Refused before the bank is taken: nothing in the directory changes.
    EXPECT_EQ(Directory_Bytes(Data()), before);
    // Another change is not the same change.
    EXPECT_EQ(Admin({"give", "44ee", "6", "--why", "bonus", "--again", "0123abcd"}).status, 2);
    // With the right id the give is made on top of the first one: 405 + 5 = 410.
    run = Admin({"give", "44ee", "5", "--why", "bonus", "--again", "0123abcd"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "give 44ee: 405 -> 410\n");
    // Making it again also settles the old intent: an outcome is logged under its id, so check has
    // nothing left to report.
    EXPECT_NE(Read_File(Log_File()).find("\toutcome\t0123abcd\thandled\t-\tmade again as "),
              std::string::npos);
    EXPECT_EQ(Admin({"check"}).out.find("cut off"), std::string::npos);
}

TEST_F(AdminTest, AChangeCutOffBeforeItTookEffectMayBeMadeAndIsMarkedHandled) {
    // Only the intent is in the log, and Erin still holds 400 in the data file, the balance from
    // before the change.
    Write_File(Log_File(),
               "2026-01-01T00:00:00Z\top\tintent\t0123abcd\tgive\t44ee 5\t44ee\t400\t405\t"
               "1:00000000\tbonus\r\n");
    AdminRun run = Admin({"check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("bonus; it did not take effect"), std::string::npos) << run.out;
    // No --again is needed, because the first attempt changed nothing and this one cannot double
    // it.
    run = Admin({"give", "44ee", "5", "--why", "bonus"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Still cut off until someone says it is seen to.
    EXPECT_NE(Admin({"check"}).out.find("cut off"), std::string::npos);
    // handled takes the id of an intent as well as the name of a side file. The repeated give
    // logged an id of its own, so the old intent stays open until this is said.
    run = Admin({"handled", "0123abcd", "--why", "given again"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Admin({"check"}).out.find("cut off"), std::string::npos);
}

}  // namespace

namespace {

using testing_support::JournalBytes;

// Goes into journal headers in the tests that first call Give_Identity, so that journal and
// directory are of one identity. If the identity given there changes, these bytes must change with
// it.
const unsigned char TEST_IDENTITY_BYTES[16] = {0x5e, 0xed, 0xc0, 0xde, 0x00, 0x11, 0x22, 0x33,
                                               0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb};

class NewIdentityTest : public AdminTest {
protected:
    std::string Identity_File() const { return dir_.File("data/mirt_bank.id"); }
    std::string Journal_File() const { return dir_.File("data/mirt_bank.journal"); }
    // Reads the data file at the time of the call, so a journal headed with it belongs to the
    // directory only if the file is not changed afterwards.
    JournalMarkClass Data_Mark() const {
        const std::string data = Read_File(Data_File());
        return JournalMarkClass::Of_Bytes(data.data(), data.size());
    }
};

// Looking never makes the identity a server would make at its start.
TEST_F(NewIdentityTest, LookingNeverMakesTheIdentity) {
    // The header names no identity, which gives each command a journal to read and no reason to
    // invent one.
    Write_File(Journal_File(), JournalBytes().Header(Data_Mark()).Change("00aa", "Alice", 5).bytes);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "00aa"}, std::vector<std::string>{"top", "3"},
          std::vector<std::string>{"stats"}, std::vector<std::string>{"check"},
          std::vector<std::string>{"history", "00aa"},
          std::vector<std::string>{"journal", Journal_File()}}) {
        const AdminRun run = Admin(args);
        // Allows 0 and 1, since check rightly finds problems in SMALL_BANK. What must not happen
        // is a command that fails before it has looked, which would prove nothing about the
        // identity.
        EXPECT_LT(run.status, 2) << args[0] << ": " << run.err;
        EXPECT_FALSE(File_Exists(Identity_File())) << args[0];
    }
}

TEST_F(NewIdentityTest, RefusedWhileSomethingStillBelongsToThePresentIdentity) {
    testing_support::Give_Identity(Data());
    // Each case has one obstacle, either in the journal or in the file of open transactions, and
    // said is the words that must name it.
    struct Case {
        const char* name;
        std::string journal;    // "" : none
        std::string unsettled;  // "" : none
        const char* said;
    };
    const std::string open_entry = std::string(32, 'a') +
                                   "\t2026-01-01T00:00:00Z\t00aa\tAlice\t50\twithdrawal\n";
    // The first journal belongs to this data file, so its one change can be counted as missing
    // from it. The second is headed for having no data file, so its change cannot be set against
    // this one. The last has no change at all, but bytes between two headers that cannot be read.
    const std::vector<Case> cases = {
        {"an open transaction", "", open_entry, "holds 1 open transaction(s)"},
        {"unsaved changes",
         JournalBytes().Header(Data_Mark(), 1, TEST_IDENTITY_BYTES).Change("00aa", "Alice", 9).bytes,
         "", "the journal holds 1 change(s) the data file lacks"},
        {"another file's changes",
         JournalBytes().Header(JournalMarkClass(), 1, TEST_IDENTITY_BYTES)
             .Change("00aa", "Alice", 9)
             .bytes,
         "", "the journal holds changes the data file lacks"},
        {"damage", JournalBytes().Header(Data_Mark(), 1, TEST_IDENTITY_BYTES).bytes + "junk" +
                       JournalBytes().Header(Data_Mark()).bytes,
         "", "the journal holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are cleared so that a refusal comes from this case's obstacle and not from
        // the one before.
        std::filesystem::remove(Journal_File());
        std::filesystem::remove(Data() + "/" + BANK_UNSETTLED_FILE);
        if (!c.journal.empty()) Write_File(Journal_File(), c.journal);
        if (!c.unsettled.empty()) Write_File(Data() + "/" + BANK_UNSETTLED_FILE, c.unsettled);
        auto before = Directory_Bytes(Data());
        const AdminRun run = Admin({"new-identity", "--why", "second server"});
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // The lock file names the last holder; all else is as it was.
        auto after = Directory_Bytes(Data());
        // Both snapshots are filtered because the lock file is missing before the first case and
        // present from then on. The list holds pointers so that the vectors themselves are changed
        // and not copies.
        for (auto* files : {&before, &after}) {
            files->erase(std::remove_if(files->begin(), files->end(),
                                        [](const auto& file) { return file.first == "mirt_bank.lock"; }),
                         files->end());
        }
        EXPECT_EQ(after, before);
    }
}

// A copy made to start a second server: its own identity, and the journal
// started afresh under it, so that a server there takes it as its own.
TEST_F(NewIdentityTest, GivesACopyItsOwnIdentityAndAJournalUnderIt) {
    testing_support::Give_Identity(Data());
    // A header without changes: the journal is of the old identity but holds nothing the data file
    // lacks, so there is no ground to refuse.
    Write_File(Journal_File(), JournalBytes().Header(Data_Mark(), 1, TEST_IDENTITY_BYTES).bytes);
    const std::string data = Read_File(Data_File());
    const AdminRun run = Admin({"new-identity", "--why", "second server"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string made = Read_File(Identity_File());
    // 32 hex digits and a line end. The length is asserted because the pieces cut from it below
    // rely on it.
    ASSERT_EQ(made.size(), 33u);
    EXPECT_NE(made, std::string(testing_support::TEST_IDENTITY) + "\n");
    EXPECT_EQ(run.out, "identity: " + std::string(testing_support::TEST_IDENTITY) + " -> " +
                           made.substr(0, 32) + "\njournal: started afresh under the new identity\n");
    // Only the identity and the journal change; the accounts are the same bytes.
    EXPECT_EQ(Read_File(Data_File()), data);
    EXPECT_NE(Read_File(Log_File()).find("new-identity"), std::string::npos);

    unsigned char fresh[16];
    for (int i = 0; i < 16; ++i) {
        // Two hex digits make one byte, so byte i is read from position 2 * i: byte 0 from 0 and
        // 1, byte 15 from 30 and 31.
        fresh[i] = static_cast<unsigned char>(std::stoi(made.substr(2 * i, 2), nullptr, 16));
    }
    const std::string journal = Read_File(Journal_File());
    // Asks the bank's own reader, with the present data file and the new identity. Had the journal
    // kept the old identity or another mark, it would not be taken as one to replay here. The text
    // must outlive the reader, which gets a pointer into it.
    JournalReaderClass reader(reinterpret_cast<const unsigned char*>(journal.data()),
                              journal.size(), Data_Mark(), fresh);
    EXPECT_EQ(reader.Get_Outcome(), JOURNAL_REPLAY);
    // The data file's own problems aside, the journal is the directory's.
    const AdminRun check = Admin({"--tsv", "check"});
    EXPECT_NE(check.out.find("fact\tjournal\tbelongs to the data file: 0 change(s)"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("fact\tidentity\t" + made.substr(0, 32) + "\n"), std::string::npos)
        << check.out;
}

}  // namespace

namespace {

// check tells a torn tail cut short from a whole last record failing its
// checksum, and that one from damage by the directory's policy.
TEST_F(AdminCheckTest, SaysWhetherALastRecordIsTornOrDamaged) {
    const std::string data = Read_File(Data_File());
    JournalBytes journal;
    // The header and two changes, so starts[2] is the last record, the one that both kinds of
    // trouble below are put into.
    journal.Header(Mark_Of(data)).Change("00aa", "Alice", 410).Change("11bb", "Bob", 7);
    std::string whole = journal.bytes;
    // All bytes of the last record are present but one bit is wrong, while cut, made next, lacks
    // the last three bytes of the same record.
    whole[journal.starts[2] + 12] ^= 0x40;
    const std::string cut = journal.bytes.substr(0, journal.bytes.size() - 3);
    struct Case {
        const char* name;
        std::string bytes;
        const char* settings;  // "" : none
        std::string said;
        std::string not_said;
    };
    // The same broken bytes are judged in two ways. With no settings file they are damage; with
    // syncing set to never or to 250 a whole record that fails its checksum may come from a power
    // loss and counts as a torn tail. A record cut short is a torn tail already under the default.
    const std::vector<Case> cases = {
        {"cut short", cut, "", "of a record cut short at its end (never acknowledged), copied to "
                               "mirt_bank.journal.torn-",
         "journal-damaged"},
        {"whole, always", whole, "",
         "a whole last record whose checksum does not hold at byte " +
             std::to_string(journal.starts[2]) + " (1 stretch(es) of damage)",
         "cut short"},
        {"whole, never", whole, "[MirtBankSystem]\nMirtBankJournalSync=never\n",
         "of a whole record failing its checksum, torn by a power loss", "cut short"},
        {"whole, grouped", whole, "[MirtBankSystem]\nMirtBankJournalSync=250\n",
         "of a whole record failing its checksum, torn by a power loss", "journal-damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write_Journal("mirt_bank.journal", c.bytes);
        // Settings written for one case would still be in force for the next, and the cases
        // without any depend on the default.
        std::filesystem::remove(Data() + "/" + BANK_SETTINGS_FILE);
        if (*c.settings != '\0') Write_File(Data() + "/" + BANK_SETTINGS_FILE, c.settings);
        const AdminRun run = Admin({"--tsv", "check"});
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        // Finding the right words is not enough, because a report giving both verdicts would pass;
        // the opposite one must be absent.
        EXPECT_EQ(run.out.find(c.not_said), std::string::npos) << run.out;
    }
}

}  // namespace
