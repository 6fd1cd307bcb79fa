// bank-server processes on one throwaway PostgreSQL database, driven through
// pipes (POSIX): eight servers on shared accounts with hostile names, a
// backend that hangs under a server, and a server without libpq.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/database_server.h"
#include "tests/support/deadline_allowance.h"
#include "tests/support/delay_proxy.h"
#include "tests/support/holding_proxy.h"
#include "tests/support/test_database.h"
#include "tests/support/server_process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DatabaseServer;
using testing_support::Hundredths;
using testing_support::LOAD_BANNER;
using testing_support::PATIENCE;
using testing_support::PostgresEnvironment;
using testing_support::PostgresServer;
using testing_support::ServerProcess;
using testing_support::TempDir;
using testing_support::Write_File;
using Clock = ServerProcess::Clock;

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment());

const char NOT_AVAILABLE[] = "The bank is not available right now.";
const char NOT_RECORDED[] = "The bank cannot record this transaction now; no credits were moved.";

// What a command's pages say moved into the player's credits (hundredths),
// and whether any page left the outcome unknown.
struct Moved {
    long long credits = 0;
    int recorded = 0;  // pages of a move that was made
    bool unknown = false;
};

Moved Moved_By(const std::vector<std::string>& lines, int player) {
    const std::string prefix = "page " + std::to_string(player) + ": ";
    struct Rule {
        const char* start;
        int sign;
    };
    const Rule rules[] = {{"Your deposit of ", -1},
                          {"Your maximum deposit of ", -1},
                          {"Your withdrawal of ", 1},
                          {"Your maximum withdrawal of ", 1}};
    Moved moved;
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string page = line.substr(prefix.size());
        if (page.find("cannot tell yet") != std::string::npos) moved.unknown = true;
        for (const Rule& rule : rules) {
            const std::string start = rule.start;
            if (page.compare(0, start.size(), start) == 0 &&
                page.find(" credits will be made") != std::string::npos) {
                moved.credits += rule.sign * 100 * std::stoll(page.substr(start.size()));
                ++moved.recorded;
            }
        }
    }
    return moved;
}

