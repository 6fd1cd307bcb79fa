// bank-admin through the real program on a data directory whose bank lives
// in a throwaway PostgreSQL database: what it prints, its exit status, and
// the database afterwards; and its changes beside bank-server processes
// working on the same accounts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/database_server.h"
#include "tests/support/old_schemas.h"
#include "tests/support/settings_probe.h"
#include "tests/support/test_database.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AdminRun;
using testing_support::DatabaseServer;
using testing_support::PostgresEnvironment;
using testing_support::PostgresServer;
using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

// Registration happens while the program's globals are set up, since a test environment has to be
// known before RUN_ALL_TESTS starts. GoogleTest takes ownership of the object and deletes it, so
// nothing here may do so; the variable exists to give the call a place to run.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment());

// Looks up the effective user, falling back to "?" where the system has no entry for it. The tests
// compare the result with the os_user column of the audit rows and with the "by USER" part of
// history, so it has to name the same user the tool process runs as.
std::string Os_User_Name() {
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "?";
}

// Writes two lower-case digits a byte, the form PostgreSQL's encode(..., 'hex') gives, so that
// stored bytes can be compared without any quoting or encoding in between.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The bytes are taken as unsigned char because a plain char may be negative: 0xEB must give
    // the indexes 14 and 11 ("eb"), not an index before the start of the digits.
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The settings text for a bank kept at the given connection. Several tests append further
// "Name=value" lines to what this returns before writing it.
std::string Ini(const std::string& connection) {
    return testing_support::Database_Ini(connection, 0);
}

// The accounts whose balance is not the sum of their audit rows.
const char UNBALANCED_SQL[] =
    "SELECT count(*) FROM mirt_bank_accounts a WHERE balance <>"
    " (SELECT coalesce(sum(amount), 0) FROM mirt_bank_audit WHERE key = a.key)";

// Gives each test a database of its own and a data directory whose settings file points to it. No
// schema is made here: a test that needs the tables gets them from a first successful change, from
// init, or from the old schemas' SQL, and some tests depend on starting without them.
class AdminDatabaseTest : public ::testing::Test, protected testing_support::TestDatabase {
protected:
    // The skip comes first, before anything that needs a server. Both it and a failed assertion
    // leave just this function, so a derived SetUp has to look for itself whether the test was
    // skipped.
    void SetUp() override {
        SKIP_WITHOUT_DATABASE();
        ASSERT_TRUE(Create_Database());
        fs::create_directory(Data());
        Write_File(Data() + "/" + BANK_SETTINGS_FILE, Ini(Database_Connection()));
    }

    // The data directory is a folder inside the temporary one, not the temporary one itself, so
    // that a test can put a file-store directory or the servers' directories beside it.
    std::string Data() const { return dir_.File("data"); }
    std::string Unsettled() const { return Data() + "/" + BANK_UNSETTLED_FILE; }

    // Puts "--data DIR" in front of the arguments, so a caller's list may itself begin with an
    // option: {"--tsv", "stats"} runs as "--data DIR --tsv stats". An empty data means the
    // fixture's own directory; another path runs the tool on another bank.
    AdminRun Admin(std::vector<std::string> args, const std::string& data = "") {
        args.insert(args.begin(), {"--data", data.empty() ? Data() : data});
        return testing_support::Run_Admin(BANK_ADMIN_PATH, args);
    }
    // Runs a change that must succeed.
    void Change(const std::vector<std::string>& args) {
        const AdminRun run = Admin(args);
        // A failed assertion returns from this helper alone; the calling test goes on, with the
        // failure recorded and the tool's own message shown.
        ASSERT_EQ(run.status, 0) << run.err;
    }

    // The outer coalesce turns a missing row into "none", which keeps an account that is gone
    // apart from one that holds 0. The key is compared as stored, in lower case ("00AA" on the
    // command line is looked up here as "00aa"), and goes into the SQL text as it is, so callers
    // must pass keys without quotes.
    std::string Balance(const std::string& key) {
        return Query_One(
            "SELECT coalesce((SELECT balance::text FROM mirt_bank_accounts WHERE key"
            " = convert_to('" +
            key + "', 'SQL_ASCII')), 'none')");
    }
    TempDir dir_;
};

// A plain TEST without the fixture: the help needs neither a data directory nor a database, so
// this one does not go through the fixture's skip. It looks for key phrases, leaving the wording
// around them free to change.
TEST(AdminDatabaseHelpTest, HelpTellsHowTheToolWorksOnTheDatabase) {
    const AdminRun run = testing_support::Run_Admin(BANK_ADMIN_PATH, {"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* said : {"MirtBankStore=postgresql", "row lock", "audit row", "unsettled",
                             "settle ID --why TEXT", "never printed", "MirtBankAdminDatabase"}) {
        EXPECT_NE(run.out.find(said), std::string::npos) << said;
    }
}

// MirtBankAdminDatabase is the tool's own way to the database (the servers'
// MirtBankDatabase may name a pooler the tool should not go through): with
// it set, the tool never uses MirtBankDatabase, here a port nothing listens on.
TEST_F(AdminDatabaseTest, TheToolsOwnConnectionStringWinsOverTheServers) {
    // The servers' string points to a port that refuses connections, so a tool that used it at all
    // would fail. The change below can succeed only through MirtBankAdminDatabase.
    Write_File(Data() + "/" + BANK_SETTINGS_FILE,
               Ini("host=127.0.0.1 port=1 dbname=nowhere connect_timeout=2") +
                   "MirtBankAdminDatabase=" + Database_Connection() + "\r\n");
    Change({"set", "ad01", "250", "--name", "Admin", "--why", "direct"});
    EXPECT_EQ(Balance("ad01"), "250");
    const AdminRun show = Admin({"--tsv", "show", "ad01"});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("250"), std::string::npos) << show.out;
    // Without it, the servers' string is the tool's too.
    Write_File(Data() + "/" + BANK_SETTINGS_FILE,
               Ini("host=127.0.0.1 port=1 dbname=nowhere connect_timeout=2"));
    // Status 4 is what the tool ends with when it cannot use the bank's database, as opposed to 1
    // (nothing found), 2 (wrong arguments) and 3 (refused).
    EXPECT_EQ(Admin({"show", "ad01"}).status, 4);
}

// The same accounts in a data file and in the database: show, top and stats
// print the same bytes from either.
TEST_F(AdminDatabaseTest, ShowTopAndStatsPrintWhatTheFileStorePrintsForTheSameAccounts) {
    // Each entry is key, name, balance. "Alice" and "alice" differ in case alone and hold the same
    // 400 credits, so the list tests both a lookup by name that fits two accounts and a tie in the
    // ranking.
    const std::vector<std::vector<std::string>> accounts = {{"00aa", "Alice", "400"},
                                                            {"11bb", "Bob", "150"},
                                                            {"22cc", "Carol", "7"},
                                                            {"33dd", "alice", "400"},
                                                            {"44ee", "Erin", "1234567"}};
    std::string file;
    for (const auto& account : accounts) {
        // The account goes into the database by a change and into the file text as one line of
        // name, key and balance. Both are filled in the same order, which matters because equal
        // balances are ranked by the order of opening.
        Change({"set", account[0], account[2], "--name", account[1], "--why", "seed"});
        file += account[1] + "\t" + account[0] + "\t" + account[2] + "\r\n";
    }
    const std::string file_data = dir_.File("file-data");
    fs::create_directory(file_data);
    Write_File(file_data + "/" + BANK_DATA_FILE, file);
    // The commands include a name and a key in another case, a name nobody has, and a top 10 of a
    // bank with five accounts, so the edges of each command are compared as well as its usual
    // output.
    const std::vector<std::vector<std::string>> commands = {{"show", "ALICE", "11BB", "nobody"},
                                                            {"--tsv", "show", "Erin"},
                                                            {"top", "3"},
                                                            {"--tsv", "top", "10"},
                                                            {"stats"},
                                                            {"--tsv", "stats"}};
    for (const auto& command : commands) {
        const AdminRun from_file = Admin(command, file_data);
        const AdminRun from_database = Admin(command);
        EXPECT_EQ(from_database.status, from_file.status) << command[0];
        EXPECT_EQ(from_database.out, from_file.out) << command[0];
        EXPECT_EQ(from_database.err, from_file.err) << command[0];
        // Two empty outputs would be equal too; this keeps a command that prints nothing from
        // either store from passing as agreement.
        EXPECT_FALSE(from_database.out.empty()) << command[0];
    }
    // Equal balances rank in the order the accounts were opened.
    EXPECT_EQ(Admin({"--tsv", "top", "2"}).out, "1\tErin\t44ee\t1234567\n2\tAlice\t00aa\t400\n");
}

