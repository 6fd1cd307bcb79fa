// The real module with the database store chosen in its settings, against a
// throwaway PostgreSQL server: what the bank does at load, at its events and
// at unload, and what players and the console see when the database goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/plugin_fixture.h"
#include "tests/support/test_database.h"

namespace {

using testing_support::PostgresServer;
using testing_support::Read_File;
using testing_support::Write_File;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace fs = std::filesystem;

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PostgresEnvironment());

const char* const SERIAL = "0123456789ABCDEF0123456789abcdef";
const char* const NOT_AVAILABLE = "The bank is not available right now.";

int Count_Containing(const std::vector<std::string>& lines, const std::string& text) {
    int count = 0;
    for (const std::string& line : lines) count += line.find(text) != std::string::npos;
    return count;
}

// The file with the token of each settling line (32 lower-case hex digits)
// written TOKEN, so that a test can compare the rest byte for byte.
std::string Tokens_Masked(const std::string& file) {
    std::string masked;
    for (size_t at = 0; at < file.size();) {
        size_t end = file.find('\n', at);
        end = end == std::string::npos ? file.size() : end + 1;
        std::string line = file.substr(at, end - at);
        at = end;
        const size_t tab = line.rfind('\t');
        const std::string token =
            tab == std::string::npos ? "" : line.substr(tab + 1, line.size() - tab - 2);
        if (line.rfind("settling\t", 0) == 0 && token.size() == 32 &&
            token.find_first_not_of("0123456789abcdef") == std::string::npos)
            line = line.substr(0, tab + 1) + "TOKEN\n";
        masked += line;
    }
    return masked;
}

class PluginDatabaseTest : public PluginTest, protected testing_support::TestDatabase {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DATABASE();
        PluginTest::SetUp();
        ASSERT_TRUE(Create_Database());
        Write_Settings(Database_Connection(), 1000);
        host().Add_Player(1, std::string(SERIAL), 1000, "Alice");
    }

    void Write_Settings(const std::string& connection, int timeout) {
        Write_File(Settings_File(), "[MirtBankSystem]\r\nMirtBankStore=postgresql\r\n"
                                    "MirtBankDatabase=" +
                                        connection + "\r\nMirtBankDatabaseTimeout=" +
                                        std::to_string(timeout) + "\r\n");
    }

    // The accounts as "key balance", in the order they were opened.
    std::vector<std::string> Accounts() {
        return Query(
            "SELECT encode(key, 'escape') || ' ' || balance FROM mirt_bank_accounts ORDER BY id");
    }
};

TEST_F(PluginDatabaseTest, CommandsRunOnTheDatabaseAndTheDataFileIsNeverTouched) {
    // An old data file beside a bank that now keeps its accounts in the
    // database: said at load, never read into the bank, never changed.
    const std::string old_file = "Alice\t" + std::string(SERIAL) + "\t500\r\nBob\tKB\t7\r\n";
    Write_File(Data_File(), old_file);
    const fs::file_time_type stamp = fs::last_write_time(Data_File());
    Load_Module();
    EXPECT_EQ(Count_Containing(host().Console_Text(),
                               "Mirt Bank: mirt_bank.tsv holds 2 accounts that are not in the "
                               "shared bank"),
              1);
    host().Raise_Event(0);

    EXPECT_THAT(Say(1, "!bank info"), ElementsAre(USAGE_LINE, Limit_Line(3000)))
        << "the data file's account was taken in";
    EXPECT_THAT(Say(1, "!bank dp 400"),
                ElementsAre("Your deposit of 400 credits will be made",
                            "Your new account balance is: 400 credits", USAGE_LINE,
                            Limit_Line(3000)));
    EXPECT_THAT(Say(1, "!bank wd 150"),
                ElementsAre("Your withdrawal of 150 credits will be made",
                            "Your new account balance is: 250 credits", USAGE_LINE,
                            Limit_Line(3000)));
    EXPECT_EQ(Credits(1), 750.0f);
    EXPECT_THAT(Accounts(), ElementsAre("0123456789abcdef0123456789abcdef 250"));
    EXPECT_THAT(Query("SELECT amount FROM mirt_bank_audit ORDER BY at, amount"),
                ElementsAre("400", "-150"));

    for (int type : {12, 16, 0}) host().Raise_Event(type);
    EXPECT_THAT(Say(1, "!bank info"),
                ElementsAre(USAGE_LINE, Limit_Line(3000), "Your account balance is: 250 credits"));
    Unload_Module();
    EXPECT_EQ(Read_File(Data_File()), old_file);
    EXPECT_EQ(fs::last_write_time(Data_File()), stamp);
    EXPECT_FALSE(fs::exists(Data_File() + ".tmp"));
    EXPECT_THAT(Accounts(), ElementsAre("0123456789abcdef0123456789abcdef 250"));
    // A restart finds the same account: it lives in the database.
    Load_Module();
    EXPECT_THAT(Say(1, "!bank info"),
                ElementsAre(USAGE_LINE, Limit_Line(3000), "Your account balance is: 250 credits"));
}