class ServerDatabaseTest : public ::testing::Test, protected testing_support::TestDatabase {
protected:
    // Under AddressSanitizer, many servers ending at once on a loaded
    // machine can crash LeakSanitizer's own tracer ("Tracer caught signal
    // 11"), which fails a server's exit for no fault of the bank; the
    // store's leaks are checked in process by the store and plug-in tests.
    static void SetUpTestSuite() {
        const char* options = getenv("ASAN_OPTIONS");
        const std::string servers_options =
            std::string(options != nullptr ? options : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", servers_options.c_str(), 1);
    }

    void SetUp() override {
        SKIP_WITHOUT_DATABASE();
        ASSERT_TRUE(Create_Database());
    }
    TempDir dir_;
};

// Serial hashes that are one word on the console; several differ only in
// ASCII case, so servers meet on the same account through different cases.
const std::vector<std::string>& Hostile_Serials() {
    static const std::vector<std::string> serials = {
        "o'brien",       "O'BRIEN",           "semi;colon;--",
        "SEMI;COLON;--", "back\\slash\\",     "Back\\Slash\\",
        "%n%s%x%d",      "%N%S%X%D",          "x');DELETE/**/FROM/**/mirt_bank_accounts;--",
        "\"quoted\"\\'", "k\xC4\xE4\xFF\x80", "K\xC4\xE4\xFF\x80",
        "\xC9t\xE9",
    };
    return serials;
}

const std::vector<std::string>& Hostile_Names() {
    static const std::vector<std::string> names = {
        "O'Brien %n%n%n",   "Semi; colon; DROP TABLE x; --",
        "Back\\slash \\\\", "Zo\xEB \xFF\x80",
        "\"Quote\" 'd'",    "%s%s%s%s",
    };
    return names;
}

// Eight servers at once on a handful of shared accounts. Afterwards every
// account's balance is the sum of its audited moves, every player's credits
// moved by exactly what the pages said, and what left the players is what
// the accounts hold.
TEST_F(ServerDatabaseTest, EightServersOnSharedAccountsMoveExactlyWhatThePagesSay) {
    const int SERVERS = 8;
    const int PLAYERS = 3;
    const int COMMANDS = 200;
    const long long START = 20000 * 100;  // hundredths
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));

    std::vector<std::unique_ptr<DatabaseServer>> servers;
    for (int s = 0; s < SERVERS; ++s) {
        servers.push_back(std::make_unique<DatabaseServer>(dir_.File("server" + std::to_string(s)),
                                                           Database_Connection(), 5000));
    }
    struct Outcome {
        bool answered = true;
        long long moved = 0;  // what left (negative) or reached the players, in hundredths
        int recorded = 0;
        int unknown = 0;
        std::vector<std::string> mismatches;
    };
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
            std::vector<long long> credits(PLAYERS + 1, START);
            std::string joins;
            for (int p = 1; p <= PLAYERS; ++p) {
                joins += "join " + std::to_string(p) + " " +
                         Hostile_Serials()[pick(Hostile_Serials().size())] + " " +
                         std::to_string(START / 100) + " " +
                         Hostile_Names()[pick(Hostile_Names().size())] + "\n";
            }
            bank.Process().Send(joins);
            const std::vector<std::string> commands = {
                "!bank dp ",    "!bank wd ",    "!bank DP ",  "!bank withdraw ",
                "!bank wd all", "!bank dp all", "!bank info", "!bank depose "};
            for (int c = 0; c < COMMANDS; ++c) {
                const int player = 1 + static_cast<int>(pick(PLAYERS));
                std::string line = commands[pick(commands.size())];
                if (line.back() == ' ') line += std::to_string(pick(4000));
                if (pick(20) == 0) {
                    line = "event 16";  // the end of a game: this server's sweep
                }
                long long after = 0;
                auto lines = bank.Run(
                    line == "event 16" ? line : "say " + std::to_string(player) + " " + line,
                    player, &after);
                if (!lines) {
                    outcome.answered = false;
                    return;
                }
                const Moved moved = Moved_By(*lines, player);
                outcome.recorded += moved.recorded;
                if (moved.unknown) ++outcome.unknown;
                if (after != credits[player] + moved.credits) {
                    outcome.mismatches.push_back(line + ": credits went from " +
                                                 std::to_string(credits[player]) + " to " +
                                                 std::to_string(after) + ", the pages said " +
                                                 std::to_string(moved.credits));
                }
                outcome.moved += after - credits[player];
                credits[player] = after;
            }
            if (bank.Quit() != 0) outcome.answered = false;
        });
    }
    for (std::thread& thread : threads) thread.join();

    long long moved = 0;
    int recorded = 0;
    for (int s = 0; s < SERVERS; ++s) {
        EXPECT_TRUE(outcomes[s].answered)
            << "server " << s << " stopped answering; its standard error:\n"
            << servers[s]->Errors();
        EXPECT_EQ(outcomes[s].unknown, 0) << "server " << s;
        for (const std::string& mismatch : outcomes[s].mismatches) {
            ADD_FAILURE() << "server " << s << ": " << mismatch;
        }
        EXPECT_FALSE(servers[s]->Data_File_Exists()) << "server " << s << " wrote a data file";
        moved += outcomes[s].moved;
        recorded += outcomes[s].recorded;
    }
    EXPECT_GT(recorded, SERVERS * COMMANDS / 4) << "too few moves to prove anything";
    EXPECT_EQ(Query("SELECT count(*) FROM mirt_bank_accounts a WHERE balance <> "
                    "(SELECT coalesce(sum(amount), 0) FROM mirt_bank_audit WHERE key = a.key)"),
              std::vector<std::string>{"0"})
        << "an account's balance is not the sum of its audited moves";
    EXPECT_EQ(Query("SELECT count(*) FROM mirt_bank_audit"),
              std::vector<std::string>{std::to_string(recorded)})
        << "audited moves and pages of moves made differ";
    EXPECT_EQ(Query("SELECT coalesce(sum(balance), 0) * 100 FROM mirt_bank_accounts"),
              std::vector<std::string>{std::to_string(-moved)})
        << "what left the players is not what the accounts hold";
    // The servers did meet on the accounts.
    EXPECT_NE(Query("SELECT count(*) FROM (SELECT key FROM mirt_bank_audit GROUP BY key "
                    "HAVING count(DISTINCT server) > 1) shared"),
              std::vector<std::string>{"0"});
    // Keys are stored lowered in ASCII: servers writing one key in several
    // cases met on one account.
    EXPECT_EQ(Query("SELECT count(*) FROM mirt_bank_accounts WHERE key <> "
                    "decode(lower(encode(key, 'escape')), 'escape')"),
              std::vector<std::string>{"0"});
}

// What a command's pages say moved through outages: the moves made, a
// deposit whose outcome was hidden (its credits had left), and the
// settlements of earlier ones at this command.
struct OutageMoved {
    long long credits = 0;  // hundredths
    int recorded = 0;       // moves made at this command
    int unknown = 0;
    int settled_recorded = 0;
};

