// bank-admin import and export through the real program against a throwaway
// PostgreSQL server: what it prints, its exit status, the database and the
// source directory afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "postgresql/postgres_schema.h"
#include "tests/support/admin_process.h"
#include "tests/support/database_server.h"
#include "tests/support/old_schemas.h"
#include "tests/support/test_database.h"
#include "tests/support/server_process.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::AdminRun;
using testing_support::Directory_Bytes;
using testing_support::PostgresEnvironment;
using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment());

namespace fs = std::filesystem;

// Names and keys as the game gives them: quotes, semicolons, backslashes,
// printf's conversions, bytes above 127 (the server's ANSI code page).
using Clock = testing_support::ServerProcess::Clock;
using testing_support::LOAD_BANNER;
using testing_support::PATIENCE;

const char SERVER_ONE[] =
    "Alice\t00aa\t400\r\n"
    "Robert'); DROP TABLE mirt_bank_accounts;--\t11bb\t150\r\n"
    "100%n%s\\\t22cc\t7\r\n"
    "J\xf6rg \xe9\xff\t33dd\t-20\r\n"
    "Erin\t44ee\t9223372036854775807\r\n";

class AdminImportTest : public ::testing::Test, protected testing_support::TestDatabase {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DATABASE();
        ASSERT_TRUE(Create_Database());
        fs::create_directory(Bank());
        Write_File(Bank() + "/" + BANK_SETTINGS_FILE,
                   testing_support::Database_Ini(Database_Connection(), 0));
    }

    std::string Bank() const { return dir_.File("bank"); }
    // A file-store server's data directory holding bytes as its data file.
    std::string Server_Directory(const std::string& name, const std::string& bytes) {
        const std::string directory = dir_.File(name);
        fs::create_directory(directory);
        Write_File(directory + "/" + BANK_DATA_FILE, bytes);
        return directory;
    }

    AdminRun Admin(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data", Bank()});
        return testing_support::Run_Admin(BANK_ADMIN_PATH, args);
    }

    // Accounts whose balance is not the sum of their audit rows.
    std::string Inconsistent() {
        return Query_One(
            "SELECT count(*) FROM mirt_bank_accounts a WHERE a.balance IS DISTINCT FROM"
            " (SELECT sum(amount) FROM mirt_bank_audit u WHERE u.key = a.key)");
    }
    // Every account with its balance, and the audit rows: what a refused
    // import must leave as it was.
    std::string Bank_State() {
        return Query_One(
                   "SELECT string_agg(convert_from(key, 'SQL_ASCII') || '=' || balance, ','"
                   " ORDER BY key) FROM mirt_bank_accounts") +
               "; " + Query_One("SELECT count(*) FROM mirt_bank_audit");
    }
    // The files the import renamed in directory.
    std::vector<std::string> Imported_Files(const std::string& directory) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("mirt_bank.tsv.imported-", 0) == 0) names.push_back(name);
        }
        return names;
    }
    TempDir dir_;
};

TEST_F(AdminImportTest, ImportThenExportGivesTheFileBackByteForByte) {
    const std::string source = Server_Directory("one", SERVER_ONE);
    const AdminRun imported = Admin({"import", source});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_NE(imported.out.find("imported 5 accounts (9223372036854776344 credits)"),
              std::string::npos)
        << imported.out;
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_accounts"), "5");
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_audit"), "5");
    EXPECT_EQ(Inconsistent(), "0");
    // The bank's own check finds every balance the sum of its audit rows:
    // its one problem is the file's own negative balance.
    const AdminRun checked = Admin({"check"});
    EXPECT_EQ(checked.status, 1) << checked.err;
    EXPECT_NE(
        checked.out.find("1 problem(s):\n  account \"33dd\" holds a negative balance (-20)\n"),
        std::string::npos)
        << checked.out;
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_imports"), "1");
    // The data file is renamed, its bytes kept; no server runs on it again.
    EXPECT_FALSE(fs::exists(source + "/" + BANK_DATA_FILE));
    const std::vector<std::string> renamed = Imported_Files(source);
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0].size(), std::string("mirt_bank.tsv.imported-YYYYMMDD-HHMMSS").size());
    EXPECT_EQ(Read_File(source + "/" + renamed[0]), SERVER_ONE);

    const std::string target = dir_.File("back.tsv");
    const AdminRun exported = Admin({"export", target});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.out.find("one server only"), std::string::npos) << exported.out;
    EXPECT_EQ(Read_File(target), SERVER_ONE);
    // An export never replaces a file.
    const AdminRun again = Admin({"export", target});
    EXPECT_EQ(again.status, 3);
    EXPECT_NE(again.err.find("is there already"), std::string::npos) << again.err;
    EXPECT_EQ(Read_File(target), SERVER_ONE);
}