TEST_F(PluginDatabaseTest, NoDataFileIsCreatedAndAnEmptyOneIsNotReported) {
    Write_File(Data_File(), "\r\n   \r\nOnlyName\r\n");
    Load_Module();
    EXPECT_EQ(Count_Containing(host().Console_Text(), "mirt_bank.tsv"), 0);
    Say(1, "!bank dp 10");
    Unload_Module();
    EXPECT_EQ(Read_File(Data_File()), "\r\n   \r\nOnlyName\r\n");
    fs::remove(Data_File());
    Load_Module();
    Say(1, "!bank dp 10");
    host().Raise_Event(16);
    Unload_Module();
    EXPECT_FALSE(fs::exists(Data_File()));
}

TEST_F(PluginDatabaseTest, GameOverDeletesWhatThisServerEmptiedThatStillHoldsZero) {
    host().Add_Player(2, std::string("second"), 1000, "Bob");
    host().Add_Player(3, std::string("third"), 1000, "Carol");
    Load_Module();
    Say(1, "!bank dp 100");
    Say(1, "!bank wd all");
    Say(2, "!bank dp 100");
    Say(2, "!bank wd 100");
    Say(3, "!bank dp -0");  // opened holding 0
    // Another server pays into the second account before the end of the game.
    Query("UPDATE mirt_bank_accounts SET balance = 30 WHERE key = 'second'::bytea");
    EXPECT_EQ(Accounts().size(), 3u);
    host().Raise_Event(12);
    EXPECT_EQ(Accounts().size(), 3u) << "event 12 has nothing to do with the accounts";
    host().Raise_Event(16);
    EXPECT_THAT(Accounts(), ElementsAre("second 30"));
    EXPECT_EQ(Query("SELECT count(*) FROM mirt_bank_emptied"), std::vector<std::string>{"0"});
    EXPECT_THAT(Say(1, "!bank wd 5"),
                ElementsAre("You don't have an account yet. For more information type: !bank info",
                            USAGE_LINE, Limit_Line(3000)));
}

TEST_F(PluginDatabaseTest, AnUnreachableDatabaseIsNotAvailableAloneAndAtOnce) {
    // A socket folder where no server listens.
    Write_Settings("host=" + dir.File("nowhere") + " port=1 dbname=x user=bank", 100);
    fs::create_directory(dir.File("nowhere"));
    Load_Module();
    for (const char* line : {"!bank", "!bank dp 100", "!bank wd", "!bank info", "!bank wd all"}) {
        bool result = true;
        EXPECT_THAT(Say(1, line, &result), ElementsAre(NOT_AVAILABLE)) << line;
        // True only for a line with no word after the trigger, as always.
        EXPECT_EQ(result, std::string(line) == "!bank") << line;
    }
    EXPECT_EQ(Credits(1), 1000.0f);
    EXPECT_EQ(Count_Containing(host().Console_Text(), "Mirt Bank: the database cannot be reached"),
              1);
    EXPECT_EQ(Count_Containing(host().Console_Text(), "port=1"), 0)
        << "the connection string reached the console";
    for (int type : {0, 12, 16}) host().Raise_Event(type);
    Unload_Module();
    EXPECT_FALSE(fs::exists(Data_File())) << "fell back to the data file";
}