OutageMoved Outage_Moved_By(const std::vector<std::string>& lines, int player) {
    const std::string prefix = "page " + std::to_string(player) + ": ";
    const Moved made = Moved_By(lines, player);
    OutageMoved moved;
    moved.credits = made.credits;
    moved.recorded = made.recorded;
    auto number_after = [](const std::string& page, const std::string& start) {
        return 100 * std::stoll(page.substr(start.size()));
    };
    for (const std::string& line : lines) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string page = line.substr(prefix.size());
        const std::string deposit_unknown = "The bank cannot tell yet whether your deposit of ";
        const std::string withdrawal_unknown =
            "The bank cannot tell yet whether your withdrawal of ";
        if (page.compare(0, deposit_unknown.size(), deposit_unknown) == 0) {
            moved.credits -= number_after(page, deposit_unknown);
            ++moved.unknown;
        } else if (page.compare(0, withdrawal_unknown.size(), withdrawal_unknown) == 0) {
            ++moved.unknown;
        }
        const std::string deposit = "Your deposit of ", withdrawal = "Your withdrawal of ";
        if (page.compare(0, 5, "Your ") == 0 &&
            page.find(" credits was recorded") != std::string::npos)
            ++moved.settled_recorded;
        if (page.compare(0, deposit.size(), deposit) == 0 &&
            page.find("was not recorded; the credits were given back.") != std::string::npos)
            moved.credits += number_after(page, deposit);
        if (page.compare(0, withdrawal.size(), withdrawal) == 0 &&
            page.find("was recorded; the credits were given to you.") != std::string::npos)
            moved.credits += number_after(page, withdrawal);
    }
    return moved;
}