TEST_F(AdminImportTest, KeysDifferingInCaseAndTwoServersAccountsAreMergedAndNamed) {
    const std::string first = Server_Directory(
        "first", "Alice\t00AA\t400\r\nBob\t11bb\t150\r\nalice\t00aa\t50\r\nZed\t99zz\t0\r\n");
    const AdminRun one = Admin({"import", first});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("merged \"00aa\" (alice, 50) into \"00AA\" (Alice, 400)"),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("1 empty account(s) left out"), std::string::npos) << one.out;
    // A second server's file: accounts the shared bank holds get the balance added.
    const std::string second = Server_Directory("second", "Bobby\t11BB\t25\r\nCarol\t22cc\t3\r\n");
    const AdminRun two = Admin({"import", second + "/" + BANK_DATA_FILE});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.out.find("merged \"11bb\" (25) into the shared bank's account of \"11bb\" "
                           "(Bob, 150)"),
              std::string::npos)
        << two.out;
    EXPECT_NE(two.out.find("1 opened, 1 added"), std::string::npos) << two.out;
    EXPECT_EQ(Inconsistent(), "0");
    const std::string target = dir_.File("merged.tsv");
    ASSERT_EQ(Admin({"export", target}).status, 0);
    // Opening order: the first file's accounts, then the new one of the second.
    EXPECT_EQ(Read_File(target), "Alice\t00aa\t450\r\nBob\t11bb\t175\r\nCarol\t22cc\t3\r\n");
}

TEST_F(AdminImportTest, ABalanceThatWouldPassTheLargestIsRefusedWithNothingImported) {
    ASSERT_EQ(
        Admin({"import", Server_Directory("rich", "Erin\t44ee\t9223372036854775000\r\n")}).status,
        0);
    // Within one file, and added to the shared bank's account.
    const std::string cases[] = {
        "Ann\t55aa\t9223372036854775000\r\nann\t55AA\t1000\r\n",
        "Bob\t66bb\t5\r\nErin\t44EE\t1000\r\n",
    };
    int number = 0;
    for (const std::string& bytes : cases) {
        const std::string source = Server_Directory("over" + std::to_string(++number), bytes);
        const AdminRun run = Admin({"import", source});
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_NE(run.err.find("more than a balance can"), std::string::npos) << run.err;
        EXPECT_EQ(Read_File(source + "/" + BANK_DATA_FILE), bytes);
        EXPECT_TRUE(Imported_Files(source).empty());
    }
    EXPECT_EQ(Query_One("SELECT string_agg(convert_from(key, 'SQL_ASCII') || '=' || balance, ',')"
                        " FROM mirt_bank_accounts"),
              "44ee=9223372036854775000");
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_imports"), "1");
}

TEST_F(AdminImportTest, AFileWithLinesItCannotReadIsRefusedUnlessSkipped) {
    const std::string bytes =
        "Alice\t00aa\t400\r\nBob 11bb 150\r\nCarol\t22cc\t1,000\r\nDave\t33dd\t5";
    const std::string source = Server_Directory("bad", bytes);
    const auto before = Directory_Bytes(source);
    const AdminRun refused = Admin({"import", source});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("2 line(s)"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("cannot read line 2: Bob 11bb 150\n"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("cannot read line 3: Carol\\x0922cc\\x091,000\n"), std::string::npos)
        << refused.err;
    // Nothing in the directory changed (the lock file is the lock's own),
    // nothing reached the database.
    auto after = Directory_Bytes(source);
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const auto& file) { return file.first == "mirt_bank.lock"; }),
                after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(Query_One("SELECT to_regclass('mirt_bank_accounts') IS NULL"), "t");

    const AdminRun skipped = Admin({"import", "--skip-bad", source});
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_NE(skipped.out.find("skipped line 2: Bob 11bb 150\n"), std::string::npos) << skipped.out;
    EXPECT_NE(skipped.out.find("skipped line 3:"), std::string::npos) << skipped.out;
    EXPECT_EQ(Query_One("SELECT string_agg(convert_from(key, 'SQL_ASCII') || '=' || balance, ','"
                        " ORDER BY id) FROM mirt_bank_accounts"),
              "00aa=400,33dd=5");
    // The skipped lines are not lost: the renamed file still holds them.
    const std::vector<std::string> renamed = Imported_Files(source);
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(Read_File(source + "/" + renamed[0]), bytes);
}

TEST_F(AdminImportTest, TheSameFileImportedTwiceIsRefused) {
    const std::string source = Server_Directory("twice", SERVER_ONE);
    ASSERT_EQ(Admin({"import", source}).status, 0);
    const std::vector<std::string> renamed = Imported_Files(source);
    ASSERT_EQ(renamed.size(), 1u);
    // The operator puts the file back by mistake.
    fs::copy_file(source + "/" + renamed[0], source + "/" + BANK_DATA_FILE);
    const AdminRun again = Admin({"import", source});
    EXPECT_EQ(again.status, 3);
    EXPECT_NE(again.err.find("was imported already"), std::string::npos) << again.err;
    EXPECT_TRUE(fs::exists(source + "/" + BANK_DATA_FILE));
    EXPECT_EQ(Query_One("SELECT sum(balance) FROM mirt_bank_accounts"), "9223372036854776344");
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_audit"), "5");
}