// Runs on a database without any bank table. Reading must treat that as a bank with no accounts:
// stats succeeds with zeros, while show and history end with 1 as they do for an unknown key.
TEST_F(AdminDatabaseTest, AnEmptyDatabaseIsAnEmptyBankAndReadingCreatesNothing) {
    const AdminRun stats = Admin({"--tsv", "stats"});
    EXPECT_EQ(stats.status, 0) << stats.err;
    EXPECT_EQ(stats.out, "accounts\t0\ncredits\t0\n");
    EXPECT_EQ(Admin({"show", "00aa"}).status, 1);
    EXPECT_EQ(Admin({"history", "00aa"}).status, 1);
    // A line of this file is id, time, key, name, credits and kind. The tool prints them in
    // another order, without the time and with its finding at the end, so "33dd, Dee, 5, deposit"
    // comes out as "33dd, Dee, deposit, 5, not-committed".
    Write_File(Unsettled(),
               "0123456789abcdef0123456789abcdef\t2026-01-01T00:00:00Z\t33dd\tDee\t5\tdeposit\n");
    const AdminRun unsettled = Admin({"--tsv", "unsettled"});
    // Status 1 tells that open transactions were listed. With no audit table to look in, the id
    // counts as not committed instead of being an error.
    EXPECT_EQ(unsettled.status, 1) << unsettled.err;
    EXPECT_EQ(unsettled.out,
              "0123456789abcdef0123456789abcdef\t33dd\tDee\tdeposit\t5\tnot-committed\n");
    // Asked last, after every reading command above has run, so that a table made by one of them
    // would be seen.
    EXPECT_EQ(Query_One("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'mirt_bank%'"), "0");
}