TEST_F(PluginDatabaseTest, TheConsoleSaysWhenTheDatabaseIsLostAndWhenItIsBack) {
    Load_Module();
    ASSERT_THAT(Say(1, "!bank dp 100"), ::testing::Contains("Your new account balance is: 100 credits"));
    host().Clear_Records();
    if (PostgresServer::Controllable()) {
        std::string error;
        ASSERT_TRUE(Postgres().Restart(&error)) << error;
    } else {
        // A server this program cannot restart (Windows): its backends ended
        // from another session break the bank's connection the same way.
        EXPECT_THAT(Query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                          "application_name = 'mirt_bank'"),
                    ElementsAre("t"));
    }
    // The first command meets the broken connection; the next connects
    // again at once and is served.
    Say(1, "!bank dp 10");
    EXPECT_EQ(Count_Containing(host().Console_Text(), "Mirt Bank: the database is lost: "), 1)
        << ::testing::PrintToString(host().Console_Text());
    EXPECT_EQ(Credits(1), 900.0f);
    EXPECT_THAT(Say(1, "!bank dp 10"), ::testing::Contains("Your new account balance is: 110 credits"));
    EXPECT_EQ(Credits(1), 890.0f);
    EXPECT_THAT(Say(1, "!bank info"),
                ElementsAre(USAGE_LINE, Limit_Line(3000), "Your account balance is: 110 credits"));
    EXPECT_EQ(Count_Containing(host().Console_Text(), "Mirt Bank: the database is back."), 1);
}

// After a restart the bank settles what its unsettled file lists as open,
// at the player's next command, before the command itself.
TEST_F(PluginDatabaseTest, OpenTransactionsAreSettledAtThePlayersNextCommandAfterARestart) {
    Load_Module();
    Say(1, "!bank dp 100");
    Unload_Module();
    const std::string unsettled =
        (fs::path(Data_File()).parent_path() / BANK_UNSETTLED_FILE).string();
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string committed = "11111111111111111111111111111111";
    const std::string lost = "22222222222222222222222222222222";
    const std::string stranger = "33333333333333333333333333333333";
    // The withdrawal committed before its answer was lost; the deposit never did.
    Query("UPDATE mirt_bank_accounts SET balance = balance - 120");
    Query("INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES (decode('" +
          committed + "', 'hex'), 'x', '" + key + "', -120, -20)");
    const std::string listed = committed + "\t2026-01-01T00:00:00Z\t" + key +
                               "\tAlice\t120\twithdrawal\n" + lost + "\t2026-01-01T00:00:01Z\t" +
                               key + "\tAlice\t30\tdeposit\n" + stranger +
                               "\t2026-01-01T00:00:02Z\tnobody\tBob\t5\tdeposit\n";
    Write_File(unsettled, listed);

    Load_Module();
    EXPECT_EQ(Count_Containing(host().Console_Text(),
                               "3 transactions listed in mirt_bank.unsettled are open"),
              1);
    EXPECT_THAT(
        Say(1, "!bank"),
        ElementsAre("Your withdrawal of 120 credits was recorded; the credits were given to you.",
                    "Your deposit of 30 credits was not recorded; the credits were given back.",
                    USAGE_LINE, Limit_Line(3000)));
    EXPECT_EQ(Credits(1), 900.0f + 120 + 30);
    EXPECT_THAT(Say(1, "!bank"), ElementsAre(USAGE_LINE, Limit_Line(3000)));
    Unload_Module();
    EXPECT_EQ(
        Count_Containing(host().Console_Text(), "1 transactions stay open in mirt_bank.unsettled"),
        1);
    // Each settlement's token line goes before it, and before its settled line.
    EXPECT_EQ(Tokens_Masked(Read_File(unsettled)),
              listed + "settling\t" + committed + "\tTOKEN\nsettled\t" + committed +
                  "\trecorded\nsettling\t" + lost + "\tTOKEN\nsettled\t" + lost +
                  "\tnot recorded\n");
}

