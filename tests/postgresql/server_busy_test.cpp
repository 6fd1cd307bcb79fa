// bank-server processes on one throwaway PostgreSQL database while the
// machine is made busy on purpose (two busy loops per core, the test's own,
// bounded in time), at the default deadline: a slow answer is not an
// outage, and no credit is made or lost. POSIX.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/busy_loops.h"
#include "tests/support/database_server.h"
#include "tests/support/postgres_environment.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BusyLoops;
using testing_support::DatabaseServer;
using testing_support::PostgresEnvironment;
using testing_support::PostgresServer;
using testing_support::TempDir;

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment());

const char NOT_AVAILABLE[] = "The bank is not available right now.";
// BANK_BUSY_MACHINE_TEST=0 skips the test, which loads every core for some
// seconds (on a machine shared with work that must not be slowed).
const char ENABLE[] = "BANK_BUSY_MACHINE_TEST";

// Four servers on shared accounts, every player making deposits and
// withdrawals while every core is busy. Then the load ends and every player
// comes back twice (the store settles what it could not tell at a player's
// next commands): each account holds exactly what its players' credits
// lost, and most commands under the load were served.
TEST(ServerBusyTest, FourServersOnABusyMachineServeAndConserveEveryCredit) {
    if (getenv(ENABLE) != nullptr && std::string(getenv(ENABLE)) == "0")
        GTEST_SKIP() << ENABLE << "=0: skipped, as it makes every core busy";
    SKIP_WITHOUT_DATABASE();
    PostgresServer* postgres = PostgresEnvironment::Server();
    std::string error;
    const std::string database = postgres->Create_Database(&error);
    ASSERT_FALSE(database.empty()) << error;
    TempDir dir;

    const int SERVERS = 4;
    const int PLAYERS = 3;
    // Commands go on for this long under the load (at least MINIMUM each):
    // long enough to meet the slow commits of a busy machine.
    const auto LOAD = std::chrono::seconds(4);
    const int MINIMUM = 50;
    const long long START = 20000 * 100;  // hundredths
    const std::vector<std::string> keys = {"busy1", "busy2", "busy3", "busy4", "busy5"};
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Player p of server s banks on this account: servers meet on each.
    auto key_of = [&](int s, int p) { return keys[(s * PLAYERS + p) % keys.size()]; };

    std::vector<std::unique_ptr<DatabaseServer>> servers;
    for (int s = 0; s < SERVERS; ++s) {
        // 0: the default deadline.
        servers.push_back(std::make_unique<DatabaseServer>(
            dir.File("server" + std::to_string(s)), postgres->Connection(database), 0));
        ASSERT_TRUE(servers.back()->Start()) << servers.back()->Errors();
        std::string joins;
        for (int p = 1; p <= PLAYERS; ++p)
            joins += "join " + std::to_string(p) + " " + key_of(s, p) + " " +
                     std::to_string(START / 100) + " Player\n";
        ASSERT_TRUE(servers.back()->Process().Send(joins));
    }

    struct Outcome {
        bool answered = true;
        int commands = 0;
        int not_available = 0;
        std::vector<long long> credits;  // each player's, in hundredths, at the end
    };
    std::vector<Outcome> outcomes(SERVERS);
    {
        BusyLoops busy;
        // Bounded by itself too: the loops end within this, whatever happens here.
        ASSERT_TRUE(busy.Start(2, std::chrono::seconds(120)));
        std::vector<std::thread> threads;
        for (int s = 0; s < SERVERS; ++s) {
            threads.emplace_back([&, s] {
                Outcome& outcome = outcomes[s];
                std::mt19937 random(seed + s);
                const std::vector<std::string> commands = {"!bank dp ", "!bank wd ", "!bank dp ",
                                                           "!bank wd all", "!bank info"};
                const auto end = std::chrono::steady_clock::now() + LOAD;
                for (int c = 0; c < MINIMUM || std::chrono::steady_clock::now() < end; ++c) {
                    const int player = 1 + static_cast<int>(random() % PLAYERS);
                    std::string line = commands[random() % commands.size()];
                    if (line.back() == ' ') line += std::to_string(1 + random() % 500);
                    long long credits = 0;
                    auto lines = servers[s]->Run("say " + std::to_string(player) + " " + line,
                                                 player, &credits);
                    if (!lines) {
                        outcome.answered = false;
                        return;
                    }
                    ++outcome.commands;
                    for (const std::string& text : *lines)
                        if (text == "page " + std::to_string(player) + ": " + NOT_AVAILABLE)
                            ++outcome.not_available;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    }

    // Every player comes back twice, on a quiet machine.
    for (int s = 0; s < SERVERS; ++s) {
        if (!outcomes[s].answered) continue;
        outcomes[s].credits.assign(PLAYERS + 1, 0);
        for (int round = 0; round < 2; ++round) {
            for (int p = 1; p <= PLAYERS && outcomes[s].answered; ++p) {
                long long credits = 0;
                if (!servers[s]->Run("say " + std::to_string(p) + " !bank info", p, &credits))
                    outcomes[s].answered = false;
                outcomes[s].credits[p] = credits;
            }
        }
    }

    int commands = 0;
    int not_available = 0;
    std::map<std::string, long long> lost;  // by account: what its players' credits lost
    for (int s = 0; s < SERVERS; ++s) {
        ASSERT_TRUE(outcomes[s].answered) << "server " << s << " stopped answering:\n"
                                          << servers[s]->Errors();
        commands += outcomes[s].commands;
        not_available += outcomes[s].not_available;
        for (int p = 1; p <= PLAYERS; ++p) lost[key_of(s, p)] += START - outcomes[s].credits[p];
    }
    for (auto& server : servers) EXPECT_EQ(server->Quit(), 0) << server->Errors();
    EXPECT_LE(not_available * 10, commands)
        << not_available << " of " << commands << " commands were answered \"" << NOT_AVAILABLE
        << "\" (at most 10% may be)";

    std::vector<std::string> rows;
    for (const auto& [key, credits] : lost) {
        ASSERT_TRUE(postgres->Execute(database,
                                      "SELECT coalesce(sum(balance), 0) * 100 FROM "
                                      "mirt_bank_accounts WHERE key = convert_to('" +
                                          key + "', 'UTF8')",
                                      &rows, &error))
            << error;
        EXPECT_EQ(rows, std::vector<std::string>{std::to_string(credits)})
            << "account " << key << " does not hold what its players' credits lost";
    }
    ASSERT_TRUE(postgres->Execute(
        database,
        "SELECT count(*) FROM mirt_bank_accounts a WHERE balance <> "
        "(SELECT coalesce(sum(amount), 0) FROM mirt_bank_audit WHERE key = a.key)",
        &rows, &error))
        << error;
    EXPECT_EQ(rows, std::vector<std::string>{"0"}) << "a balance is not its audited moves' sum";
}

}  // namespace
