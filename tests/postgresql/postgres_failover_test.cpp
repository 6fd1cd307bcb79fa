// The database store on a primary and its synchronous standby: what no
// single server can show. A commit is "done" only once the standby has it;
// after the primary goes and the standby is promoted, the stores find it on
// the two-host connection string, every acknowledged move is there, every
// unknown one is settled, and bank-admin finds accounts and audit rows in
// agreement.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ledger/bank_names.h"
#include "postgresql/postgres_store.h"
#include "tests/support/admin_process.h"
#include "tests/support/deadline_allowance.h"
#include "tests/support/standby_pair.h"
#include "tests/support/store_identity.h"
#include "tests/support/store_move.h"
#include "tests/support/test_support.h"

using testing_support::PostgresServer;
using testing_support::StandbyPair;
using testing_support::TempDir;

namespace {

using Clock = std::chrono::steady_clock;

// What the bank promises after a promotion at the default deadline: serving
// again within 2 s (at most the longest wait between attempts, 1 s, and a
// silent host's share of an attempt, half a second with two hosts, before
// the promoted server is tried).
const long long SERVING_AGAIN_MS = 2000;

void Ignore_Line(void*, const char*) {}

using testing_support::Move;

// One command as a server runs it: available, then the move, in one deadline.
BankStoreResult Command(PostgresStoreClass& store, const std::string& key, int64_t amount) {
    store.Start_Command();
    BankStoreResult result = store.Is_Available() ? Move(store, key, amount) : BANK_STORE_FAILED;
    store.End_Command();
    return result;
}

std::vector<std::string> Query(PostgresServer& server, const std::string& database,
                               const std::string& sql) {
    std::vector<std::string> rows;
    std::string error;
    if (!server.Execute(database, sql, &rows, &error)) ADD_FAILURE() << error;
    return rows;
}

class FailoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!PostgresServer::Can_Start(&why))
            GTEST_SKIP() << "skipping the database store tests: " << why;
        ASSERT_TRUE(pair_.Start(&why)) << why;
        database_ = pair_.Primary().Create_Database(&why);
        ASSERT_FALSE(database_.empty()) << why;
        PostgresStoreClass loader(pair_.Connection(database_).c_str(), "loader",
                                  scratch_.File("loader.unsettled").c_str(), 5000, &Ignore_Line,
                                  nullptr);
        ASSERT_TRUE(loader.Prepare_Schema());
    }

    std::unique_ptr<PostgresStoreClass> Make_Store(const std::string& name, int timeout) {
        auto store = std::make_unique<PostgresStoreClass>(
            pair_.Connection(database_).c_str(), name.c_str(),
            scratch_.File(name + ".unsettled").c_str(), timeout, &Ignore_Line, nullptr);
        store->Set_Directory_Identity(testing_support::Identity_Named(name));
        return store;
    }

    // The balance of key on server; -1 when it has no such account.
    long long Balance_On(PostgresServer& server, const std::string& key) {
        std::vector<std::string> rows =
            Query(server, database_,
                  "SELECT balance FROM mirt_bank_accounts WHERE key = convert_to('" + key +
                      "', 'SQL_ASCII')");
        return rows.empty() ? -1 : std::stoll(rows[0]);
    }

    StandbyPair pair_;
    std::string database_;
    TempDir scratch_;
};