// Four servers on shared accounts while the database is stopped at once
// (immediate mode) and started again, and one server is killed (SIGKILL) and
// started again. Afterwards every acknowledged move is in the database once,
// balances are the sums of the audited moves, every player's credits moved
// by what the pages said, and the transactions still open in the unsettled
// files account for the rest. No command waits longer than the deadline
// and the unsettled file's flushes.
TEST_F(ServerDatabaseTest, OutagesAndAKilledServerLoseNothingAcknowledged) {
    const int SERVERS = 4;
    const int PLAYERS = 3;
    const int COMMANDS = 150;
    const int TIMEOUT = 200;
    // Scheduling slack for four servers and the test on one machine.
    const long long SLACK = 400;
    // The unsettled file's flushes lie outside the deadline: a settling line
    // before its settlement is sent, an unknown commit's line before its
    // page; a disk busy with four servers' and the database's flushes can
    // hold them up for a while.
    const long long FLUSH_SLACK = 5000;  // a loaded disk's flush: 1.7 s seen
    const long long START = 20000 * 100;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::string> serials = {"Shared1", "SHARED1", "shared2", "o'brien"};

    std::vector<std::unique_ptr<DatabaseServer>> servers;
    for (int s = 0; s < SERVERS; ++s)
        servers.push_back(std::make_unique<DatabaseServer>(
            dir_.File("server" + std::to_string(s)), Database_Connection(), TIMEOUT));
    struct Outcome {
        bool answered = true;
        long long moved = 0;
        int recorded = 0;
        int unknown = 0;
        int settled_recorded = 0;
        long long slowest = 0;
        std::vector<std::string> mismatches;
    };
    std::vector<Outcome> outcomes(SERVERS);
    std::atomic<int> progress{0};
    std::atomic<bool> database_back{false};
    std::vector<std::thread> threads;
    for (int s = 0; s < SERVERS; ++s) {
        threads.emplace_back([&, s] {
            Outcome& outcome = outcomes[s];
            DatabaseServer& bank = *servers[s];
            std::mt19937 random(seed + s);
            auto pick = [&random](size_t count) { return random() % count; };
            std::vector<long long> credits(PLAYERS + 1, START);
            std::vector<std::string> player_serials(PLAYERS + 1);
            for (int p = 1; p <= PLAYERS; ++p) player_serials[p] = serials[pick(serials.size())];
            auto join_all = [&] {
                std::string joins;
                for (int p = 1; p <= PLAYERS; ++p) {
                    credits[p] = START;
                    joins += "join " + std::to_string(p) + " " + player_serials[p] + " " +
                             std::to_string(START / 100) + " Player" + std::to_string(p) + "\n";
                }
                return bank.Process().Send(joins);
            };
            if (!bank.Start() || !join_all()) {
                outcome.answered = false;
                return;
            }
            // One command of player; false when the server stopped answering.
            auto run = [&](int player, const std::string& line) {
                long long after = 0;
                const auto start = Clock::now();
                auto lines = bank.Run("say " + std::to_string(player) + " " + line, player, &after);
                const long long took =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                        .count();
                if (!lines) {
                    outcome.answered = false;
                    return false;
                }
                outcome.slowest = std::max(outcome.slowest, took);
                const OutageMoved moved = Outage_Moved_By(*lines, player);
                outcome.recorded += moved.recorded;
                outcome.unknown += moved.unknown;
                outcome.settled_recorded += moved.settled_recorded;
                if (after != credits[player] + moved.credits)
                    outcome.mismatches.push_back(line + ": credits went from " +
                                                 std::to_string(credits[player]) + " to " +
                                                 std::to_string(after) + ", the pages said " +
                                                 std::to_string(moved.credits));
                outcome.moved += after - credits[player];
                credits[player] = after;
                return true;
            };
            const std::vector<std::string> commands = {"!bank dp ", "!bank wd ",  "!bank dp ",
                                                       "!bank wd ", "!bank info", "!bank"};
            for (int c = 0; c < COMMANDS; ++c) {
                if (s == 0 && c == COMMANDS / 2) {
                    // Killed between two commands; the game's credits go with
                    // it, the bank's stay in the database and its file.
                    bank.Process().Kill();
                    bank.Process().Wait();
                    if (!bank.Start() || !join_all()) {
                        outcome.answered = false;
                        return;
                    }
                }
                const int player = 1 + static_cast<int>(pick(PLAYERS));
                std::string line = commands[pick(commands.size())];
                if (line.back() == ' ') line += std::to_string(1 + pick(300));
                if (!run(player, line)) return;
                ++progress;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The players come back once the database is: each one's next
            // command settles what that player's commits left unknown.
            while (!database_back) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (int round = 0; round < 3; ++round) {
                std::this_thread::sleep_for(std::chrono::milliseconds(round == 0 ? 1100 : 400));
                for (int p = 1; p <= PLAYERS; ++p)
                    if (!run(p, "!bank")) return;
            }
            if (bank.Quit() != 0) outcome.answered = false;
        });
    }
    // A third of the way through, commits are held after they are written (a
    // standby that does not exist): they answer unknown. The database then
    // stops at once with them in flight and comes back without the setting.
    while (progress < SERVERS * COMMANDS / 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::string> rows;
    std::string error;
    PostgresServer& server = Postgres();
    const bool held =
        server.Execute("postgres", "ALTER SYSTEM SET synchronous_standby_names = 'nowhere'",
                       &rows, &error) &&
        server.Execute("postgres", "SELECT pg_reload_conf()", &rows, &error);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const bool released =
        server.Execute("postgres", "ALTER SYSTEM RESET synchronous_standby_names", &rows, &error);
    const bool restarted = held && released && Postgres().Restart(&error);
    database_back = true;
    for (std::thread& thread : threads) thread.join();
    ASSERT_TRUE(restarted) << error;

    long long moved = 0;
    int recorded = 0;
    int settled_recorded = 0;
    int unknown = 0;
    for (int s = 0; s < SERVERS; ++s) {
        EXPECT_TRUE(outcomes[s].answered)
            << "server " << s << " stopped answering; its standard error:\n"
            << servers[s]->Errors();
        for (const std::string& mismatch : outcomes[s].mismatches)
            ADD_FAILURE() << "server " << s << ": " << mismatch;
        EXPECT_LT(outcomes[s].slowest, TIMEOUT + SLACK + FLUSH_SLACK) << "server " << s;
        moved += outcomes[s].moved;
        recorded += outcomes[s].recorded;
        settled_recorded += outcomes[s].settled_recorded;
        unknown += outcomes[s].unknown;
    }
    // What the files still list as open, and how the database settles it.
    long long open_owed = 0;  // hundredths the accounts lack against the players' moves
    int open_committed = 0;
    for (int s = 0; s < SERVERS; ++s) {
        std::string file;
        const std::string path =
            dir_.File("server" + std::to_string(s)) + "/data/mirt_bank.unsettled";
        if (fs::exists(path)) file = testing_support::Read_File(path);
        std::vector<std::string> ids;
        std::map<std::string, std::pair<bool, long long>> entries;  // deposit, amount
        size_t at = 0;
        while (at < file.size()) {
            size_t end = file.find('\n', at);
            std::string line = file.substr(at, end - at);
            at = end == std::string::npos ? file.size() : end + 1;
            std::vector<std::string> fields;
            size_t from = 0;
            for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
                fields.push_back(line.substr(from, tab - from));
            fields.push_back(line.substr(from));
            if (fields.size() == 3 && fields[0] == "settling") {
                EXPECT_EQ(entries.count(fields[1]), 1u) << "settling what was never listed: " << line;
            } else if (fields.size() == 3 && fields[0] == "settled") {
                EXPECT_EQ(entries.erase(fields[1]), 1u)
                    << "settled twice or never listed: " << line;
            } else if (fields.size() == 6) {
                entries[fields[0]] = {fields[5] == "deposit", std::stoll(fields[4]) * 100};
            } else {
                ADD_FAILURE() << "line of neither kind: " << line;
            }
        }
        for (const auto& entry : entries) {
            const bool committed =
                Query(
                    "SELECT count(*) FROM mirt_bank_audit WHERE balance IS NOT NULL AND id = "
                    "decode('" +
                    entry.first + "', 'hex')") == std::vector<std::string>{"1"};
            open_committed += committed;
            const bool deposit = entry.second.first;
            // A deposit that never landed left the player only; a withdrawal
            // that landed left the account only.
            if (deposit != committed) open_owed += entry.second.second;
        }
    }
    EXPECT_EQ(Query("SELECT count(*) FROM mirt_bank_accounts a WHERE balance <> "
                    "(SELECT coalesce(sum(amount), 0) FROM mirt_bank_audit WHERE key = a.key)"),
              std::vector<std::string>{"0"})
        << "an account's balance is not the sum of its audited moves";
    EXPECT_EQ(
        Query("SELECT count(*) FROM mirt_bank_audit WHERE balance IS NOT NULL"),
        std::vector<std::string>{std::to_string(recorded + settled_recorded + open_committed)})
        << "audited moves and acknowledged or open moves differ";
    EXPECT_EQ(Query("SELECT coalesce(sum(balance), 0) * 100 FROM mirt_bank_accounts"),
              std::vector<std::string>{std::to_string(-moved - open_owed)})
        << "what left the players is not what the accounts hold, open transactions aside";
    EXPECT_GT(recorded, SERVERS * COMMANDS / 8) << "too few moves to prove anything";
    EXPECT_GT(unknown, 0) << "no commit was in flight: the settlement went untested";
    std::cout << "moves " << recorded << ", unknown " << unknown << ", settled recorded "
              << settled_recorded << ", open and committed " << open_committed << "\n";
}

// The server's backend stops (SIGSTOP): each command answers within the
// deadline (while the session owes answers, each waits for them up to its
// deadline), the session is closed past the drain's bound, and once a new
// connection is made the bank works again.
TEST_F(ServerDatabaseTest, AHungBackendCostsACommandAtMostTheDeadline) {
    const int TIMEOUT = 100;
    // A command that blocked on the network, or waited one deadline per
    // call, would take longer than this.
    const long long SLACK = testing_support::SCHEDULING_ALLOWANCE_MS;
    DatabaseServer bank(dir_.File("server"), Database_Connection(), TIMEOUT);
    ASSERT_TRUE(bank.Start());
    ASSERT_TRUE(bank.Process().Send("join 1 K1 5000 Ann\n"));
    long long credits = 0;
    auto lines = bank.Run("say 1 !bank dp 100", 1, &credits);
    ASSERT_TRUE(lines);
    ASSERT_EQ(credits, 490000);

    const std::vector<std::string> pids = Query(
        "SELECT pid FROM pg_stat_activity WHERE application_name = 'mirt_bank' AND "
        "datname = '" +
        Database_Name() + "'");
    ASSERT_EQ(pids.size(), 1u);
    const pid_t backend = std::stoi(pids[0]);
    ASSERT_TRUE(Postgres().Signal_Backend(backend, true));

    long long expected = credits;
    long long slowest = 0;
    int refused = 0;
    int worked_after = 0;
    std::vector<std::string> console;
    const auto until = Clock::now() + std::chrono::milliseconds(2500);
    while (Clock::now() < until) {
        const auto start = Clock::now();
        lines = bank.Run("say 1 !bank dp 10", 1, &credits);
        const long long took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (!lines) break;
        slowest = std::max(slowest, took);
        EXPECT_LT(took, TIMEOUT + SLACK);
        const Moved moved = Moved_By(*lines, 1);
        EXPECT_FALSE(moved.unknown);
        expected += moved.credits;
        EXPECT_EQ(credits, expected);
        if (std::find(lines->begin(), lines->end(), std::string("page 1: ") + NOT_AVAILABLE) !=
            lines->end()) {
            ++refused;
            // Alone: the next line is the credits asked for.
            EXPECT_EQ(lines->size(), 2u) << ::testing::PrintToString(*lines);
        }
        if (refused > 0 && moved.recorded > 0) ++worked_after;
        for (const std::string& line : *lines)
            if (line.rfind("Mirt Bank: ", 0) == 0) console.push_back(line);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Postgres().Signal_Backend(backend, false);
    ASSERT_TRUE(lines) << "the server stopped answering";
    EXPECT_GT(refused, 0) << "the bank never noticed the hang";
    EXPECT_GT(worked_after, 0) << "the bank did not come back on a new connection";
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.front().rfind("Mirt Bank: the database is lost: ", 0), 0u) << console.front();
    EXPECT_NE(std::find(console.begin(), console.end(), "Mirt Bank: the database is back."),
              console.end());
    EXPECT_EQ(bank.Quit(), 0);
    // Every move the pages made is in the database, and no other.
    EXPECT_EQ(Query("SELECT sum(balance) * 100 FROM mirt_bank_accounts"),
              std::vector<std::string>{std::to_string(500000 - expected)});
    std::cout << "slowest command with the backend hung: " << slowest << " ms\n";
}

// Through a relay that holds a COMMIT's answer past the deadline and then
// releases it, and then delays every answer past the deadline: each command
// waits at most the deadline (and the unsettled file's flushes); the late
// answers cost neither the session (one connection in all) nor a credit,
// and the deposit answered "not recorded" never commits.
TEST_F(ServerDatabaseTest, LateAnswersCostACommandItsDeadlineAndNeitherTheSessionNorACredit) {
    const int TIMEOUT = 200;
    const long long FLUSH_SLACK = 5000;  // a loaded disk's flush: 1.7 s seen
    const long long allowance = testing_support::SCHEDULING_ALLOWANCE_MS;
    testing_support::DelayProxy proxy(Postgres().Port());
    ASSERT_GT(proxy.Port(), 0);
    DatabaseServer bank(dir_.File("server"), proxy.Connection(Database_Name()), TIMEOUT);
    ASSERT_TRUE(bank.Start());
    long long credits = 0;
    ASSERT_TRUE(bank.Run("join 1 K1 5000 Ann", 1, &credits));
    auto timed = [&](const std::string& line, long long bound) {
        const auto start = Clock::now();
        auto lines = bank.Run(line, 1, &credits);
        const long long took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_LT(took, bound) << line;
        return lines;
    };
    auto lines = timed("say 1 !bank dp 100", TIMEOUT + allowance);
    ASSERT_TRUE(lines);
    ASSERT_EQ(credits, 490000);
    // The load's schema work had a connection of its own; the game's
    // session is the last one made.
    const int sessions = proxy.Accepted();

    proxy.Hold_Next_Commit();
    lines = timed("say 1 !bank dp 10", TIMEOUT + allowance + FLUSH_SLACK);
    ASSERT_TRUE(lines);
    EXPECT_TRUE(Moved_By(*lines, 1).unknown) << ::testing::PrintToString(*lines);
    EXPECT_EQ(credits, 489000) << "an unknown deposit's credits stay taken";
    proxy.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The late answer was a commit: the settlement says so, and the
    // deposit is served on the same session.
    lines = timed("say 1 !bank dp 5", TIMEOUT + allowance + FLUSH_SLACK);
    ASSERT_TRUE(lines);
    EXPECT_NE(std::find(lines->begin(), lines->end(),
                        "page 1: Your deposit of 10 credits was recorded."),
              lines->end())
        << ::testing::PrintToString(*lines);
    EXPECT_EQ(Moved_By(*lines, 1).recorded, 1) << ::testing::PrintToString(*lines);
    EXPECT_EQ(credits, 488500);

    proxy.Set_Delay(std::chrono::milliseconds(TIMEOUT + 100));
    lines = timed("say 1 !bank dp 7", TIMEOUT + allowance);
    ASSERT_TRUE(lines);
    EXPECT_NE(std::find(lines->begin(), lines->end(), "page 1: " + std::string(NOT_RECORDED)),
              lines->end())
        << ::testing::PrintToString(*lines);
    EXPECT_EQ(credits, 488500) << "a deposit answered not recorded kept the credits";
    proxy.Set_Delay(std::chrono::milliseconds(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(TIMEOUT + 150));
    lines = timed("say 1 !bank dp 1", TIMEOUT + allowance);
    ASSERT_TRUE(lines);
    EXPECT_EQ(Moved_By(*lines, 1).recorded, 1) << ::testing::PrintToString(*lines);
    EXPECT_EQ(credits, 488400);
    EXPECT_EQ(bank.Quit(), 0);
    EXPECT_EQ(proxy.Accepted(), sessions) << "a late answer cost the session";
    EXPECT_EQ(Query("SELECT balance * 100 FROM mirt_bank_accounts"),
              std::vector<std::string>{std::to_string(500000 - credits)});
    EXPECT_EQ(Query("SELECT count(*) FROM mirt_bank_audit WHERE amount = 7"),
              std::vector<std::string>{"0"});
}

// One data directory is one server's, whichever its store: a second server
// started on it serves nothing, and the first goes on.
TEST_F(ServerDatabaseTest, ASecondServerOnTheSameDataDirectoryServesNothing) {
    DatabaseServer first(dir_.File("server"), Database_Connection(), 1000);
    ASSERT_TRUE(first.Start());
    long long credits = 0;
    // Answered: the first has finished loading, and holds the directory.
    ASSERT_TRUE(first.Run("join 1 K1 5000 Ann", 1, &credits));
    DatabaseServer second(dir_.File("server"), Database_Connection(), 1000);
    ASSERT_TRUE(second.Start());
    auto lines = second.Run("join 1 K1 5000 Ann", 1, &credits);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->front().rfind("Bank System: data directory ", 0), 0u)
        << ::testing::PrintToString(*lines);
    lines = second.Run("say 1 !bank dp 100", 1, &credits);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<std::string>{std::string("page 1: ") + NOT_AVAILABLE,
                                                "credits 1: 5000.00"}));
    lines = first.Run("say 1 !bank dp 100", 1, &credits);
    ASSERT_TRUE(lines);
    EXPECT_EQ(credits, 490000);
    EXPECT_EQ(second.Quit(), 0);
    EXPECT_EQ(first.Quit(), 0);
    EXPECT_EQ(Query("SELECT sum(balance) FROM mirt_bank_accounts"),
              std::vector<std::string>{"100"});
}