// A settlement an earlier build's server recorded under a path (its name
// then) other than this start's may be this directory spelled otherwise or
// another directory's: the entry stays open, the console says so once, and
// nothing moves.
TEST_F(PluginDatabaseTest, AnEarlierBuildsSettlementUnderAnotherPathIsNeverClosedSilently) {
    Load_Module();
    Say(1, "!bank dp 100");
    Unload_Module();
    const std::string unsettled =
        (fs::path(Data_File()).parent_path() / BANK_UNSETTLED_FILE).string();
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string id = "55555555555555555555555555555555";
    Query("UPDATE mirt_bank_accounts SET balance = balance - 40");
    Query("INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES (decode('" + id +
          "', 'hex'), '/old/spelling/', '" + key + "', -40, 60)");
    Query("INSERT INTO mirt_bank_settlements (id, settler, recorded) VALUES (decode('" + id +
          "', 'hex'), '/old/spelling/', true)");
    const std::string listed = id + "\t2026-01-01T00:00:00Z\t" + key + "\tAlice\t40\twithdrawal\n";
    Write_File(unsettled, listed);

    Load_Module();
    EXPECT_THAT(Say(1, "!bank"), ElementsAre(USAGE_LINE, Limit_Line(3000)));
    EXPECT_THAT(Say(1, "!bank"), ElementsAre(USAGE_LINE, Limit_Line(3000)));
    EXPECT_EQ(Credits(1), 900.0f);
    EXPECT_EQ(Count_Containing(host().Console_Text(),
                               "Mirt Bank: transaction " + id +
                                   " was settled by /old/spelling/ under an earlier build; it "
                                   "stays open in mirt_bank.unsettled: if that was this "
                                   "directory, run `bank-admin settle " +
                                   id + "`."),
              1);
    Unload_Module();
    EXPECT_EQ(
        Count_Containing(host().Console_Text(), "1 transactions stay open in mirt_bank.unsettled"),
        1);
    const std::string file = Read_File(unsettled);
    EXPECT_EQ(file.find("settled\t"), std::string::npos) << file;
    EXPECT_EQ(Query("SELECT count(*) FROM mirt_bank_settlements WHERE token IS NULL"),
              std::vector<std::string>{"1"});
}

// The bank names itself by the data directory's identity, made at the first
// start, and keeps the path it was given beside it.
TEST_F(PluginDatabaseTest, AuditRowsNameTheDirectorysIdentityAndKeepItsPathBeside) {
    Load_Module();
    Say(1, "!bank dp 100");
    Unload_Module();
    const std::string identity =
        Read_File((fs::path(Data_File()).parent_path() / BANK_IDENTITY_FILE).string());
    ASSERT_EQ(identity.size(), 33u) << identity;
    EXPECT_EQ(Query("SELECT encode(server, 'escape') || ' ' || (server_path IS NOT NULL)"
                    " FROM mirt_bank_audit"),
              std::vector<std::string>{identity.substr(0, 32) + " true"});
}

// A directory whose unsettled file holds settling lines wrote settlements
// under an identity: without its identity file no new one is made, and the
// bank is not available.
TEST_F(PluginDatabaseTest, NoNewIdentityIsMadeOverOneTheUnsettledFileNames) {
    const fs::path folder = fs::path(Data_File()).parent_path();
    fs::remove(folder / BANK_IDENTITY_FILE);  // the fixture's
    Write_File((folder / BANK_UNSETTLED_FILE).string(),
               "66666666666666666666666666666666\t2026-01-01T00:00:00Z\tk\tK\t5\tdeposit\n"
               "settling\t66666666666666666666666666666666\t77777777777777777777777777777777\n");
    Load_Module();
    EXPECT_THAT(Say(1, "!bank dp 10"), ElementsAre(NOT_AVAILABLE));
    EXPECT_EQ(Count_Containing(host().Console_Text(), "no new identity is made over a lost one"),
              1)
        << ::testing::PrintToString(host().Console_Text());
    EXPECT_FALSE(fs::exists(folder / BANK_IDENTITY_FILE));
    Unload_Module();
}

TEST_F(PluginDatabaseTest, ASchemaOfAnotherVersionLeavesTheBankNotAvailable) {
    Query("CREATE TABLE mirt_bank_schema (version integer NOT NULL)");
    Query("INSERT INTO mirt_bank_schema VALUES (7)");
    Load_Module();
    EXPECT_THAT(Say(1, "!bank dp 100"), ElementsAre(NOT_AVAILABLE));
    EXPECT_EQ(Count_Containing(host().Console_Text(), "version 7"), 1);
    EXPECT_EQ(Credits(1), 1000.0f);
    EXPECT_EQ(Query("SELECT count(*) FROM pg_tables WHERE tablename = 'mirt_bank_accounts'"),
              std::vector<std::string>{"0"});
}