TEST_F(FailoverTest, NoCommitIsDoneWhileTheStandbysWalReceiverIsStopped) {
    const int timeout = 200;
    auto store = Make_Store("s", timeout);
    ASSERT_EQ(BANK_STORE_DONE, Command(*store, "before", 10));
    int receiver = pair_.Wal_Receiver_Pid();
    ASSERT_GT(receiver, 0);
    ASSERT_TRUE(pair_.Standby().Signal_Backend(receiver, true));
    // Commands for ten deadlines and more, each on an account of its own (a
    // commit waiting for the standby keeps its row locked).
    std::map<std::string, BankStoreResult> answers;
    Clock::time_point until = Clock::now() + std::chrono::milliseconds(12 * timeout);
    for (int i = 0; Clock::now() < until; ++i) {
        std::string key = "k" + std::to_string(i);
        answers[key] = Command(*store, key, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What the standby has is what a promotion would keep: the primary goes
    // first, then the receiver takes what it was sent.
    pair_.Primary().Stop_Immediately();
    pair_.Standby().Signal_Backend(receiver, false);
    std::string error;
    ASSERT_TRUE(pair_.Promote_Standby(&error)) << error;
    int unknown = 0;
    for (const auto& [key, answer] : answers) {
        EXPECT_NE(BANK_STORE_DONE, answer) << key << " was answered done";
        if (answer == BANK_STORE_UNKNOWN) ++unknown;
    }
    EXPECT_GT(unknown, 0) << "no commit was sent while the receiver was stopped";
    EXPECT_EQ(10, Balance_On(pair_.Standby(), "before"));
}

// Resumes a frozen primary and stops it, however the test ends: it must
// never serve again while the connection string names it.
struct Thawed {
    PostgresServer& server;
    bool frozen = false;
    ~Thawed() { Thaw_And_Stop(); }
    void Thaw_And_Stop() {
        if (!frozen) return;
        frozen = false;
        // Resumed first: a stopped postmaster cannot shut down.
        server.Signal_All(SIGCONT);
        server.Stop_Immediately();
    }
};

// The primary stopped at once, or frozen (a hung machine: its postmaster
// and every backend stopped, TCP still taken), mid-run.
class FourStoresTest : public FailoverTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FourStoresTest, FollowAPromotionLosingNothingAcknowledged) {
    const bool frozen = GetParam();
    // The default deadline, for which the bound is stated.
    const int timeout = PostgresStoreClass::DEFAULT_TIMEOUT;
    const int stores = 4;
    const int accounts = 8;
    std::vector<std::unique_ptr<PostgresStoreClass>> banks;
    for (int s = 0; s < stores; ++s) banks.push_back(Make_Store("s" + std::to_string(s), timeout));

    // Each store's acknowledged deposits by account, and whether it has
    // served since the promotion (and how long after it).
    std::vector<std::map<std::string, long long>> done(stores);
    std::vector<long long> served_after(stores, -1);
    std::atomic<bool> promoted{false};
    std::atomic<long long> promoted_at{0};
    std::atomic<bool> stop{false};
    auto now_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    };
    std::vector<std::thread> players;
    for (int s = 0; s < stores; ++s) {
        players.emplace_back([&, s] {
            std::mt19937 random(static_cast<unsigned>(s) + 1);
            while (!stop) {
                std::string key = "a" + std::to_string(random() % accounts);
                int64_t amount = 1 + static_cast<int64_t>(random() % 50);
                bool after = promoted;
                BankStoreResult result = Command(*banks[s], key, amount);
                if (result == BANK_STORE_DONE) {
                    done[s][key] += amount;
                    if (after && served_after[s] < 0) served_after[s] = now_ms() - promoted_at;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Thawed thawed{pair_.Primary()};
    if (frozen) {
        thawed.frozen = true;
        // Not ASSERT: the players must be joined whatever happens.
        EXPECT_TRUE(pair_.Primary().Signal_All(SIGSTOP));
    } else {
        pair_.Primary().Stop_Immediately();
    }
    std::string error;
    bool made = pair_.Promote_Standby(&error);
    promoted_at = now_ms();
    promoted = true;
    // Long enough for the bound and a busy machine's slowest store.
    std::this_thread::sleep_for(std::chrono::milliseconds(SERVING_AGAIN_MS + 1500));
    stop = true;
    for (std::thread& player : players) player.join();
    ASSERT_TRUE(made) << error;

    std::map<std::string, long long> expected;
    for (int s = 0; s < stores; ++s) {
        EXPECT_GE(served_after[s], 0) << "store " << s << " never served after the promotion";
        EXPECT_LE(served_after[s], SERVING_AGAIN_MS + testing_support::SCHEDULING_ALLOWANCE_MS)
            << "store " << s;
        for (const auto& [key, amount] : done[s]) expected[key] += amount;
    }
    // Every unknown settles on the new primary, at its player's commands.
    for (int s = 0; s < stores; ++s) {
        for (int tries = 0; banks[s]->Get_Open_Count() > 0 && tries < 200; ++tries) {
            for (int a = 0; a < accounts; ++a) {
                std::string key = "a" + std::to_string(a);
                banks[s]->Start_Command();
                BankSettlementClass settled = {false, false, 0};
                if (banks[s]->Is_Available() && banks[s]->Settle_Next(key.c_str(), &settled) &&
                    settled.Recorded)
                    expected[key] += settled.Deposit ? settled.Amount : -settled.Amount;
                banks[s]->End_Command();
            }
            if (banks[s]->Get_Open_Count() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(0, banks[s]->Get_Open_Count()) << "store " << s;
    }
    for (int a = 0; a < accounts; ++a) {
        std::string key = "a" + std::to_string(a);
        long long balance = Balance_On(pair_.Standby(), key);
        EXPECT_EQ(expected.count(key) ? expected[key] : -1, balance) << key;
    }
    banks.clear();
    thawed.Thaw_And_Stop();
    // The operator's check on the new primary.
    std::filesystem::create_directory(scratch_.File("data"));
    std::ofstream(scratch_.File("data") + "/" + BANK_SETTINGS_FILE)
        << "[MirtBankSystem]\r\nMirtBankStore=postgresql\r\nMirtBankDatabase="
        << pair_.Connection(database_) << "\r\n";
    const testing_support::AdminRun check =
        testing_support::Run_Admin(BANK_ADMIN_PATH, {"--data", scratch_.File("data"), "check"});
    EXPECT_EQ(0, check.status) << check.out << check.err;
}

INSTANTIATE_TEST_SUITE_P(Primary, FourStoresTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Frozen" : "Stopped";
                         });

}  // namespace
