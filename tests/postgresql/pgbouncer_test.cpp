// Sixteen bank-server processes behind Debian's pgbouncer in transaction
// pooling, four server connections for them all, on shared accounts: every
// command's transaction may land on another backend than the last, so the
// bank must keep nothing on a backend between transactions. Afterwards each
// account holds exactly what its players' credits lost, and nearly every
// command was served. POSIX only.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/database_server.h"
#include "tests/support/pgbouncer_process.h"
#include "tests/support/postgres_environment.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DatabaseServer;
using testing_support::PgbouncerProcess;
using testing_support::PostgresEnvironment;
using testing_support::PostgresServer;
using testing_support::TempDir;

// Runs a set of DatabaseServer processes against one fresh database through pgbouncer, with a
// thread per server sending random bank commands, and then compares what the players gained or
// lost with what the database holds. The fixture creates the database first and starts the pooler
// second; the servers get the pooler's connection, while the checking queries go through the
// PostgresServer itself. Each thread fills its own Outcome, and the main thread adds them up after
// joining. Amounts are compared in hundredths of a credit.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment());

const char NOT_AVAILABLE[] = "The bank is not available right now.";

// Gives the account key for a serial, so that POOL1 and pool1 add up under one entry. tolower
// needs the cast: a negative char is outside the range it accepts.
std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Open entries of an unsettled file: listed lines (six fields) not followed
// by their settled line.
int Open_Entries(const std::string& path) {
    if (!fs::exists(path)) return 0;
    const std::string file = testing_support::Read_File(path);
    std::map<std::string, bool> open;
    size_t at = 0;
    while (at < file.size()) {
        // A last line without a newline gives npos: substr then takes the rest, and at moves to
        // the end, which stops the loop.
        size_t end = file.find('\n', at);
        const std::string line = file.substr(at, end - at);
        at = end == std::string::npos ? file.size() : end + 1;
        const size_t tabs = static_cast<size_t>(std::count(line.begin(), line.end(), '\t'));
        if (tabs == 5) open[line.substr(0, line.find('\t'))] = true;
        // Two tabs guarantee that the second find succeeds. In "settled\t42\tx" it gives 10, and
        // the 10 - 8 = 2 characters from 8 on are the id 42.
        if (tabs == 2 && line.compare(0, 8, "settled\t") == 0)
            open.erase(line.substr(8, line.find('\t', 8) - 8));
    }
    return static_cast<int>(open.size());
}