// A database that refuses the bank's writes, by its settings, a trigger or a
// privilege: every player's command records nothing and moves nothing, and
// the console names the refusal once, with the database's own words.
TEST_F(PluginDatabaseTest, ARefusingDatabaseIsNamedOnTheConsoleAndMovesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> sql;  // run once the bank made its tables
        bool game_role;                // the bank logs in as game_server
        std::vector<std::string> said;  // in the one refusal line
    };
    const std::vector<Case> cases = {
        {"read-only database",
         {"ALTER DATABASE {db} SET default_transaction_read_only = on"},
         false,
         {"(read-only: a standby, or default_transaction_read_only is on, SQLSTATE 25006)",
          "It said: ERROR:  cannot execute SELECT FOR UPDATE in a read-only transaction.\n"}},
        {"raising trigger",
         {"CREATE FUNCTION audit_closed() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
          "RAISE EXCEPTION 'the audit is closed for the night'; END $$",
          "CREATE TRIGGER audit_closed BEFORE INSERT ON mirt_bank_audit "
          "FOR EACH ROW EXECUTE FUNCTION audit_closed()"},
         false,
         {"(raised by a trigger or a function, SQLSTATE P0001)",
          "It said: ERROR:  the audit is closed for the night; CONTEXT:  PL/pgSQL function "
          "audit_closed() line 1 at RAISE.\n"}},
        {"revoked privilege",
         {"CREATE ROLE game_server LOGIN PASSWORD 'game-server-test'",
          "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO game_server",
          "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO game_server",
          "REVOKE INSERT ON mirt_bank_audit FROM game_server"},
         true,
         {"(a missing privilege, SQLSTATE 42501)",
          "It said: ERROR:  permission denied for table mirt_bank_audit.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Create_Database());
        std::string connection = Database_Connection();
        Write_Settings(connection, 1000);
        Load_Module();
        ASSERT_THAT(Say(1, "!bank dp 100"),
                    ::testing::Contains("Your new account balance is: 100 credits"));
        const float credits = Credits(1);
        Unload_Module();
        for (std::string sql : c.sql) {
            const size_t at = sql.find("{db}");
            if (at != std::string::npos) sql.replace(at, 4, Database_Name());
            Query(sql);
        }
        if (c.game_role) {
            const size_t user = connection.find("user=bank");
            ASSERT_NE(user, std::string::npos) << "no user=bank in the tests' connection";
            connection.replace(user, 9, "user=game_server password=game-server-test");
        }
        Write_Settings(connection, 1000);
        host().Clear_Records();
        Load_Module();
        for (const char* line : {"!bank dp 100", "!bank wd 50", "!bank dp 7"})
            EXPECT_THAT(Say(1, line), ::testing::Not(::testing::Contains(HasSubstr("will be made"))))
                << line;
        host().Raise_Event(16);
        EXPECT_EQ(Credits(1), credits);
        EXPECT_THAT(Accounts(), ElementsAre("0123456789abcdef0123456789abcdef 100"));
        EXPECT_THAT(Query("SELECT count(*) FROM mirt_bank_audit"), ElementsAre("1"));
        const std::vector<std::string> console = host().Console_Text();
        EXPECT_EQ(Count_Containing(console, "Mirt Bank: the database refused a command"), 1)
            << ::testing::PrintToString(console);
        for (const std::string& text : c.said)
            EXPECT_EQ(Count_Containing(console, text), 1)
                << text << "\n" << ::testing::PrintToString(console);
        EXPECT_EQ(Count_Containing(console, "cannot be reached"), 0);
        Unload_Module();
        if (c.game_role) Query("DROP OWNED BY game_server; DROP ROLE game_server");
    }
}

// The file store keeps its data file whatever the database settings say,
// as long as the store chosen is the file.
TEST_F(PluginDatabaseTest, TheFileStoreIgnoresTheDatabaseSettings) {
    Write_File(Settings_File(), "[MirtBankSystem]\r\nMirtBankStore=file\r\nMirtBankDatabase=" +
                                    Database_Connection() + "\r\n");
    Load_Module();
    Say(1, "!bank dp 100");
    Unload_Module();
    EXPECT_EQ(Read_File(Data_File()), "Alice\t" + std::string(SERIAL) + "\t100\r\n");
    EXPECT_EQ(Query("SELECT count(*) FROM pg_tables WHERE tablename = 'mirt_bank_schema'"),
              std::vector<std::string>{"0"});
}

}  // namespace