// Three accounts of one server as a data file: keys made from tag, so that
// each case below has accounts of its own; lines in the order given (0, 1,
// 2), with line_end after each, a UTF-8 mark first when mark.
std::string Three_Accounts(const std::string& tag, const std::vector<int>& order = {0, 1, 2},
                           const std::string& line_end = "\r\n", bool mark = false,
                           bool upper = false) {
    const std::string lines[] = {"Alice\t" + tag + (upper ? "AA" : "aa") + "\t400",
                                 "Bob\t" + tag + "bb\t150", "Carol\t" + tag + "cc\t7"};
    std::string bytes = mark ? "\xEF\xBB\xBF" : "";
    for (int line : order) bytes += lines[line] + line_end;
    return bytes;
}

const char IDENTITY_ONE[] = "0123456789abcdef0123456789abcdef\n";
const char IDENTITY_TWO[] = "fedcba9876543210fedcba9876543210\n";

TEST_F(AdminImportTest, AnImportIsRefusedByWhatItHoldsWhateverItsBytes) {
    const struct {
        const char* what;
        std::string first;   // imported first, from its own directory
        std::string second;  // then this, from another
        const char* first_identity;
        const char* second_identity;
        const char* refusal;  // what the refusal says
    } cases[] = {
        {"CRLF to LF", Three_Accounts("a"), Three_Accounts("a", {0, 1, 2}, "\n"), nullptr, nullptr,
         "holds the same accounts and balances"},
        {"LF to CRLF", Three_Accounts("b", {0, 1, 2}, "\n"), Three_Accounts("b"), nullptr, nullptr,
         "holds the same accounts and balances"},
        {"reordered", Three_Accounts("c"), Three_Accounts("c", {2, 0, 1}), nullptr, nullptr,
         "holds the same accounts and balances"},
        {"UTF-8 mark added", Three_Accounts("d"), Three_Accounts("d", {0, 1, 2}, "\r\n", true),
         nullptr, nullptr, "holds the same accounts and balances"},
        {"UTF-8 mark removed", Three_Accounts("e", {0, 1, 2}, "\r\n", true), Three_Accounts("e"),
         nullptr, nullptr, "holds the same accounts and balances"},
        {"a key in other case, reordered", Three_Accounts("f"),
         Three_Accounts("f", {1, 0, 2}, "\r\n", false, true), nullptr, nullptr,
         "holds the same accounts and balances"},
        {"the same bytes in a renamed directory", Three_Accounts("g"), Three_Accounts("g"), nullptr,
         nullptr, "was imported already"},
        // The server played on after a copy of its directory was imported.
        {"a copy of a directory whose identity was imported", Three_Accounts("h"),
         Three_Accounts("h", {2, 1}) + "Dave\thdd\t90\r\n", IDENTITY_ONE, IDENTITY_ONE,
         "(identity 0123456789abcdef0123456789abcdef) was imported already"},
        // Two of three keys again, balances changed, no identity to tell.
        {"most keys of a directory without an identity", Three_Accounts("i"),
         "Bob\tibb\t99\r\nAlice\tiaa\t1\r\nEve\tiee\t5\r\n", nullptr, nullptr,
         "2 of the 3 accounts of"},
        // An identity now, but the earlier import had none.
        {"most keys, the directory given an identity since", Three_Accounts("j"),
         "Alice\tjaa\t2\r\nBob\tjbb\t3\r\n", nullptr, IDENTITY_TWO, "2 of the 2 accounts of"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++number);
        const std::string first = Server_Directory("first-" + tag, c.first);
        if (c.first_identity != nullptr)
            Write_File(first + "/" + BANK_IDENTITY_FILE, c.first_identity);
        const AdminRun imported = Admin({"import", first});
        ASSERT_EQ(imported.status, 0) << imported.err;
        // The import reads an identity and never makes one.
        EXPECT_EQ(fs::exists(first + "/" + BANK_IDENTITY_FILE), c.first_identity != nullptr);
        const std::string second = Server_Directory("second-" + tag, c.second);
        if (c.second_identity != nullptr)
            Write_File(second + "/" + BANK_IDENTITY_FILE, c.second_identity);
        const std::string before = Bank_State();
        const AdminRun refused = Admin({"import", second});
        EXPECT_EQ(refused.status, 3) << refused.out;
        EXPECT_NE(refused.err.find(c.refusal), std::string::npos) << refused.err;
        // The earlier import is named: when, which file, accounts and credits.
        const std::string earlier =
            "from \"" + first + "/mirt_bank.tsv\" (3 accounts, 557 credits)";
        EXPECT_NE(refused.err.find(earlier), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(" on 20"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--again --why TEXT"), std::string::npos) << refused.err;
        EXPECT_EQ(Bank_State(), before);
        EXPECT_EQ(Read_File(second + "/" + BANK_DATA_FILE), c.second);
        EXPECT_TRUE(Imported_Files(second).empty());
        EXPECT_FALSE(fs::exists(second + "/" + BANK_IDENTITY_FILE) && c.second_identity == nullptr);
    }
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_imports"), "10");
    EXPECT_EQ(Inconsistent(), "0");
}

TEST_F(AdminImportTest, TwoServersWithTheSamePlayersAreMergedWhenEachHasItsIdentity) {
    const struct {
        const char* what;
        const char* first_identity;
        const char* second_identity;
    } cases[] = {{"each its own identity", IDENTITY_ONE, IDENTITY_TWO},
                 // Neither can be told by identity: the earlier one's keys
                 // are judged, and it shares only one of the three.
                 {"neither with an identity", nullptr, nullptr}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++number);
        const std::string first = Server_Directory("one-" + tag, Three_Accounts(tag));
        if (c.first_identity != nullptr)
            Write_File(first + "/" + BANK_IDENTITY_FILE, c.first_identity);
        ASSERT_EQ(Admin({"import", first}).status, 0);
        // The other server knows every one of the players of the first when
        // both have identities, one of three when neither has.
        const std::string other =
            c.first_identity != nullptr
                ? "Al\t" + tag + "aa\t5\r\nBo\t" + tag + "bb\t6\r\nCa\t" + tag + "cc\t1\r\n"
                : "Al\t" + tag + "aa\t5\r\nXu\t" + tag + "xx\t6\r\nYo\t" + tag + "yy\t1\r\n";
        const std::string second = Server_Directory("two-" + tag, other);
        if (c.second_identity != nullptr)
            Write_File(second + "/" + BANK_IDENTITY_FILE, c.second_identity);
        const AdminRun merged = Admin({"import", second});
        ASSERT_EQ(merged.status, 0) << merged.err;
        EXPECT_NE(merged.out.find("merged \"" + tag + "aa\" (5) into the shared bank's account"),
                  std::string::npos)
            << merged.out;
        EXPECT_EQ(Query_One("SELECT balance FROM mirt_bank_accounts WHERE key = '" + tag + "aa'"),
                  "405");
    }
    EXPECT_EQ(Inconsistent(), "0");
}

TEST_F(AdminImportTest, AgainWithAReasonImportsARepeatAndTheAuditRowsSayWhy) {
    const std::string first = Server_Directory("first", Three_Accounts("a"));
    ASSERT_EQ(Admin({"import", first}).status, 0);
    const std::string second = Server_Directory("second", Three_Accounts("a", {1, 2, 0}, "\n"));
    const std::string before = Bank_State();
    // --again needs --why, and --why goes only with --again: bad use, nothing imported.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", second, "--again"},
          std::vector<std::string>{"import", second, "--again", "--why", ""},
          std::vector<std::string>{"import", second, "--why", "players asked"}}) {
        const AdminRun refused = Admin(args);
        EXPECT_EQ(refused.status, 2) << args.back() << refused.err;
        EXPECT_NE(refused.err.find("--again"), std::string::npos) << refused.err;
        EXPECT_EQ(Bank_State(), before);
        EXPECT_EQ(Read_File(second + "/" + BANK_DATA_FILE), Three_Accounts("a", {1, 2, 0}, "\n"));
    }
    const AdminRun again = Admin({"import", second, "--again", "--why", "a second season's pay"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("importing all the same, as --again says: "), std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("holds the same accounts and balances"), std::string::npos)
        << again.out;
    EXPECT_EQ(Query_One("SELECT string_agg(convert_from(key, 'SQL_ASCII') || '=' || balance, ','"
                        " ORDER BY key) FROM mirt_bank_accounts"),
              "aaa=800,abb=300,acc=14");
    EXPECT_EQ(
        Query_One("SELECT count(*) FROM mirt_bank_audit WHERE convert_from(reason,"
                  " 'SQL_ASCII') LIKE 'import ________________ again: a second season''s pay'"),
        "3");
    EXPECT_EQ(Query_One("SELECT convert_from(again_why, 'SQL_ASCII') FROM mirt_bank_imports"
                        " WHERE again_why IS NOT NULL"),
              "a second season's pay");
    EXPECT_EQ(Inconsistent(), "0");
    // Even the very same bytes, when the operator means it.
    const std::vector<std::string> renamed = Imported_Files(first);
    ASSERT_EQ(renamed.size(), 1u);
    fs::copy_file(first + "/" + renamed[0], first + "/" + BANK_DATA_FILE);
    ASSERT_EQ(Admin({"import", first}).status, 3);
    const AdminRun same = Admin({"import", first, "--again", "--why", "restored"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(Query_One("SELECT sum(balance) FROM mirt_bank_accounts"), "1671");
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_imports"), "3");
}

// Each import is compared with every import committed before it: while one
// is under way (it holds the import lock), another is refused.
TEST_F(AdminImportTest, AnImportWhileAnotherIsUnderWayIsRefused) {
    ASSERT_EQ(Admin({"import", Server_Directory("first", Three_Accounts("a"))}).status, 0);
    PGconn* other = PQconnectdb(Database_Connection().c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    auto run = [&](const char* sql) {
        PGresult* result = PQexec(other, sql);
        const ExecStatusType status = PQresultStatus(result);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            << PQerrorMessage(other);
        const std::string answer = status == PGRES_TUPLES_OK ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        return answer;
    };
    run("BEGIN");
    ASSERT_EQ(run(POSTGRES_IMPORT_LOCK_SQL), "true");
    const std::string source = Server_Directory("second", Three_Accounts("b"));
    const std::string before = Bank_State();
    const AdminRun refused = Admin({"import", source});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("another import into this shared bank is under way"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Bank_State(), before);
    run("ROLLBACK");
    PQfinish(other);
    EXPECT_EQ(Admin({"import", source}).status, 0);
}

TEST_F(AdminImportTest, AnIdentityFileThatCannotBeReadRefusesTheImport) {
    const std::string source = Server_Directory("bad-id", Three_Accounts("a"));
    Write_File(source + "/" + BANK_IDENTITY_FILE, "not an identity\n");
    const AdminRun refused = Admin({"import", source});
    EXPECT_EQ(refused.status, 4);
    EXPECT_NE(refused.err.find("mirt_bank.id\" is not a directory identity"), std::string::npos)
        << refused.err;
    EXPECT_EQ(Read_File(source + "/" + BANK_IDENTITY_FILE), "not an identity\n");
    EXPECT_EQ(Read_File(source + "/" + BANK_DATA_FILE), Three_Accounts("a"));
    EXPECT_EQ(Query_One("SELECT to_regclass('mirt_bank_imports') IS NULL"), "t");
}

// A bank the build before imported into: mirt_bank_imports knew each file
// by its SHA-256 alone. The first import after the upgrade rebuilds what
// those imports held from their audit rows, the way the import sends its own.
TEST_F(AdminImportTest, TheBuildBeforesImportsAreToldByTheirAuditRows) {
    for (const std::string& sql : testing_support::Old_Schema_Sql(4)) Query(sql);
    // As that build wrote them: the accounts, an audit row each with the
    // reason "import " and the file digest's first 16 hex digits, the file.
    Query(
        "INSERT INTO mirt_bank_accounts (key, name, balance) VALUES"
        " ('aaa', 'Alice', 400), ('abb', 'Bob', 150), ('acc', 'Carol', 7),"
        " ('bxx', 'Xu', 10), ('byy', 'Yo', 20)");
    Query(
        "INSERT INTO mirt_bank_audit (id, server, key, amount, balance, reason, os_user)"
        " SELECT decode(lpad(n::text, 32, '0'), 'hex'), 'bank-admin', k, a, a,"
        "  convert_to('import 1111111111111111', 'UTF8'), 'op'"
        " FROM (VALUES (1, 'aaa'::bytea, 400), (2, 'abb', 150), (3, 'acc', 7)) v (n, k, a)");
    // Another import's rows, folded since by the archive recipe.
    Query(
        "INSERT INTO mirt_bank_audit (id, server, key, amount, balance, reason)"
        " SELECT decode(lpad(n::text, 32, '0'), 'hex'), 'archived', k, a, a, 'rows folded'"
        " FROM (VALUES (4, 'bxx'::bytea, 10), (5, 'byy', 20)) v (n, k, a)");
    Query(
        "INSERT INTO mirt_bank_imports (digest, path, accounts, credits, os_user) VALUES"
        " (decode(repeat('11', 32), 'hex'), 'old/mirt_bank.tsv', 3, 557, 'op'),"
        " (decode(repeat('22', 32), 'hex'), 'older/mirt_bank.tsv', 2, 30, 'op')");
    const std::string earlier = "from \"old/mirt_bank.tsv\" (3 accounts, 557 credits)";
    const struct {
        const char* what;
        std::string bytes;
        const char* refusal;
    } cases[] = {
        {"the same accounts, reordered, LF", Three_Accounts("a", {2, 0, 1}, "\n"),
         "holds the same accounts and balances"},
        {"two of its three keys", "Alice\taaa\t1\r\nBob\tabb\t2\r\nZed\tazz\t3\r\n",
         "2 of the 3 accounts of"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Bank_State();
        const AdminRun refused =
            Admin({"import", Server_Directory("new-" + std::to_string(++number), c.bytes)});
        EXPECT_EQ(refused.status, 3) << refused.out;
        EXPECT_NE(refused.err.find(c.refusal), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(earlier), std::string::npos) << refused.err;
        EXPECT_EQ(Bank_State(), before);
    }
    EXPECT_EQ(Query_One("SELECT version FROM mirt_bank_schema"), "5");
    // What could not be rebuilt stays unknown, and is not looked for again.
    EXPECT_EQ(Query_One("SELECT string_agg(convert_from(path, 'SQL_ASCII') || ' '"
                        " || (accounts_digest IS NOT NULL) || ' ' || length(key_hashes), ','"
                        " ORDER BY path) FROM mirt_bank_imports"),
              "old/mirt_bank.tsv true 24,older/mirt_bank.tsv false 0");
}

TEST_F(AdminImportTest, ARunningServersDirectoryIsRefused) {
    const std::string source = Server_Directory("running", SERVER_ONE);
    testing_support::ServerProcess server;
    ASSERT_TRUE(server.Start(BANK_SERVER_PATH, BANK_MODULE_PATH, source, dir_.File("server.err")));
    // The server holds its directory once it has loaded.
    ASSERT_TRUE(server.Wait_Until_Loaded(Clock::now() + PATIENCE));
    const AdminRun refused = Admin({"import", source});
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_NE(refused.err.find("a server runs there"), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::exists(source + "/" + BANK_DATA_FILE));
    EXPECT_TRUE(Imported_Files(source).empty());
    server.Close_Input();
    server.Wait();
    // Once it has gone, the import goes through.
    EXPECT_EQ(Admin({"import", source}).status, 0);
}

TEST_F(AdminImportTest, TheJournalsChangesSinceTheLastSaveAreImportedToo) {
    const std::string source = Server_Directory("journaled", "Alice\t00aa\t400\r\n");
    testing_support::ServerProcess server;
    ASSERT_TRUE(server.Start(BANK_SERVER_PATH, BANK_MODULE_PATH, source, dir_.File("server.err")));
    ASSERT_TRUE(server.Read_Until(LOAD_BANNER, Clock::now() + PATIENCE));
    ASSERT_TRUE(
        server.Send("join 1 00AA 1000 Alice\nsay 1 !bank dp 100\n"
                    "join 2 55ff 1000 Frank\nsay 2 !bank dp 30\nplayers\n"));
    ASSERT_TRUE(server.Read_Until_Prefix("player 2", Clock::now() + PATIENCE));
    // Killed: the deposits are in its journal only.
    server.Kill();
    server.Wait();
    ASSERT_EQ(Read_File(source + "/" + BANK_DATA_FILE), "Alice\t00aa\t400\r\n");
    const AdminRun imported = Admin({"import", source});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(Query_One("SELECT string_agg(convert_from(key, 'SQL_ASCII') || '=' || balance, ','"
                        " ORDER BY id) FROM mirt_bank_accounts"),
              "00aa=500,55ff=30");
    EXPECT_EQ(Inconsistent(), "0");
}

TEST_F(AdminImportTest, AnImportKilledWhileItsRowsGoInLeavesTheDatabaseAsItWas) {
    // Something already in the shared bank, which must stay exactly so.
    ASSERT_EQ(Admin({"import", Server_Directory("earlier", "Old\t0ld\t12\r\n")}).status, 0);
    std::string bytes;
    for (int i = 0; i < 300000; ++i) {
        bytes += "Player" + std::to_string(i) + "\tk" + std::to_string(i) + "\t" +
                 std::to_string(i + 1) + "\r\n";
    }
    const std::string source = Server_Directory("big", bytes);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(BANK_ADMIN_PATH, BANK_ADMIN_PATH, "--data", Bank().c_str(), "import", source.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Killed once its COPY is under way.
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        seen = Query_One(
                   "SELECT count(*) FROM pg_stat_activity WHERE application_name ="
                   " 'bank-admin' AND query LIKE 'COPY %'") != "0";
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "the import's COPY was never seen";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";
    // The server rolls the dead session's transaction back.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Query_One("SELECT count(*) FROM pg_stat_activity WHERE application_name ="
                     " 'bank-admin'") != "0" &&
           std::chrono::steady_clock::now() < gone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Query_One("SELECT string_agg(convert_from(key, 'SQL_ASCII') || '=' || balance, ',')"
                        " FROM mirt_bank_accounts"),
              "0ld=12");
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_audit"), "1");
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_imports"), "1");
    EXPECT_EQ(Read_File(source + "/" + BANK_DATA_FILE), bytes);
    EXPECT_TRUE(Imported_Files(source).empty());
}

TEST_F(AdminImportTest, AnAccountTheDataFileCannotHoldIsRefusedAndNothingIsWritten) {
    ASSERT_EQ(Admin({"import", Server_Directory("fine", "Alice\t00aa\t400\r\n")}).status, 0);
    // Opened by servers with names the host gave.
    const char* const cases[] = {"convert_to(E'a\\tb', 'UTF8')", "convert_to(E'a\\nb', 'UTF8')",
                                 "convert_to(E'a\\rb', 'UTF8')", "''::bytea"};
    int number = 0;
    for (const char* name : cases) {
        Query("DELETE FROM mirt_bank_accounts WHERE key = 'k'");
        Query(std::string("INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('k', ") +
              name + ", 5)");
        const std::string target = dir_.File("out" + std::to_string(++number) + ".tsv");
        const AdminRun run = Admin({"export", target});
        EXPECT_EQ(run.status, 3) << name << run.err;
        EXPECT_NE(run.err.find("cannot be written in the data file's format"), std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(target)) << name;
    }
}

// Ids far apart (as years of servers opening accounts leave them): a bank
// this wide is read in two id ranges at once, the upper range over a second
// connection. Rows inserted out of id order, on both sides of the middle.
// The accounts go in in the order of their keys, their ids drawn from the
// accounts' sequence: the ids still follow the file's order, and a server
// opening an account while the import waits gets an id of its own, after
// the import's.
TEST_F(AdminImportTest, AnAccountOpenedDuringAnImportGetsAnIdOfItsOwnAndTheFileKeepsItsOrder) {
    ASSERT_EQ(Admin({"import", Server_Directory("first", "Alice\t00aa\t400\r\n")}).status, 0);
    PGconn* server = PQconnectdb(Database_Connection().c_str());
    ASSERT_EQ(PQstatus(server), CONNECTION_OK) << PQerrorMessage(server);
    auto run = [&](const char* sql) {
        PGresult* result = PQexec(server, sql);
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(server);
        PQclear(result);
    };
    // A server's opening of one of the file's keys, not yet committed: the
    // import's COPY waits on it, its ids already drawn.
    run("BEGIN");
    run("INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('55ee', 'Waiting', 1)");
    // Alice's account is the bank's already: the file's balance is added to it,
    // and the others' ids leave it out.
    const std::string opened = "Zed\tzz99\t1\r\nMia\t55ee\t2\r\nBob\tbb11\t3\r\nAmy\t0a0a\t4\r\n";
    const std::string file = opened.substr(0, 24) + "Alice\t00aa\t7\r\n" + opened.substr(24);
    AdminRun imported;
    std::thread tool([&] { imported = Admin({"import", Server_Directory("second", file)}); });
    for (int i = 0; i < 500 && Query_One("SELECT count(*) FROM pg_locks WHERE NOT granted") == "0";
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(Query_One("SELECT count(*) FROM pg_stat_activity WHERE application_name ="
                        " 'bank-admin' AND query LIKE 'COPY mirt_bank_accounts %'"),
              "0");
    // Another server opens an account meanwhile, by the sequence.
    Query(
        "INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('1a1a', 'Meanwhile', 5);"
        " INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES"
        " ('\\x0102030405060708090a0b0c0d0e0f10', 'srv', '1a1a', 5, 5)");
    run("ROLLBACK");
    tool.join();
    PQfinish(server);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(Query_One("SELECT count(DISTINCT id) FROM mirt_bank_accounts"), "6");
    // And one opened after it.
    Query(
        "INSERT INTO mirt_bank_accounts (key, name, balance) VALUES ('2b2b', 'After', 6);"
        " INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES"
        " ('\\x1102030405060708090a0b0c0d0e0f10', 'srv', '2b2b', 6, 6)");
    const std::string target = dir_.File("order.tsv");
    const AdminRun exported = Admin({"export", target});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(Read_File(target),
              "Alice\t00aa\t407\r\n" + opened + "Meanwhile\t1a1a\t5\r\nAfter\t2b2b\t6\r\n");
    EXPECT_EQ(Inconsistent(), "0");
    EXPECT_EQ(Query_One("SELECT count(*) FROM mirt_bank_audit"), "8");
}

TEST_F(AdminImportTest, AWideBankReadInTwoRangesIsExportedInOpeningOrder) {
    ASSERT_EQ(Admin({"import", Server_Directory("first", "Alice\t00aa\t400\r\n")}).status, 0);
    Query(
        "INSERT INTO mirt_bank_accounts (id, key, name, balance) VALUES"
        " (2000000, 'ffzz', 'Last', 1), (700000, '77gg', 'Upper', -9223372036854775808),"
        " (300000, '33cc', 'Lower', 9223372036854775807), (1000001, '99hh', 'Middle+1', 5),"
        " (1000000, '88hh', 'Middle', 6)");
    const std::string target = dir_.File("wide.tsv");
    const AdminRun run = Admin({"export", target});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("exported 6 accounts"), std::string::npos) << run.out;
    EXPECT_EQ(Read_File(target),
              "Alice\t00aa\t400\r\nLower\t33cc\t9223372036854775807\r\n"
              "Upper\t77gg\t-9223372036854775808\r\nMiddle\t88hh\t6\r\n"
              "Middle+1\t99hh\t5\r\nLast\tffzz\t1\r\n");
    // top and stats read the accounts the same way: every one, from both ranges.
    const AdminRun top = Admin({"--tsv", "top", "10"});
    ASSERT_EQ(top.status, 0) << top.err;
    EXPECT_EQ(top.out,
              "1\tLower\t33cc\t9223372036854775807\n2\tAlice\t00aa\t400\n3\tMiddle\t88hh\t6\n"
              "4\tMiddle+1\t99hh\t5\n5\tLast\tffzz\t1\n6\tUpper\t77gg\t-9223372036854775808\n");
    const AdminRun stats = Admin({"--tsv", "stats"});
    ASSERT_EQ(stats.status, 0) << stats.err;
    EXPECT_EQ(stats.out.substr(0, stats.out.find("largest")), "accounts\t6\ncredits\t411\n");
}

TEST_F(AdminImportTest, IdsAtTheEndsOfABigintAreSplitWithoutOverflow) {
    ASSERT_EQ(Admin({"import", Server_Directory("first", "Alice\t00aa\t400\r\n")}).status, 0);
    Query(
        "INSERT INTO mirt_bank_accounts (id, key, name, balance) VALUES"
        " (9223372036854775807, 'hi', 'High', 2), (-9223372036854775808, 'lo', 'Low', 3),"
        " (-1, 'mi', 'Minus', 4)");
    const std::string target = dir_.File("ends.tsv");
    const AdminRun run = Admin({"export", target});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Read_File(target),
              "Low\tlo\t3\r\nMinus\tmi\t4\r\nAlice\t00aa\t400\r\nHigh\thi\t2\r\n");
}

TEST_F(AdminImportTest, AnAccountTheDataFileCannotHoldIsRefusedInEitherRange) {
    ASSERT_EQ(Admin({"import", Server_Directory("fine", "Alice\t00aa\t400\r\n")}).status, 0);
    Query("INSERT INTO mirt_bank_accounts (id, key, name, balance) VALUES (2000000, 'zz', 'Z', 1)");
    int number = 0;
    for (const char* id : {"500000", "1500000"}) {
        Query("DELETE FROM mirt_bank_accounts WHERE key = 'k'");
        Query(std::string("INSERT INTO mirt_bank_accounts (id, key, name, balance) VALUES (") + id +
              ", 'k', convert_to(E'a\\tb', 'UTF8'), 5)");
        const std::string target = dir_.File("out" + std::to_string(++number) + ".tsv");
        const AdminRun run = Admin({"export", target});
        EXPECT_EQ(run.status, 3) << id << run.err;
        EXPECT_NE(run.err.find("cannot be written in the data file's format"), std::string::npos)
            << id << run.err;
        EXPECT_FALSE(fs::exists(target)) << id;
        EXPECT_FALSE(fs::exists(target + ".tmp")) << id;
    }
}

TEST_F(AdminImportTest, ImportAndExportRefuseADirectoryOfTheFileStore) {
    const std::string file_store = Server_Directory("files", SERVER_ONE);
    const struct {
        std::vector<std::string> args;
    } cases[] = {{{"--data", file_store, "import", file_store}},
                 {{"--data", file_store, "export", dir_.File("out.tsv")}}};
    for (const auto& c : cases) {
        const AdminRun run = testing_support::Run_Admin(BANK_ADMIN_PATH, c.args);
        EXPECT_EQ(run.status, 3) << c.args[2];
        EXPECT_NE(run.err.find("works on the database store only"), std::string::npos) << run.err;
    }
    EXPECT_EQ(Read_File(file_store + "/" + BANK_DATA_FILE), SERVER_ONE);
    EXPECT_FALSE(fs::exists(dir_.File("out.tsv")));
}

// The import's rename of the data file lasts: under strace, the folder is
// flushed after the rename, before bank-admin ends (the record in the
// database says the file was imported; the file must say so too).
TEST_F(AdminImportTest, TheDataFilesRenameIsFlushedWithItsFolder) {
    const char strace[] = "/usr/bin/strace";
    if (access(strace, X_OK) != 0 ||
        system("/usr/bin/strace -f -o /dev/null /bin/true 2>/dev/null") != 0) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    const std::string source = fs::canonical(Server_Directory("traced", SERVER_ONE)).string();
    const std::string trace = dir_.File("trace.txt");
    const std::string wrapper = dir_.File("traced-admin");
    // LeakSanitizer cannot work under ptrace; later ASan options win.
    Write_File(wrapper,
               "#!/bin/sh\nASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec " +
                   std::string(strace) +
                   " -f -y -qq -e trace=rename,renameat,renameat2,fsync -o '" + trace + "' '" +
                   BANK_ADMIN_PATH + "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    const AdminRun imported =
        testing_support::Run_Admin(wrapper, {"--data", Bank(), "import", source});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::string calls = Read_File(trace);
    const size_t renamed = calls.find("/mirt_bank.tsv.imported-");
    ASSERT_NE(renamed, std::string::npos) << calls;
    // An fsync of the folder, shown by strace -y as "fsync(N<folder>) = 0".
    EXPECT_NE(calls.find("<" + source + ">) = 0", renamed), std::string::npos)
        << "no flush of " << source << " after the rename:\n"
        << calls;
}

}  // namespace