class PgbouncerTest : public ::testing::Test {
protected:
    // As in the other many-server tests: LeakSanitizer's tracer may crash
    // when many servers end at once on a loaded machine.
    static void SetUpTestSuite() {
        const char* options = getenv("ASAN_OPTIONS");
        // Appended last because a later sanitizer option overrides an earlier one, while the other
        // options already set stay in force. Child processes inherit the changed variable.
        const std::string servers_options =
            std::string(options != nullptr ? options : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", servers_options.c_str(), 1);
    }

    void SetUp() override {
        SKIP_WITHOUT_DATABASE();
        std::string why;
        if (!PgbouncerProcess::Can_Start(&why))
            GTEST_SKIP() << "skipping the pgbouncer test: " << why;
        server_ = PostgresEnvironment::Server();
        std::string error;
        database_ = server_->Create_Database(&error);
        ASSERT_FALSE(database_.empty()) << error;
        ASSERT_TRUE(pooler_.Start(*server_, POOL, "transaction", &error)) << error;
    }
    void TearDown() override { pooler_.Stop(); }

    // Bypasses the pooler, so the checks take none of its four connections. A failed query marks
    // the test failed but does not end it.
    std::vector<std::string> Query(const std::string& sql) {
        std::vector<std::string> rows;
        std::string error;
        if (!server_->Execute(database_, sql, &rows, &error)) ADD_FAILURE() << error;
        return rows;
    }

    static const int POOL = 4;
    PostgresServer* server_ = nullptr;
    std::string database_;
    PgbouncerProcess pooler_;
    TempDir dir_;
};

TEST_F(PgbouncerTest, SixteenServersThroughAPoolOfFourKeepEveryCreditAndAreServed) {
    const int SERVERS = 16;
    const int PLAYERS = 3;
    const int COMMANDS = 100;
    const int TIMEOUT = 2000;
    const long long START = 20000 * 100;  // hundredths
    // The same seed repeats each server's picks, but not the order in which the servers'
    // transactions meet.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Several spellings of three accounts: servers meet on each.
    const std::vector<std::string> serials = {"pool1", "POOL1", "pool2", "Pool2", "pool3"};

    std::vector<std::unique_ptr<DatabaseServer>> servers;
    for (int s = 0; s < SERVERS; ++s)
        servers.push_back(std::make_unique<DatabaseServer>(
            dir_.File("server" + std::to_string(s)), pooler_.Connection(database_), TIMEOUT));
    struct Outcome {
        bool answered = true;
        int commands = 0;
        int not_available = 0;
        std::map<std::string, long long> moved;  // account key: what reached its players
    };
    // Sized before the threads start and not resized after: each thread holds a reference to its
    // own element, so no lock is needed.
    std::vector<Outcome> outcomes(SERVERS);
    std::vector<std::thread> threads;
    for (int s = 0; s < SERVERS; ++s) {
        threads.emplace_back([&, s] {
            Outcome& outcome = outcomes[s];
            DatabaseServer& bank = *servers[s];
            std::mt19937 random(seed + s);
            auto pick = [&random](size_t count) { return random() % count; };
            if (!bank.Start()) {
                outcome.answered = false;
                return;
            }
            // Indexed by player number, which starts at 1; slot 0 stays unused.
            std::vector<long long> credits(PLAYERS + 1, START);
            std::vector<std::string> keys(PLAYERS + 1);
            std::string joins;
            for (int p = 1; p <= PLAYERS; ++p) {
                const std::string& serial = serials[pick(serials.size())];
                keys[p] = Lowered(serial);
                joins += "join " + std::to_string(p) + " " + serial + " " +
                         std::to_string(START / 100) + " Player" + std::to_string(p) + "\n";
            }
            if (!bank.Process().Send(joins)) {
                outcome.answered = false;
                return;
            }
            auto run = [&](int player, const std::string& line, bool counted) {
                long long after = 0;
                // event 16 is sent as it is; a command is spoken by its player, as in "say 2 !bank
                // dp 150".
                auto lines = bank.Run(
                    line == "event 16" ? line : "say " + std::to_string(player) + " " + line,
                    player, &after);
                if (!lines) {
                    outcome.answered = false;
                    return false;
                }
                if (counted && line != "event 16") {
                    ++outcome.commands;
                    for (const std::string& text : *lines)
                        if (text.find(NOT_AVAILABLE) != std::string::npos) {
                            ++outcome.not_available;
                            break;
                        }
                }
                // Adds the change since this player was last looked at. From 2000000, a deposit of
                // 150 credits leaves 1985000 and adds -15000, so the account should hold 15000
                // more. Players of one server on the same account add to the same key.
                outcome.moved[keys[player]] += after - credits[player];
                credits[player] = after;
                return true;
            };
            // Entries ending in a space get an amount from 1 to 3000 below. They are listed twice,
            // so they make up half of these picks.
            const std::vector<std::string> commands = {"!bank dp ",    "!bank wd ",
                                                       "!bank dp ",    "!bank wd ",
                                                       "!bank dp all", "!bank wd all",
                                                       "!bank info",   "!bank"};
            for (int c = 0; c < COMMANDS; ++c) {
                const int player = 1 + static_cast<int>(pick(PLAYERS));
                std::string line = pick(25) == 0 ? "event 16" : commands[pick(commands.size())];
                if (line.back() == ' ') line += std::to_string(1 + pick(3000));
                if (!run(player, line, true)) return;
            }
            // Every player comes back twice: the first command settles what
            // that player's commits left unknown, the second finds it settled.
            for (int round = 0; round < 2; ++round) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // Not counted as commands, but run still books the change of credits, so what a
                // settlement gives back reaches moved.
                for (int p = 1; p <= PLAYERS; ++p)
                    if (!run(p, "!bank", false)) return;
            }
            if (bank.Quit() != 0) outcome.answered = false;
        });
    }
    // The outcomes are read only after this: the join makes the threads' writes visible here.
    for (std::thread& thread : threads) thread.join();