const char PAID_OUT[] = "Your withdrawal of 200 credits was recorded; the credits were given to you.";

int Count_Pages(const std::vector<std::string>& lines, const std::string& page) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), "page 1: " + page));
}

// A withdrawal of 200 whose COMMIT's answer is lost, then its settlement's
// answer too, under a TCP relay that drops them; the server starts again on
// the same directory typed another way, or on a copy moved elsewhere. The
// settlement is the directory's own by the token its unsettled file
// recorded, so the player is paid then: the account holds exactly what the
// player's credits lost.
TEST_F(ServerDatabaseTest, ALostSettlementIsTheDirectorysOwnUnderAnySpellingOrPath) {
    testing_support::HoldingProxy proxy(Postgres().Port());
    ASSERT_GT(proxy.Port(), 0);
    const std::string connection = "host=127.0.0.1 port=" + std::to_string(proxy.Port()) +
                                   " user=bank sslmode=disable dbname=" + Database_Name();
    struct Case {
        const char* name;
        bool moved;
    };
    for (const Case& c : {Case{"restarted as a relative path", false},
                          Case{"a copy moved to another path", true}}) {
        SCOPED_TRACE(c.name);
        const std::string key = c.moved ? "moved01" : "spelled01";
        const std::string folder = dir_.File(key);
        const std::string settled_sql =
            "SELECT count(*) FROM mirt_bank_settlements AS s JOIN mirt_bank_audit AS a"
            " ON a.id = s.id WHERE a.key = '" + key + "'";
        long long credits = 0;
        const int held_before = proxy.Held();
        {
            DatabaseServer bank(folder, connection, 500);
            ASSERT_TRUE(bank.Start());
            ASSERT_TRUE(bank.Run("join 1 " + key + " 1000 Ann", 1, &credits));
            auto lines = bank.Run("say 1 !bank dp 500", 1, &credits);
            ASSERT_TRUE(lines);
            ASSERT_EQ(credits, 50000) << ::testing::PrintToString(*lines);
            proxy.Arm();
            lines = bank.Run("say 1 !bank wd 200", 1, &credits);
            ASSERT_TRUE(lines);
            ASSERT_TRUE(Moved_By(*lines, 1).unknown) << ::testing::PrintToString(*lines);
            // The settlement's answer is lost as well; each session owing a
            // lost answer is closed past the drain's bound, and another made.
            proxy.Arm();
            for (int tries = 0; tries < 30 && Query(settled_sql) == std::vector<std::string>{"0"};
                 ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                lines = bank.Run("say 1 !bank", 1, &credits);
                ASSERT_TRUE(lines);
                EXPECT_EQ(Count_Pages(*lines, PAID_OUT), 0) << "paid before it was known";
            }
            ASSERT_EQ(Query(settled_sql), std::vector<std::string>{"1"});
            EXPECT_EQ(proxy.Held() - held_before, 2);
            EXPECT_EQ(credits, 50000);
            EXPECT_EQ(bank.Quit(), 0) << bank.Errors();
        }
        std::string again_folder = folder;
        std::string data_path;
        if (c.moved) {
            again_folder = dir_.File(key + "-elsewhere/moved");
            fs::create_directories(again_folder);
            fs::copy(folder, again_folder, fs::copy_options::recursive);
            fs::remove_all(folder);
        } else {
            data_path = fs::relative(folder + "/data", fs::current_path()).string();
            ASSERT_NE(data_path.front(), '/');
        }
        DatabaseServer again(again_folder, connection, 500);
        ASSERT_TRUE(again.Start(data_path));
        ASSERT_TRUE(again.Run("join 1 " + key + " 500 Ann", 1, &credits));
        int paid = 0;
        for (int tries = 0; tries < 30 && paid == 0; ++tries) {
            auto lines = again.Run("say 1 !bank", 1, &credits);
            ASSERT_TRUE(lines);
            paid += Count_Pages(*lines, PAID_OUT);
            if (paid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        auto lines = again.Run("say 1 !bank", 1, &credits);
        ASSERT_TRUE(lines);
        paid += Count_Pages(*lines, PAID_OUT);
        EXPECT_EQ(paid, 1);
        EXPECT_EQ(again.Quit(), 0) << again.Errors();
        // 1000 credits at first: what the player lost is what the account holds.
        EXPECT_EQ(credits, 70000);
        EXPECT_EQ(Query("SELECT balance FROM mirt_bank_accounts WHERE key = '" + key + "'"),
                  std::vector<std::string>{"300"});
    }
}

// A copy of a data directory with an open unsettled entry, both started:
// the copies share the identity but not the tokens they write down, so one
// settles and pays, the other finds another's settlement and pays nothing.
TEST_F(ServerDatabaseTest, BothCopiesOfADirectoryWithAnOpenEntryPayThePlayerOnce) {
    const std::string key = "copied01";
    const std::string id = "44444444444444444444444444444444";
    long long credits = 0;
    {
        DatabaseServer first(dir_.File("original"), Database_Connection(), 1000);
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(first.Run("join 1 " + key + " 1000 Ann", 1, &credits));
        ASSERT_TRUE(first.Run("say 1 !bank dp 500", 1, &credits));
        EXPECT_EQ(first.Quit(), 0);
    }
    // A withdrawal of 200 that committed while its answer was lost.
    Query("UPDATE mirt_bank_accounts SET balance = balance - 200 WHERE key = '" + key + "'");
    Query("INSERT INTO mirt_bank_audit (id, server, key, amount, balance) VALUES (decode('" + id +
          "', 'hex'), 'x', '" + key + "', -200, 300)");
    Write_File(dir_.File("original/data/mirt_bank.unsettled"),
               id + "\t2026-01-01T00:00:00Z\t" + key + "\tAnn\t200\twithdrawal\n");
    ASSERT_TRUE(fs::exists(dir_.File("original/data/mirt_bank.id")));
    fs::copy(dir_.File("original"), dir_.File("copy"), fs::copy_options::recursive);
    DatabaseServer original(dir_.File("original"), Database_Connection(), 1000);
    DatabaseServer copy(dir_.File("copy"), Database_Connection(), 1000);
    ASSERT_TRUE(original.Start());
    ASSERT_TRUE(copy.Start());
    int paid = 0;
    long long total = 0;
    for (DatabaseServer* bank : {&copy, &original}) {
        ASSERT_TRUE(bank->Run("join 1 " + key + " 500 Ann", 1, &credits));
        for (int command = 0; command < 3; ++command) {
            auto lines = bank->Run("say 1 !bank", 1, &credits);
            ASSERT_TRUE(lines);
            paid += Count_Pages(*lines, PAID_OUT);
        }
        total += credits;
    }
    EXPECT_EQ(paid, 1);
    EXPECT_EQ(total, 50000 + 50000 + 20000);
    EXPECT_EQ(original.Quit(), 0);
    EXPECT_EQ(copy.Quit(), 0);
    EXPECT_EQ(Query("SELECT count(*) FROM mirt_bank_settlements"), std::vector<std::string>{"1"});
}

// A server where libpq cannot be loaded: one console line, every command
// refused, and no data file in its place.
TEST_F(ServerDatabaseTest, WithoutLibpqTheBankIsNotAvailableAndNeverFallsBackToTheFile) {
    // What the loader finds first under libpq's name is not a library.
    fs::create_directories(dir_.File("libs"));
    Write_File(dir_.File("libs/libpq.so.5"), "not a library");
    const char* old_path = getenv("LD_LIBRARY_PATH");
    const std::string kept = old_path != nullptr ? old_path : "";
    setenv("LD_LIBRARY_PATH", dir_.File("libs").c_str(), 1);
    DatabaseServer bank(dir_.File("server"), Database_Connection(), 100);
    const bool started = bank.Start();
    if (old_path != nullptr) {
        setenv("LD_LIBRARY_PATH", kept.c_str(), 1);
    } else {
        unsetenv("LD_LIBRARY_PATH");
    }
    ASSERT_TRUE(started);
    long long credits = 0;
    auto loaded = bank.Run("join 1 K1 5000 Ann", 1, &credits);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(std::count_if(
                  loaded->begin(), loaded->end(),
                  [](const std::string& line) {
                      return line.rfind("Mirt Bank: the database store is not available: ", 0) == 0;
                  }),
              1)
        << ::testing::PrintToString(*loaded);
    for (const char* line : {"!bank dp 100", "!bank", "!bank info"}) {
        auto lines = bank.Run(std::string("say 1 ") + line, 1, &credits);
        ASSERT_TRUE(lines);
        EXPECT_EQ(*lines, (std::vector<std::string>{std::string("page 1: ") + NOT_AVAILABLE,
                                                    "credits 1: 5000.00"}))
            << line;
    }
    bank.Process().Send("event 16\nevent 12\n");
    EXPECT_EQ(bank.Quit(), 0);
    EXPECT_FALSE(bank.Data_File_Exists());
    EXPECT_EQ(Query("SELECT count(*) FROM pg_tables WHERE tablename = 'mirt_bank_schema'"),
              std::vector<std::string>{"0"});
}

}  // namespace