// Each change: its output, status, and the accounts and audit rows after.
TEST_F(AdminDatabaseTest, ChangesMakeOneTransactionWithAnAuditRowPerAccount) {
    // One run of the tool with what must come of it: exact output on both streams, the exit
    // status, and the balances afterwards. Status 2 stands for arguments the tool cannot take, 3
    // for a change it understood but refused.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::vector<std::pair<std::string, std::string>> balances;  // key, balance or "none"
    };
    // The cases run in order on one database, and each starts from what the one before left. The
    // balance of 00aa goes 100, 150, 130; taking 131 is then one too many, and giving
    // 9223372036854775800 would pass the largest 64-bit number, as only 7 more would fit. The move
    // then carries the 130 to 11bb, and setting that to 0 removes it. Inserting or reordering a
    // case changes the figures of those after it.
    const std::vector<Case> cases = {
        {{"set", "00AA", "100", "--name", "Alice", "--why", "opening"},
         0,
         "set 00AA: no account -> 100\n",
         "",
         {{"00aa", "100"}}},
        {{"give", "00aa", "50", "--why", "refund"},
         0,
         "give 00aa: 100 -> 150\n",
         "",
         {{"00aa", "150"}}},
        {{"take", "00aa", "20", "--why", "fine"},
         0,
         "take 00aa: 150 -> 130\n",
         "",
         {{"00aa", "130"}}},
        {{"take", "00aa", "131", "--why", "too much"},
         3,
         "",
         "bank-admin: take: refused: \"00aa\" holds 130 credits, less than 131\n",
         {{"00aa", "130"}}},
        {{"give", "99zz", "5", "--why", "no such"},
         3,
         "",
         "bank-admin: give: refused: no account has the key \"99zz\"; --name NAME opens one\n",
         {{"99zz", "none"}}},
        {{"take", "99zz", "5", "--why", "no such"},
         3,
         "",
         "bank-admin: take: refused: no account has the key \"99zz\"\n",
         {{"99zz", "none"}}},
        {{"give", "00aa", "9223372036854775800", "--why", "overflow"},
         3,
         "",
         "bank-admin: give: refused: \"00aa\" would hold more than 9223372036854775807 credits\n",
         {{"00aa", "130"}}},
        {{"move", "00aa", "11BB", "--why", "new serial"},
         0,
         "move 00aa: 130 -> 0 (an empty account is not kept)\nmove 11BB: no account -> 130\n",
         "",
         {{"00aa", "none"}, {"11bb", "130"}}},
        {{"--tsv", "set", "11bb", "0", "--why", "closing"},
         0,
         "11bb\t130\t0\n",
         "",
         {{"11bb", "none"}}},
        {{"give", "00aa", "5"},
         2,
         "",
         "bank-admin: give: needs a reason: --why TEXT (it is kept with the change)\n",
         {{"00aa", "none"}}},
        {{"set", "00aa", "-5", "--why", "negative"},
         2,
         "",
         "bank-admin: set: BALANCE must be whole credits, 0 or more, in digits alone, not "
         "\"-5\"\n",
         {{"00aa", "none"}}},
    };
    // The number of audit rows expected so far, carried over the cases so that a refused change is
    // shown to have added none.
    int audit_rows = 0;
    for (const Case& c : cases) {
        const AdminRun run = Admin(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args[1];
        for (const auto& [key, balance] : c.balances) EXPECT_EQ(Balance(key), balance) << key;
        // A move writes a row for each of its two accounts, the other changes one. The six rows at
        // the end are set, give, take, two for the move, and the closing set; the last has "--tsv"
        // as its first argument and still counts as one.
        if (c.status == 0) audit_rows += c.args[0] == "move" ? 2 : 1;
        EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_audit"), std::to_string(audit_rows))
            << c.args[0] << " " << c.args[1];
    }
    // No balance may differ from its rows even after the refused changes, which would show here if
    // they had written one side alone.
    EXPECT_EQ(Query_One(UNBALANCED_SQL), "0");
    // Every row is the tool's, with the user and the reason.
    EXPECT_EQ(Query("SELECT convert_from(server, 'SQL_ASCII') || ' ' || convert_from(os_user, "
                    "'SQL_ASCII') || ' ' || convert_from(reason, 'SQL_ASCII') || ' ' || amount "
                    "|| ' ' || balance FROM mirt_bank_audit WHERE key = '\\x3131626227'::bytea "
                    "OR key = convert_to('11bb', 'SQL_ASCII') ORDER BY at, amount DESC"),
              (std::vector<std::string>{"bank-admin " + Os_User_Name() + " new serial 130 130",
                                        "bank-admin " + Os_User_Name() + " closing -130 0"}));
    // An emptied account is gone at once; its rows still sum to 0.
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_accounts"), "0");
    // check also sums the rows of keys that have no account any more. Here they cancel out: 100 +
    // 50 - 20 - 130 for 00aa, and 130 - 130 for 11bb.
    const AdminRun check = Admin({"check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Quotes, backslashes, semicolons and a tab go in as parameters: stored as
// given, breaking nothing.
TEST_F(AdminDatabaseTest, HostileKeysNamesAndReasonsAreStoredAsGiven) {
    // Without the C++ escapes the key reads o'brien\";-- and so holds both kinds of quote, a
    // backslash, a semicolon and an SQL comment mark.
    const std::string key = "o'brien\\\";--";
    // The byte 0xEB followed by a space is not valid UTF-8, so the name also tests that bytes are
    // stored without being converted. The space ends the hex escape; a hex digit in its place
    // would become part of it.
    const std::string name = "Zo\xEB 'x'); DROP TABLE mirt_bank_audit; --";
    // Besides the quotes, the backslash and the tab, "%s%n" would be changed or misread if the
    // reason were ever used as a printf format.
    const std::string reason = "it's a \"test\"\\\tend %s%n";
    const AdminRun run = Admin({"set", key, "42", "--name", name, "--why", reason});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "set o'brien\\\";--: no account -> 42\n");
    // Compared in hex, because the values hold quotes and a byte outside ASCII that a comparison
    // as text would have to escape or convert.
    EXPECT_EQ(Query_One("SELECT encode(key, 'hex') || ' ' || encode(name, 'hex') FROM "
                        "mirt_bank_accounts"),
              Hex(key) + " " + Hex(name));
    EXPECT_EQ(Query_One("SELECT encode(reason, 'hex') FROM mirt_bank_audit"), Hex(reason));
    const AdminRun shown = Admin({"--tsv", "show", key});
    // show prints name, key and balance with the bytes unchanged, and then an empty last field,
    // hence the tab before the newline.
    EXPECT_EQ(shown.out, "Zo\xEB 'x'); DROP TABLE mirt_bank_audit; --\to'brien\\\";--\t42\t\n");
    // The history shows the reason with its tab escaped.
    const AdminRun history = Admin({"--tsv", "history", "O'BRIEN\\\";--"});
    EXPECT_EQ(history.status, 0) << history.err;
    // The tool's output has two backslashes before "x09": the first is the reason's own, printed
    // as it is, and the second begins the escape that stands for the tab. A raw tab would split
    // the field in two. The key was asked for in capitals, so the lookup ignores case here too.
    EXPECT_NE(history.out.find("it's a \"test\"\\\\x09end %s%n"), std::string::npos) << history.out;
}

TEST_F(AdminDatabaseTest, HistoryListsTheAuditRowsNewestFirst) {
    Change({"set", "00aa", "100", "--name", "Alice", "--why", "first"});
    // A server's row, and a settlement's marker row, between the tool's.
    Query(
        "INSERT INTO mirt_bank_audit (id, server, key, amount, balance, at, server_path) VALUES"
        " ('\\x0102030405060708090a0b0c0d0e0f10', 'srv1', '00aa', -30, 70, now() + '1s',"
        " '/games/one/'),"
        " ('\\x1102030405060708090a0b0c0d0e0f10', 'srv2', '00aa', 0, NULL, now() + '2s', NULL)");
    // The rows put in above say 100 - 30 = 70, and the account has to agree before the tool adds
    // to it: the next change then records 75.
    Query("UPDATE mirt_bank_accounts SET balance = 70");
    // The two inserted rows are dated one and two seconds ahead. Waiting 2.1 seconds makes the
    // tool's next row later than both, so the expected order does not hang on chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    Change({"give", "00AA", "5", "--why", "second"});
    const AdminRun run = Admin({"--tsv", "history", "00AA"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    // Takes the output apart into lines without their newlines, so each can be checked by its
    // position.
    for (size_t at = 0; at < run.out.size();) {
        const size_t end = run.out.find('\n', at);
        lines.push_back(run.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << run.out;
    const std::string user = Os_User_Name();
    // The fields after the time are server, path, balance and what happened. The tool's own rows
    // have no path and show "-" there.
    EXPECT_NE(lines[0].find("\tbank-admin\t-\t75\t+5, transaction "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", by " + user + ": second"), std::string::npos) << lines[0];
    // A row that moves 0 credits and has no balance is shown as the settlement of a transaction,
    // with "-" for the balance.
    EXPECT_NE(lines[1].find("\tsrv2\t-\t-\tsettlement of transaction "
                            "1102030405060708090a0b0c0d0e0f10 (moves nothing)"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("\tsrv1\t/games/one/\t70\t-30, transaction "
                            "0102030405060708090a0b0c0d0e0f10"),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[3].find("\tbank-admin\t-\t100\t+100, transaction "), std::string::npos);
    EXPECT_NE(lines[3].find(": first"), std::string::npos);
    // The time itself cannot be known beforehand, so just the century of its year is checked,
    // which is enough to show that the line begins with a date.
    EXPECT_EQ(lines[0].substr(0, 2), "20") << "a time first";

    // An unknown key is an answer, not a failure: status 1, as with show, with the message on
    // standard error.
    const AdminRun none = Admin({"history", "nobody"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "bank-admin: history: no moves of \"nobody\" are known\n");
}

TEST_F(AdminDatabaseTest, CheckReportsSumsThatDisagreeOpenTransactionsAndImportedFiles) {
    // Two accounts, of which 00aa is spoilt later while 11bb stays consistent to show that check
    // does not report too much.
    Change({"set", "00aa", "100", "--name", "Alice", "--why", "seed"});
    Change({"set", "11bb", "50", "--name", "Bob", "--why", "seed"});
    const AdminRun clean = Admin({"--tsv", "check"});
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_NE(clean.out.find("fact\tschema\tversion 5\n"), std::string::npos) << clean.out;
    EXPECT_NE(clean.out.find("fact\taccounts\t2\n"), std::string::npos) << clean.out;
    // The first run is the baseline: with two sound accounts there must be no problem line at all,
    // so what the second run reports comes from the changes made below.
    EXPECT_EQ(clean.out.find("problem"), std::string::npos) << clean.out;

    // A balance changed behind the audit table's back, a negative one, an
    // audit row for an account that is gone, an open transaction, and a
    // data file imported earlier.
    Query("UPDATE mirt_bank_accounts SET balance = 101 WHERE key = '00aa'");
    // The account holds -3 and its audit row further down also says -3. Its sum therefore agrees,
    // and the negative balance is the one thing to report about it.
    Query("INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('22cc', 'Neg', -3)");
    Query(
        "INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES"
        " ('\\x0102030405060708090a0b0c0d0e0f10', 's', '22cc', -3, -3),"
        " ('\\x0202030405060708090a0b0c0d0e0f10', 's', 'gone', 9, 9)");
    Write_File(Unsettled(),
               "0123456789abcdef0123456789abcdef\t2026-01-01T00:00:00Z\t33dd\tDee\t5\tdeposit\n");
    // A file left from an earlier import is listed with its number of lines, as a side-file and
    // not as a problem.
    Write_File(Data() + "/mirt_bank.tsv.imported-20260101-000000", "A\tk\t1\r\n");
    const AdminRun run = Admin({"--tsv", "check"});
    // One status 1 covers problems of every kind; the lines below tell them apart.
    EXPECT_EQ(run.status, 1) << run.err;
    for (const char* said :
         {"problem\t0\tsum\taccount \"00aa\" holds 101 credits, but its audit rows sum to 100\n",
          "problem\t0\tnegative\taccount \"22cc\" holds a negative balance (-3)\n",
          "problem\t0\tsum\tkey \"gone\" has no account, but its audit rows sum to 9 credits\n",
          "problem\t0\tunsettled\ttransaction 0123456789abcdef0123456789abcdef (deposit of 5 "
          "credits, account \"33dd\") is still open",
          "side-file\tmirt_bank.tsv.imported-20260101-000000\t1\tline(s)\n",
          "side-file\tmirt_bank.unsettled\t1\tline(s)\n"}) {
        EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find("11bb"), std::string::npos) << "a consistent account is no problem";
}

// A bank too large for one read is read in ranges of its tables' pages, at
// once: no row is lost or read twice at the ranges' edges, whichever table
// (a row lost or read twice would make its key disagree too).
TEST_F(AdminDatabaseTest, CheckOfALargeBankMissesNoRowAtTheEdgesOfItsReads) {
    // This makes the tables to be filled below. The account stays consistent, and it is the one
    // extra in the count + 1 accounts and audit rows expected later.
    Change({"set", "00aa", "1", "--name", "Alice", "--why", "seed"});
    // Rows of nearly 2 KB (four to a page, kept in the table itself): over
    // 16 MB in each table, from 8,400 accounts and their audit rows. The
    // first and last accounts, and the audit row in the middle, disagree.
    const int count = 8400;
    const std::string n = std::to_string(count);
    // The balance of account n is n, except for the first and the last: k1 gets 1 + 1000000 =
    // 1000001 and k8400 gets 1008400. These sit at the two ends of the table, where a range that
    // starts late or stops early would lose them.
    Query(
        "INSERT INTO mirt_bank_accounts (key, name, balance) SELECT convert_to('k' || n, "
        "'UTF8'), convert_to(repeat('n', 1900), 'UTF8'), n + CASE WHEN n IN (1, " +
        n + ") THEN 1000000 ELSE 0 END FROM generate_series(1, " + n + ") AS n");
    // One audit row per account, its id the number n in hex padded to 32 digits, which makes the
    // ids distinct. The amount is n, except that the row for k4200 says 1004200, so this
    // disagreement lies in the middle of the audit table and not in the accounts.
    Query(
        "INSERT INTO mirt_bank_audit (id, server, key, amount, balance) SELECT "
        "decode(lpad(to_hex(n), 32, '0'), 'hex'), convert_to(repeat('s', 1900), 'UTF8'), "
        "convert_to('k' || n, 'UTF8'), n + CASE WHEN n = " +
        std::to_string(count / 2) + " THEN 1000000 ELSE 0 END, n FROM generate_series(1, " + n +
        ") AS n");
    // 2048 pages of 8192 bytes are 16777216 bytes. At four rows to a page, 8400 rows fill about
    // 2100 pages, just above that. The smaller of the two tables is measured, for if either were
    // below the limit the test would pass without reading it in ranges.
    ASSERT_GE(std::stoll(Query_One("SELECT least(pg_relation_size('mirt_bank_accounts'), "
                                   "pg_relation_size('mirt_bank_audit'))")),
              2048 * 8192LL)
        << "both tables are large enough to be read in ranges";
    const AdminRun run = Admin({"--tsv", "check"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("fact\taccounts\t" + std::to_string(count + 1) + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("fact\taudit-rows\t" + std::to_string(count + 1) + "\n"),
              std::string::npos)
        << run.out;
    // Collects the problem lines whole, newlines included, and compares them as one text. That way
    // an unexpected line fails the test as surely as a missing one.
    std::string problems;
    for (size_t at = run.out.find("problem\t"); at != std::string::npos;
         at = run.out.find("problem\t", at + 1)) {
        problems += run.out.substr(at, run.out.find('\n', at) + 1 - at);
    }
    // Exactly the three disagreements put in above. A row skipped or counted twice at the edge of
    // a range would add a line for its key, since its balance and sum would no longer match.
    EXPECT_EQ(problems,
              "problem\t0\tsum\taccount \"k1\" holds 1000001 credits, but its audit rows sum to "
              "1\n"
              "problem\t0\tsum\taccount \"k4200\" holds 4200 credits, but its audit rows sum to "
              "1004200\n"
              "problem\t0\tsum\taccount \"k8400\" holds 1008400 credits, but its audit rows sum "
              "to 8400\n");
}

TEST_F(AdminDatabaseTest, AnUnreachableDatabaseIsAClearErrorWithinTheDeadline) {
    // Nothing listens on the socket folder's other port; the password is
    // never printed.
    Write_File(Data() + "/" + BANK_SETTINGS_FILE,
               Ini("host=" + Postgres().Socket_Folder() + " port=" +
                   std::to_string(Postgres().Port() + 1) + " password=s3cr3t-word dbname=x"));
    // Reading commands, changes and check go through the same attempt, as each could have its own
    // way of handling a failed connection.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"stats"},
                                               {"show", "00aa"},
                                               {"set", "00aa", "1", "--why", "w"},
                                               {"history", "00aa"},
                                               {"unsettled"},
                                               {"check"}}) {
        const auto started = std::chrono::steady_clock::now();
        const AdminRun run = Admin(args);
        // A generous limit: it is there to catch a command that hangs or keeps trying, not to
        // measure how fast it fails.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(run.status, 4) << args[0];
        // Both streams are searched together, so it does not matter on which one a command reports
        // the failure.
        EXPECT_NE((run.out + run.err).find("cannot be reached"), std::string::npos)
            << args[0] << ": " << run.out << run.err;
        // The search is for the first part of the password, so that a message showing it cut short
        // is caught as well.
        EXPECT_EQ((run.out + run.err).find("s3cr3t"), std::string::npos) << args[0];
    }
    // A setting the bank cannot use is said, as the bank says it.
    Write_File(Data() + "/" + BANK_SETTINGS_FILE,
               Ini(Database_Connection()) + "MirtBankDatabaseTimeout=abc\r\n");
    // A value that cannot be used is a warning and not the end: the command still does its work
    // with status 0, and the message names the setting, the value and the file.
    const AdminRun said = Admin({"stats"});
    EXPECT_EQ(said.status, 0) << said.err;
    EXPECT_NE(said.err.find("MirtBankDatabaseTimeout = \"abc\" in mirt_bank.ini cannot be used"),
              std::string::npos)
        << said.err;
    // A directory whose settings name no database.
    Write_File(Data() + "/" + BANK_SETTINGS_FILE,
               "[MirtBankSystem]\r\nMirtBankStore=postgresql\r\n");
    // Choosing the database store without saying which database ends with the same status 4, but
    // with a message that names the missing setting instead of a failed connection.
    const AdminRun unnamed = Admin({"stats"});
    EXPECT_EQ(unnamed.status, 4);
    EXPECT_NE(unnamed.err.find("names no database (MirtBankDatabase)"), std::string::npos)
        << unnamed.err;
}

// A database that takes the connection but never answers: the wait ends at
// the connection's deadline (here the connection string's own, shorter than
// the tool's).
TEST_F(AdminDatabaseTest, ADatabaseThatNeverAnswersEndsAtTheConnectionDeadline) {
    // Stands in for a database that hangs. The system completes TCP connections to a listening
    // socket by itself, so although accept is not called here the tool gets its connection and
    // then waits for a reply that does not come.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port is left at 0, which lets the system pick a free one; getsockname below reads back
    // which it was. A fixed port could be taken already.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // With sslmode=disable the client sends its start message straight away, without first asking
    // for SSL. connect_timeout=2 is the deadline being tested.
    Write_File(Data() + "/" + BANK_SETTINGS_FILE,
               Ini("host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) +
                   " connect_timeout=2 sslmode=disable"));
    const auto started = std::chrono::steady_clock::now();
    const AdminRun run = Admin({"give", "00aa", "1", "--why", "w"});
    const auto waited = std::chrono::steady_clock::now() - started;
    // The listener has to stay open until the tool is done: once it is closed, a connection would
    // be refused at once and no deadline would be involved.
    close(listener);
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("cannot be reached"), std::string::npos) << run.err;
    // The lower limit, a little under the two seconds, proves that the tool really waited instead
    // of failing early. The upper one proves that the connection string's deadline ended the wait.
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(8));
}

TEST_F(AdminDatabaseTest, FileStoreOnlyAndDatabaseOnlyCommandsAreRefusedOnTheOther) {
    // The settings name the database store, so repair is refused with 3, like a change that cannot
    // be made, and not with 2 as an unknown command would be.
    const AdminRun repair = Admin({"repair"});
    EXPECT_EQ(repair.status, 3);
    EXPECT_NE(repair.err.find("repair works on the file store only"), std::string::npos);
    // A directory without a settings file is treated as a file store, so creating it empty is
    // enough to get the opposite case.
    const std::string file_data = dir_.File("file-data");
    fs::create_directory(file_data);
    const AdminRun unsettled = Admin({"unsettled"}, file_data);
    EXPECT_EQ(unsettled.status, 3);
    EXPECT_NE(unsettled.err.find("unsettled works on the database store only"), std::string::npos);
}

// An older schema is brought to the current version by the tool too, its
// rows kept.
TEST_F(AdminDatabaseTest, AVersionTwoSchemaIsUpgradedInPlaceByAChange) {
    // The old tables are put in before the tool first touches this database; once a current schema
    // exists there would be nothing left to upgrade.
    for (const std::string& sql : testing_support::Old_Schema_Sql(2)) Query(sql);
    // An account of 12 credits together with an audit row of 12, so that the sums agree before the
    // upgrade and can be compared after it.
    Query("INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('00aa', 'Old', 12)");
    Query(
        "INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES"
        " ('\\x0102030405060708090a0b0c0d0e0f10', 's', '00aa', 12, 12)");
    // check accepts the older schema and names what would upgrade it, before the change below does
    // so.
    const AdminRun before = Admin({"--tsv", "check"});
    EXPECT_NE(before.out.find("version 2 (bank-admin upgrade, a change or a server's next load upgrades it to 5)"),
              std::string::npos)
        << before.out;
    // There is no separate upgrade step here: the change brings the schema to version 5 and then
    // adds to the old account, 12 + 3 = 15, which shows that the old row was kept.
    Change({"give", "00aa", "3", "--why", "after the upgrade"});
    EXPECT_EQ(Query_One("SELECT version FROM mirt_bank_schema"), "5");
    EXPECT_EQ(Balance("00aa"), "15");
    EXPECT_EQ(Query_One(UNBALANCED_SQL), "0");
    // A version this build does not know is refused, nothing written.
    Query("UPDATE mirt_bank_schema SET version = 6");
    // A schema from a later build ends with 4, the status for a database the tool cannot use. The
    // balance checked below is still 15, so the refusal came before any write.
    const AdminRun newer = Admin({"give", "00aa", "3", "--why", "refused"});
    EXPECT_EQ(newer.status, 4);
    EXPECT_NE(newer.err.find("version 6, which this build does not know"), std::string::npos);
    EXPECT_EQ(Balance("00aa"), "15");
}

// init makes the schema and upgrade brings an older one up, each once; each
// refuses the other's case, writing nothing.
TEST_F(AdminDatabaseTest, InitCreatesTheSchemaAndUpgradeBringsAnOlderOneUp) {
    // upgrade does not create what is missing: on an empty database it is refused and points to
    // init. The count of tables below shows that nothing was half made.
    const AdminRun nothing_to_upgrade = Admin({"upgrade"});
    EXPECT_EQ(nothing_to_upgrade.status, 3);
    EXPECT_NE(nothing_to_upgrade.err.find("holds no bank schema; bank-admin init creates it"),
              std::string::npos)
        << nothing_to_upgrade.err;
    EXPECT_EQ(Query_One("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'mirt_bank%'"), "0");
    const AdminRun init = Admin({"init"});
    EXPECT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(init.out, "created the bank schema (version 5)\n");
    EXPECT_EQ(Query_One("SELECT version FROM mirt_bank_schema"), "5");
    // Running init again is not an error. It ends with 0 and says that nothing was changed, so
    // scripts can repeat it.
    const AdminRun again = Admin({"init"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "the bank schema is at version 5 already; nothing was changed\n");

    // The older schema needs a second database with a data directory of its own, since the
    // fixture's database is at version 5 by now.
    TempDir other;
    const std::string old_data = other.File("data");
    fs::create_directory(old_data);
    std::string error;
    const std::string old_database = Postgres().Create_Database(&error);
    ASSERT_FALSE(old_database.empty()) << error;
    Write_File(old_data + "/" + BANK_SETTINGS_FILE, Ini(Postgres().Connection(old_database)));
    // These statements go through Execute with the database's name; the fixture's Query would send
    // them to the other database, the one already set up.
    for (const std::string& sql : testing_support::Old_Schema_Sql(3)) {
        std::vector<std::string> rows;
        ASSERT_TRUE(Postgres().Execute(old_database, sql, &rows, &error)) << error;
    }
    std::vector<std::string> version;
    // Where an older schema exists, init leaves it alone and points to upgrade. The version read
    // back afterwards must still be 3.
    const AdminRun refused = Admin({"init"}, old_data);
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("version 3; bank-admin upgrade brings it to version 5"),
              std::string::npos)
        << refused.err;
    ASSERT_TRUE(Postgres().Execute(old_database, "SELECT version FROM mirt_bank_schema", &version,
                                 &error));
    EXPECT_EQ(version, std::vector<std::string>{"3"});
    const AdminRun upgrade = Admin({"upgrade"}, old_data);
    EXPECT_EQ(upgrade.status, 0) << upgrade.err;
    EXPECT_EQ(upgrade.out, "upgraded the bank schema from version 3 to version 5\n");
    // Emptied before it is used again, so that the comparison below sees the new reading alone.
    version.clear();
    ASSERT_TRUE(Postgres().Execute(old_database, "SELECT version FROM mirt_bank_schema", &version,
                                 &error));
    EXPECT_EQ(version, std::vector<std::string>{"5"});
    // A version this build does not know: refused, untouched.
    Query("UPDATE mirt_bank_schema SET version = 6");
    // Both commands go to the fixture's database, whose version was just set to 6. This time the
    // status is 4 and not 3, because neither command could help.
    for (const char* command : {"init", "upgrade"}) {
        const AdminRun newer = Admin({command});
        EXPECT_EQ(newer.status, 4) << command;
        EXPECT_NE(newer.err.find("version 6, which this build does not know"), std::string::npos)
            << newer.err;
    }
    EXPECT_EQ(Query_One("SELECT version FROM mirt_bank_schema"), "6");
}

// What bank-admin's transactions run under, read inside one by the
// database: its own application name, its longer lock wait, no statement
// timeout of its own, the message level.
TEST_F(AdminDatabaseTest, TheToolsTransactionsRunUnderItsOwnSettings) {
    // The schema is made first and the probe's SQL is run after it, so that what the probe records
    // comes from the change below and not from the making of the tables.
    ASSERT_EQ(Admin({"init"}).status, 0);
    for (const std::string& sql : testing_support::Settings_Probe_Sql()) Query(sql);
    Change({"set", "00aa", "7", "--name", "A", "--why", "probe"});
    // The comparison is with a list of one entry, so it checks the number of recorded rows as well
    // as the settings in it.
    EXPECT_EQ(Query(testing_support::Seen_Settings_Sql()),
              std::vector<std::string>{"bank-admin 10s 0 1min error"});
}

// An unsettled file with: a deposit the database never took, a withdrawal
// it took (its audit row is there), and one a server settled already.
class AdminSettleTest : public AdminDatabaseTest {
protected:
    // Builds on the plain fixture and leaves the accounts at 00aa = 100 and 11bb = 60, each equal
    // to the sum of its audit rows, with three ids in the unsettled file that the tests expect to
    // find in three different states.
    void SetUp() override {
        AdminDatabaseTest::SetUp();
        // A skip in the base's SetUp returns from that function alone. Without this check the
        // changes below would run with no database behind them.
        if (IsSkipped()) return;
        Change({"set", "00aa", "100", "--name", "Alice", "--why", "seed"});
        Change({"set", "11bb", "100", "--name", "Bob", "--why", "seed"});
        // The withdrawal's own transaction, committed by a server.
        Query(
            "INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES"
            " ('\\x" +
            std::string(WITHDRAWAL) + "', 'srv', '11bb', -40, 60)");
        // The inserted audit row took 40 from Bob's 100, so the account is set to 60 to match;
        // otherwise the tests that look for unbalanced accounts would fail on their own setup.
        Query("UPDATE mirt_bank_accounts SET balance = 60 WHERE key = '11bb'");
        // Another server's settlement, with its token.
        Query(
            "INSERT INTO mirt_bank_settlements (id, settler, recorded, token, settler_path)"
            " VALUES ('\\x" +
            std::string(SETTLED) + "', 'other-server', false, '\\x" + std::string(SETTLED) +
            "', '/srv/other/')");
        // One line for each id. The deposit names its key as 00AA while the account is stored as
        // 00aa, so settling it also has to ignore case.
        Write_File(Unsettled(),
                   std::string(DEPOSIT) + "\t2026-01-01T00:00:00Z\t00AA\tAlice\t25\tdeposit\n" +
                       WITHDRAWAL + "\t2026-01-01T00:00:01Z\t11bb\tBob\t40\twithdrawal\n" +
                       SETTLED + "\t2026-01-01T00:00:02Z\t00aa\tAlice\t7\tdeposit\n");
    }
    // The ids are 32 hex digits, that is 16 bytes, and differ in the first digit alone. Sorted by
    // id they come as deposit, withdrawal, settled, an order the tests rely on.
    static constexpr const char* DEPOSIT = "0123456789abcdef0123456789abcdef";
    static constexpr const char* WITHDRAWAL = "1123456789abcdef0123456789abcdef";
    static constexpr const char* SETTLED = "2123456789abcdef0123456789abcdef";
};

TEST_F(AdminSettleTest, UnsettledTellsWhatTheDatabaseSaysOfEachOpenId) {
    const AdminRun run = Admin({"--tsv", "unsettled"});
    EXPECT_EQ(run.status, 1) << run.err;
    // The lines come in the file's order. An id without an audit row is not-committed, one with it
    // is committed, and one with a row in the settlements table is settled, followed by who did
    // it, from which path and what was found.
    EXPECT_EQ(run.out, std::string(DEPOSIT) + "\t00AA\tAlice\tdeposit\t25\tnot-committed\n" +
                           WITHDRAWAL + "\t11bb\tBob\twithdrawal\t40\tcommitted\n" + SETTLED +
                           "\t00aa\tAlice\tdeposit\t7\tsettled\tother-server\t/srv/other/\t"
                           "not-recorded\n");
}

TEST_F(AdminSettleTest, SettleCreditsWhatThePlayerIsOwedOnceAndAppendsTheSettledLine) {
    // Kept so that the file can be compared afterwards with its old text plus the new lines, which
    // shows both that nothing before was touched and what was added.
    const std::string before = Read_File(Unsettled());
    // The deposit has no audit row: the 25 credits never reached the account, so settling adds
    // them, 100 -> 125.
    const AdminRun deposit = Admin({"settle", DEPOSIT, "--why", "player left"});
    EXPECT_EQ(deposit.status, 0) << deposit.err;
    EXPECT_EQ(deposit.out, "settle " + std::string(DEPOSIT) +
                               ": deposit of 25 credits, not recorded; 00AA is credited 25: 100 "
                               "-> 125\n");
    EXPECT_EQ(Balance("00aa"), "125");
    // The opposite case: the withdrawal has its audit row, so 40 credits left the account, and
    // settling gives them back, 60 -> 100. Either way the player is credited, but for a deposit
    // because it was not recorded and for a withdrawal because it was.
    const AdminRun withdrawal = Admin({"settle", WITHDRAWAL, "--why", "never paid"});
    EXPECT_EQ(withdrawal.status, 0) << withdrawal.err;
    EXPECT_EQ(Balance("11bb"), "100");
    // Appended, never rewritten.
    EXPECT_EQ(Read_File(Unsettled()), before + "settled\t" + DEPOSIT + "\tnot recorded\n" +
                                          "settled\t" + WITHDRAWAL + "\trecorded\n");
    // Each settlement leaves a row with the tool as settler and whether the transaction was found
    // recorded. The other server's row is still as the setup wrote it.
    EXPECT_EQ(Query("SELECT encode(id, 'hex') || ' ' || convert_from(settler, 'SQL_ASCII') || ' ' "
                    "|| recorded FROM mirt_bank_settlements ORDER BY id"),
              (std::vector<std::string>{std::string(DEPOSIT) + " bank-admin false",
                                        std::string(WITHDRAWAL) + " bank-admin true",
                                        std::string(SETTLED) + " other-server false"}));
    // Both credits have an audit row of their own with the reason given and the user, as an
    // ordinary change by the tool has.
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_audit WHERE convert_from(reason, "
                        "'SQL_ASCII') IN ('player left', 'never paid') AND os_user IS NOT NULL"),
              "2");
    EXPECT_EQ(Query_One(UNBALANCED_SQL), "0");

    // Not open any more: refused, nothing moves twice.
    const AdminRun again = Admin({"settle", DEPOSIT, "--why", "twice"});
    // The settled line in the file closes the id, so a second attempt is refused before it could
    // credit another 25.
    EXPECT_EQ(again.status, 3);
    EXPECT_NE(again.err.find("is not open in mirt_bank.unsettled"), std::string::npos);
    EXPECT_EQ(Balance("00aa"), "125");
}

TEST_F(AdminSettleTest, SettleRefusesAnIdSettledByAnotherAndBadIds) {
    const std::string before = Read_File(Unsettled());
    // This id is still open in the file, but the settlements table holds another server's row for
    // it. The table decides: the credit has been dealt with, and giving it again would pay twice.
    const AdminRun taken = Admin({"settle", SETTLED, "--why", "late"});
    EXPECT_EQ(taken.status, 3);
    EXPECT_NE(taken.err.find("is settled already, by \"other-server\" (/srv/other/) at 20"),
              std::string::npos)
        << taken.err;
    EXPECT_NE(taken.err.find("(found not recorded)"), std::string::npos) << taken.err;
    EXPECT_EQ(Balance("00aa"), "100");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Three malformed requests end with 2: an id that is too short, one of 32 characters that are
    // not hex digits, and one without a reason. The last id is well formed but not in the file,
    // which is a refusal, 3.
    for (const Case& c : std::vector<Case>{{{"settle", "feed", "--why", "w"}, 2},
                                           {{"settle", std::string(32, 'g'), "--why", "w"}, 2},
                                           {{"settle", DEPOSIT}, 2},
                                           {{"settle", std::string(32, 'f'), "--why", "w"}, 3}}) {
        EXPECT_EQ(Admin(c.args).status, c.status) << c.args[1];
    }
    // After all of these the file is unchanged and the settlements table still holds its one row
    // from the setup, so a refusal leaves no trace in either place.
    EXPECT_EQ(Read_File(Unsettled()), before);
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_settlements"), "1");
}

// An earlier build's server settled a transaction under a path other than
// this directory's now: unsettled says what to do, and settle takes the
// settlement over once, crediting what the player is owed.
TEST_F(AdminSettleTest, AnEarlierBuildsSettlementUnderAPathIsShownAndTakenOverOnce) {
    const std::string earlier = "3123456789abcdef0123456789abcdef";
    // A withdrawal of 10 that was recorded, taking Bob from 60 to 50. The account is changed below
    // to agree.
    Query("INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES ('\\x" + earlier +
          "', '/old/srv/', '11bb', -10, 50)");
    Query("UPDATE mirt_bank_accounts SET balance = 50 WHERE key = '11bb'");
    // This row has neither a token nor a settler path, and its settler is itself a path. That is
    // what sets it apart from the other server's row in the setup, which has an identity, a token
    // and a path.
    Query("INSERT INTO mirt_bank_settlements (id, settler, recorded) VALUES ('\\x" + earlier +
          "', '/old/srv/', true)");
    Write_File(Unsettled(), Read_File(Unsettled()) + earlier +
                                "\t2026-01-01T00:00:03Z\t11bb\tBob\t10\twithdrawal\n");
    const AdminRun listed = Admin({"unsettled"});
    EXPECT_EQ(listed.status, 1) << listed.err;
    EXPECT_NE(listed.out.find("settled by /old/srv/: if that was this directory, run `bank-admin "
                              "settle " +
                              earlier + "`"),
              std::string::npos)
        << listed.out;
    // The table form gives this state a name of its own, settled-by-path, so a script can tell it
    // from a settlement that cannot be taken over.
    const AdminRun tsv = Admin({"--tsv", "unsettled"});
    EXPECT_NE(tsv.out.find(earlier + "\t11bb\tBob\twithdrawal\t10\tsettled-by-path\t/old/srv/\t"
                                     "recorded\n"),
              std::string::npos)
        << tsv.out;

    // check says the same of each open id, the settler's path beside its identity.
    const AdminRun check = Admin({"--tsv", "check"});
    EXPECT_NE(check.out.find(") is still open: settled by /old/srv/: if that was this directory, "
                             "run `bank-admin settle " +
                             earlier + "`\n"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find(") is still open: settled by other-server (/srv/other/) at 20"),
              std::string::npos)
        << check.out;

    // Unlike the id settled by other-server, this one may be settled again by someone who confirms
    // whose it was. The withdrawal was recorded, so its 10 credits go back: 50 -> 60.
    const AdminRun settled = Admin({"settle", earlier, "--why", "that was this directory"});
    EXPECT_EQ(settled.status, 0) << settled.err;
    EXPECT_NE(settled.out.find("withdrawal of 10 credits, recorded (taken over from the settlement "
                               "by \"/old/srv/\" at 20"),
              std::string::npos)
        << settled.out;
    EXPECT_EQ(Balance("11bb"), "60");
    // The existing row is changed, not joined by a second: the tool becomes the settler, the old
    // path moves to settler_path, and a token is filled in. With that the row no longer looks like
    // an earlier build's.
    EXPECT_EQ(Query_One("SELECT encode(settler, 'escape') || ' ' || encode(settler_path, 'escape')"
                        " || ' ' || (token IS NOT NULL) FROM mirt_bank_settlements WHERE id = "
                        "'\\x" +
                        earlier + "'"),
              "bank-admin /old/srv/ true");
    EXPECT_EQ(Query_One(UNBALANCED_SQL), "0");
    // A takeover works once; the second attempt is refused and the balance stays at 60.
    const AdminRun again = Admin({"settle", earlier, "--why", "twice"});
    EXPECT_EQ(again.status, 3);
    EXPECT_EQ(Balance("11bb"), "60");
}

// The tool's changes while four servers run random commands on the same
// accounts: no update is lost either way, so every balance is still the sum
// of its audit rows, and check says so.
TEST_F(AdminDatabaseTest, ChangesBesideFourBusyServersKeepEveryBalanceTheSumOfItsAuditRows) {
    const std::vector<std::string> keys = {"aa01", "aa02", "aa03"};
    for (const std::string& key : keys) {
        Change({"set", key, "1000000", "--name", "P" + key, "--why", "seed"});
    }
    const int SERVERS = 4;
    const int COMMANDS = 300;
    // A new seed for each run lets the threads meet in different ways over time. The trace prints
    // it with a failed check of this thread, and the threads derive their own generators from it.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<std::unique_ptr<DatabaseServer>> servers;
    for (int s = 0; s < SERVERS; ++s) {
        // Each server has its own directory but the same database, so the accounts are all they
        // share. The list is complete before a thread starts, so the references the threads take
        // into it stay valid.
        servers.push_back(std::make_unique<DatabaseServer>(dir_.File("server" + std::to_string(s)),
                                                           Database_Connection(), 5000));
    }
    std::atomic<bool> servers_failed{false};
    std::mutex failures_lock;
    std::string failures;  // what a failed server said on its standard error
    // Called from several server threads: the flag is atomic, and the text is guarded by the mutex
    // because strings cannot be appended to from two threads at once.
    auto server_failed = [&](DatabaseServer& bank, const std::string& how) {
        servers_failed = true;
        const std::lock_guard<std::mutex> hold(failures_lock);
        failures += how + ": " + bank.Errors() + "\n";
    };
    // These two counters tie the halves together: the tools wait until the servers are up, and the
    // servers stay busy until the tools are through, so that the changes really overlap.
    std::atomic<int> servers_started{0};
    std::atomic<int> tools_done{0};
    const int TOOLS = 3;
    const int CHANGES = 8;  // each tool's
    std::vector<std::thread> threads;
    for (int s = 0; s < SERVERS; ++s) {
        // The server's number is captured by value, since the loop goes on while the thread runs.
        // Everything else is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, s] {
            DatabaseServer& bank = *servers[s];
            std::mt19937 random(seed + s);
            const bool started = bank.Start();
            // Counted whether or not the start worked. If a failed server were left out, the tools
            // would wait for the full number without end.
            ++servers_started;
            if (!started) {
                server_failed(bank, "did not start");
                return;
            }
            // Each server has the same three players, numbered from 1, with the three shared keys.
            // This is what sets four servers to work on one account.
            std::string joins;
            for (size_t p = 0; p < keys.size(); ++p) {
                joins += "join " + std::to_string(p + 1) + " " + keys[p] + " 50000 Player\n";
            }
            bank.Process().Send(joins);
            const char* commands[] = {"!bank dp ", "!bank wd ", "!bank dp all", "!bank wd all"};
            // Busy at least until every tool is through.
            for (int c = 0; c < COMMANDS || tools_done < TOOLS; ++c) {
                const int player = 1 + static_cast<int>(random() % keys.size());
                std::string line = commands[random() % 4];
                // The commands that end in a space still need an amount, here 1 to 3000; those
                // with "all" are complete as they stand and can empty an account between two of
                // the tool's changes.
                if (line.back() == ' ') line += std::to_string(1 + random() % 3000);
                long long credits = 0;
                // A missing answer ends this server's loop at once, but it is still asked to quit
                // below.
                if (!bank.Run("say " + std::to_string(player) + " " + line, player, &credits)) {
                    server_failed(bank, "no answer to " + line);
                    break;
                }
            }
            if (bank.Quit() != 0) server_failed(bank, "quit failed");
        });
    }
    // The tool meanwhile, three at a time, once every server runs. A take
    // may find the account emptied by a player's "wd all": refused, nothing
    // changed.
    std::atomic<int> made{0};
    std::mutex changed_lock;
    std::set<std::string> changed;  // the keys the tool changed
    for (int t = 0; t < TOOLS; ++t) {
        threads.emplace_back([&, t] {
            // The offset of 100 keeps the tools' seeds apart from the servers', which are the base
            // seed plus 0 to 3.
            std::mt19937 random(seed + 100 + t);
            while (servers_started < SERVERS)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (int c = 0; c < CHANGES; ++c) {
                const std::string& key = keys[random() % keys.size()];
                const int pick = static_cast<int>(random() % 3);
                const std::string amount = std::to_string(1 + random() % 500);
                // A set overwrites the balance whatever it was, while give and take build on it. A
                // set that used an outdated balance for its audit amount would break the sum just
                // as a lost give would.
                const std::vector<std::string> args =
                    pick == 0 ? std::vector<std::string>{"set", key,
                                                         std::to_string(500000 + random() % 1000),
                                                         "--why", "busy set"}
                    : pick == 1
                        ? std::vector<std::string>{"give", key, amount, "--why", "busy give"}
                        : std::vector<std::string>{"take", key, amount, "--why", "busy take"};
                const AdminRun run = Admin(args);
                // The one refusal that is accepted is a take from an account holding too little,
                // recognised by its message as well as by status 3. Every other refusal fails the
                // test.
                const bool refused_take = args[0] == "take" && run.status == 3 &&
                                          run.err.find("credits, less than") != std::string::npos;
                EXPECT_TRUE(run.status == 0 || refused_take) << args[0] << ": " << run.err;
                if (run.status == 0) {
                    ++made;
                    const std::lock_guard<std::mutex> hold(changed_lock);
                    changed.insert(key);
                }
            }
            // Reached even when a check above failed, as those do not end the thread. The servers'
            // loops depend on this count to finish.
            ++tools_done;
        });
    }
    // Once the threads are joined, the texts, sets and counters they shared can be read without
    // the locks.
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(servers_failed) << "a server stopped answering: " << failures;
    // Refused takes do not count as changes, so at least 12 of the 24 attempts must have gone
    // through.
    EXPECT_GE(made, TOOLS * CHANGES / 2) << "too few changes to prove anything";
    EXPECT_EQ(Query_One(UNBALANCED_SQL), "0")
        << "an account's balance is not the sum of its audit rows";
    // Both wrote to the same accounts: the servers to every one the tool
    // changed (which the random picks and refused takes leave to chance).
    EXPECT_EQ(Query_One("SELECT count(DISTINCT key) FROM mirt_bank_audit WHERE server <> "
                        "'bank-admin'::bytea AND key IN (SELECT key FROM mirt_bank_audit WHERE "
                        "server = 'bank-admin'::bytea AND reason <> 'seed'::bytea)"),
              std::to_string(changed.size()));
    const AdminRun check = Admin({"check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("no problems found"), std::string::npos) << check.out;
}

// An account a server opens while the tool's change of it waits: the tool's
// own opening conflicts, and the change is tried again on the account as the
// server left it.
TEST_F(AdminDatabaseTest, AnAccountOpenedMeanwhileIsChangedNotOpenedTwice) {
    Change({"set", "00aa", "1", "--name", "A", "--why", "seed"});  // creates the schema
    // A connection of the test's own, because the transaction has to stay open over several
    // statements while the tool runs beside it.
    PGconn* server = PQconnectdb(Database_Connection().c_str());
    ASSERT_EQ(PQstatus(server), CONNECTION_OK) << PQerrorMessage(server);
    // For statements that return no rows. The result is freed on each call, as libpq leaves that
    // to the caller.
    auto run = [&](const char* sql) {
        PGresult* result = PQexec(server, sql);
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(server);
        PQclear(result);
    };
    run("BEGIN");
    // Not committed yet, so other connections do not see the account; but an insert of the same
    // key has to wait until it is known whether this one stands.
    run("INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('55ee', 'Server', 40)");
    run("INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES"
        " ('\\x0102030405060708090a0b0c0d0e0f10', 'srv', '55ee', 40, 40)");
    AdminRun give;
    // Runs beside the test because the tool blocks until the commit below. Its result is read
    // after the join, when the thread no longer writes to it.
    std::thread tool([&] { give = Admin({"give", "55EE", "5", "--name", "Tool", "--why", "w"}); });
    // The tool finds no row, and its opening waits on the server's.
    for (int i = 0; i < 200 && Query_One("SELECT count(*) FROM pg_locks WHERE NOT granted") == "0";
         ++i) {
        // Looks every 10 ms for a lock that someone is waiting for, for up to 200 rounds.
        // Committing earlier would let the tool find the account straight away and the conflict
        // would not be tested.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run("COMMIT");
    tool.join();
    PQfinish(server);
    EXPECT_EQ(give.status, 0) << give.err;
    // The tool was given a name to open the account with, yet the output shows 40 -> 45 and not an
    // opening with 5. After the conflict it read the account anew, and the name given by the
    // server is kept.
    EXPECT_EQ(give.out, "give 55EE: 40 -> 45\n");
    EXPECT_EQ(Balance("55ee"), "45");
    EXPECT_EQ(Query_One("SELECT convert_from(name, 'SQL_ASCII') FROM mirt_bank_accounts WHERE key "
                        "= '55ee'"),
              "Server");
    EXPECT_EQ(Query_One(UNBALANCED_SQL), "0");
}

// Two moves of one pair in opposite directions at once: the rows are locked
// in one order, so neither deadlocks; one of them finds the pair moved.
TEST_F(AdminDatabaseTest, OppositeMovesAtOnceNeverDeadlock) {
    // Whether the two moves really meet depends on timing, so the test repeats them.
    for (int round = 0; round < 5; ++round) {
        // set puts the accounts back to 10 and 20 from whatever the round before left, including
        // the one that was emptied and removed.
        Change({"set", "00aa", "10", "--name", "A", "--why", "seed"});
        Change({"set", "11bb", "20", "--name", "B", "--why", "seed"});
        AdminRun forward;
        AdminRun backward;
        std::thread one([&] { forward = Admin({"move", "00aa", "11bb", "--why", "f"}); });
        std::thread two([&] { backward = Admin({"move", "11bb", "00aa", "--why", "b"}); });
        one.join();
        two.join();
        EXPECT_EQ(forward.status, 0) << forward.err;
        EXPECT_EQ(backward.status, 0) << backward.err;
        // Whichever move comes first, the second one carries on with its result: 00aa to 11bb
        // makes 11bb 30, and the move back makes 00aa 30. In either order one account is left,
        // holding 10 + 20.
        EXPECT_EQ(Query_One("SELECT sum(balance) FROM mirt_bank_accounts"), "30");
        EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_accounts"), "1");
    }
    EXPECT_EQ(Query_One(UNBALANCED_SQL), "0");
}

}  // namespace

namespace {

// The archive recipe of the README, as printed there: the SQL block that
// follows the line naming it, with the cutoff put in.
std::string Archive_Recipe(const std::string& cutoff) {
    const std::string readme = Read_File(README_PATH);
    const size_t named = readme.find("<!-- archive recipe -->");
    // Searched from the mark onwards, so that another SQL block earlier in the README is not
    // taken. The 7 added below is the length of the opening fence with its newline.
    const size_t start = readme.find("```sql\n", named);
    const size_t end = readme.find("```\n", start + 7);
    // The positions are tested together at the end, since a search that starts from a missing
    // position finds nothing usable either. The empty text tells the caller that the recipe is not
    // there.
    if (named == std::string::npos || start == std::string::npos || end == std::string::npos) {
        return "";
    }
    std::string sql = readme.substr(start + 7, end - start - 7);
    // Does what psql does for :'cutoff', putting in the value as a quoted literal, because the SQL
    // is not run through psql here. The mark is 9 characters long and is replaced wherever it
    // occurs.
    for (size_t at = sql.find(":'cutoff'"); at != std::string::npos; at = sql.find(":'cutoff'")) {
        sql.replace(at, 9, "'" + cutoff + "'");
    }
    return sql;
}

// How many bytes the audit table and its indexes take per row of a server's
// (the README's figure), and the README's archive recipe: old rows folded
// into one per account, every account's sum the same, newer rows untouched.
TEST_F(AdminDatabaseTest, AuditTableGrowthAndTheArchiveRecipeKeepEverySum) {
    Change({"set", "00aa", "1", "--name", "A", "--why", "seed"});  // creates the schema
    const int ROWS = 100000;
    const int ACCOUNTS = 1000;
    // The size before the bulk rows are added; it is subtracted later so that what the table and
    // its indexes take when almost empty does not count towards the rows.
    const std::string before_bytes = Query_One("SELECT pg_total_relation_size('mirt_bank_audit')");
    // Rows as servers write them: a 16-byte id, the server's identity (32 hex
    // digits) and the data directory it was given, a 32-digit serial hash; a
    // year back, one a transaction.
    Query(
        "INSERT INTO mirt_bank_audit (id, server, server_path, key, amount, balance, at)"
        " SELECT decode(md5(i::text), 'hex'),"
        " convert_to('00112233445566778899aabbccddeeff', 'SQL_ASCII'),"
        " convert_to('C:\\Games\\Renegade\\Server1\\data\\', 'SQL_ASCII'),"
        " convert_to(md5((i % " +
        std::to_string(ACCOUNTS) +
        ")::text), 'SQL_ASCII'), 10, i,"
        " now() - interval '365 days' + i * interval '5 minutes'"
        " FROM generate_series(1, " +
        std::to_string(ROWS) + ") AS i");
    // Opens the accounts from the rows just made, so the sums agree from the start: 100000 rows
    // over 1000 keys are 100 rows of 10 credits each, 1000 an account. 00aa is left out because it
    // has its account already.
    Query(
        "INSERT INTO mirt_bank_accounts (key, name, balance)"
        " SELECT key, 'P', sum(amount) FROM mirt_bank_audit WHERE key <> '00aa' GROUP BY key");
    // A call of its own, as VACUUM cannot run inside a transaction block.
    Query("VACUUM ANALYZE mirt_bank_audit");
    const long long grown =
        std::stoll(Query_One("SELECT pg_total_relation_size('mirt_bank_audit')")) -
        std::stoll(before_bytes);
    const long long per_row = grown / ROWS;
    std::cout << "audit table with its indexes: " << per_row << " bytes per row (" << ROWS
              << " rows)\n";
    // The two limits are wide on purpose: the lower one catches a measurement that went wrong, the
    // upper one a table that has outgrown the README's figure.
    EXPECT_GT(per_row, 60) << "a row holds at least its id, key and numbers";
    EXPECT_LT(per_row, 300) << "the README's growth figure (about 200) is out of date";
    EXPECT_EQ(Query_One(UNBALANCED_SQL), "0");

    // The date here does not matter: this call just makes sure the recipe can be found before the
    // real cutoff is worked out.
    const std::string recipe = Archive_Recipe("2026-01-01");
    ASSERT_FALSE(recipe.empty()) << "the README's archive recipe is missing";
    // Read once and used as text from here on, so the recipe and the counts divide the rows at the
    // same moment. The rows lie five minutes apart, starting 365 days back, so roughly 76000 are
    // older than 100 days and roughly 24000 are newer.
    const std::string cutoff = Query_One("SELECT (now() - interval '100 days')::text");
    const std::string newer =
        Query_One("SELECT count(*) FROM mirt_bank_audit WHERE at >= '" + cutoff + "'");
    // Folds the sums of all keys into one digest, ordered by key so that equal sums give an equal
    // text. Comparing it before and after shows a change in any single key.
    const std::string sums = Query_One(
        "SELECT md5(string_agg(encode(key, 'hex') || sum::text, ',' ORDER BY key)) FROM"
        " (SELECT key, sum(amount) FROM mirt_bank_audit GROUP BY key) AS s");
    Query(Archive_Recipe(cutoff));
    EXPECT_EQ(Query_One(UNBALANCED_SQL), "0");
    EXPECT_EQ(Query_One("SELECT md5(string_agg(encode(key, 'hex') || sum::text, ',' ORDER BY "
                        "key)) FROM (SELECT key, sum(amount) FROM mirt_bank_audit GROUP BY key) "
                        "AS s"),
              sums);
    // One archived row per account that had old rows; the newer ones as they were.
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_audit WHERE server = 'archived'"),
              std::to_string(ACCOUNTS));
    // The archived rows are left out of the count, so the result does not depend on the time the
    // recipe gives them. 00aa has no old row, which is why the number of archived rows above is
    // 1000 and not 1001.
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_audit WHERE at >= '" + cutoff +
                        "' AND server <> 'archived'"),
              newer);
    // The tool has to accept the folded rows as well: to check, an account whose old rows became
    // one is as consistent as before.
    const AdminRun check = Admin({"check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // Any account but 00aa will do, since its one row is too new to have been archived and its
    // history would not show the archived line looked for below.
    const std::string some_key = Query_One(
        "SELECT convert_from(key, 'SQL_ASCII') FROM "
        "mirt_bank_accounts WHERE key <> '00aa' LIMIT 1");
    const AdminRun history = Admin({"--tsv", "history", some_key});
    EXPECT_NE(history.out.find("\tarchived\t"), std::string::npos) << history.out;
}

}  // namespace