    int commands = 0;
    int not_available = 0;
    std::map<std::string, long long> moved;
    for (int s = 0; s < SERVERS; ++s) {
        EXPECT_TRUE(outcomes[s].answered)
            << "server " << s << " stopped answering; its standard error:\n"
            << servers[s]->Errors() << "\npgbouncer's log:\n"
            << pooler_.Log();
        // The database's notices go through the bank's own report, never
        // straight to the console's standard error.
        const std::string errors = servers[s]->Errors();
        EXPECT_EQ(errors.find("WARNING:"), std::string::npos) << "server " << s << ": " << errors;
        EXPECT_EQ(errors.find("NOTICE:"), std::string::npos) << "server " << s << ": " << errors;
        EXPECT_EQ(Open_Entries(dir_.File("server" + std::to_string(s)) +
                               "/data/mirt_bank.unsettled"),
                  0)
            << "server " << s << " left transactions unsettled";
        commands += outcomes[s].commands;
        not_available += outcomes[s].not_available;
        for (const auto& [key, credits] : outcomes[s].moved) moved[key] += credits;
    }
    std::cout << "through pgbouncer (pool of " << POOL << ", " << SERVERS
              << " servers): " << not_available << " of " << commands
              << " commands not available\n";
    // Keeps the next check from passing on nothing, as 0 refusals of 0 would. More than 800 of
    // 1600 are asked for; one pick in 25 is an event 16, which is not counted, so about 1536 are
    // expected.
    EXPECT_GT(commands, SERVERS * COMMANDS / 2) << "too few commands to prove anything";
    EXPECT_LE(not_available * 10, commands)
        << not_available << " of " << commands << " commands not available; pgbouncer's log:\n"
        << pooler_.Log();

    // coalesce is needed for an account with no audit rows: sum gives NULL there, and a comparison
    // with NULL would drop the row from the count.
    EXPECT_EQ(Query("SELECT count(*) FROM mirt_bank_accounts a WHERE balance <> "
                    "(SELECT coalesce(sum(amount), 0) FROM mirt_bank_audit WHERE key = a.key)"),
              std::vector<std::string>{"0"})
        << "an account's balance is not the sum of its audited moves";
    // Each account holds exactly what its players' credits lost (an account
    // swept at 0 holds nothing).
    std::map<std::string, long long> held;
    // Rows read like "pool1 1500000": the key up to the first space, then the balance in
    // hundredths, the unit of moved. The split relies on serials without spaces.
    for (const std::string& row :
         Query("SELECT encode(key, 'escape') || ' ' || (balance * 100)::text "
               "FROM mirt_bank_accounts"))
        held[row.substr(0, row.find(' '))] = std::stoll(row.substr(row.find(' ') + 1));
    // The signs are opposite: players who lost 15000 in all leave an account of 15000. An account
    // without a row counts as 0.
    for (const auto& [key, credits] : moved)
        EXPECT_EQ(held.count(key) ? held[key] : 0, -credits) << "account " << key;
    // The loop above visits only the accounts that players used; this one catches the others, such
    // as a row stored under another spelling of a key.
    for (const auto& [key, balance] : held)
        EXPECT_EQ(moved.count(key), 1u) << "account " << key << " holds " << balance
                                        << " that no player moved";
    // The servers did meet on the accounts.
    EXPECT_NE(Query("SELECT count(*) FROM (SELECT key FROM mirt_bank_audit GROUP BY key "
                    "HAVING count(DISTINCT server) > 1) shared"),
              std::vector<std::string>{"0"});
}

}  // namespace
