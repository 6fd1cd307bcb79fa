// The database store behind a link that is slow on purpose (DelayProxy): a
// slow answer costs a command at most its deadline, never the session and
// never a credit; an outage ends promptly once the database is back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ledger/bank_names.h"
#include "postgresql/postgres_store.h"
#include "postgresql/reconnect_backoff.h"
#include "tests/support/deadline_allowance.h"
#include "tests/support/delay_proxy.h"
#include "tests/support/test_database.h"
#include "tests/support/store_identity.h"
#include "tests/support/test_support.h"

using testing_support::DelayProxy;
using testing_support::PostgresEnvironment;
using testing_support::SCHEDULING_ALLOWANCE_MS;

namespace {

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment());

using Clock = std::chrono::steady_clock;

long long Milliseconds_Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A flush of mirt_bank.unsettled waits on this machine's disk, which a busy
// machine's other flushes can hold up: outside the deadline.
const long long FLUSH_SLACK = 5000;  // a loaded disk's flush: 1.7 s seen

struct Reports {
    std::vector<std::string> lines;
    static void Add(void* context, const char* line) {
        static_cast<Reports*>(context)->lines.push_back(line);
    }
};

long long File_Size(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : 0;
}

// One player's deposit as the bank runs it, with the player's credits: the
// player's open transactions settled first, then up to three tries.
struct Player {
    long long credits = 100000;
    // Credits the bank owes back for deposits it never recorded, and what
    // went in for sure.
    long long recorded = 0;
};

struct Command {
    bool available = false;
    BankStoreResult result = BANK_STORE_FAILED;
    long long took = 0;
    bool flushed = false;
};

class PostgresBusyTest : public ::testing::Test, protected testing_support::TestDatabase {
protected:
    void SetUp() override {
        SKIP_WITHOUT_DATABASE();
        ASSERT_TRUE(Create_Database());
        proxy_ = std::make_unique<DelayProxy>(Postgres().Port());
        ASSERT_NE(0, proxy_->Port());
    }

    std::unique_ptr<PostgresStoreClass> Make_Store(int timeout) {
        auto store = std::make_unique<PostgresStoreClass>(
            proxy_->Connection(Database_Name()).c_str(), "busy", Unsettled().c_str(), timeout,
            &Reports::Add, &reports_);
        store->Set_Directory_Identity(testing_support::Identity_Named("busy"));
        // What a server's load does first: the schema made, here past the
        // proxy, so that its accept count is the game's sessions alone.
        PostgresStoreClass loader(Database_Connection().c_str(), "loader",
                                  scratch_.File("loader.unsettled").c_str(), 5000, &Reports::Add,
                                  &reports_);
        EXPECT_TRUE(loader.Prepare_Schema());
        return store;
    }
    static bool Comes_Up(PostgresStoreClass& store) {
        for (int i = 0; i < 200; ++i) {
            if (store.Is_Available()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string Unsettled() const { return scratch_.File(BANK_UNSETTLED_FILE); }

    // A deposit of amount into key's account as one command.
    Command Deposit(PostgresStoreClass& store, Player& player, const std::string& key,
                    long long amount) {
        Command command;
        const long long size = File_Size(Unsettled());
        const Clock::time_point start = Clock::now();
        store.Start_Command();
        command.available = store.Is_Available();
        if (command.available) {
            BankSettlementClass settled;
            for (int i = 0; i < 4 && store.Settle_Next(key.c_str(), &settled); ++i) {
                EXPECT_TRUE(settled.Deposit);
                if (settled.Recorded)
                    player.recorded += settled.Amount;
                else
                    player.credits += settled.Amount;
            }
            for (int tries = 0; tries < 3; ++tries) {
                bool found = false;
                int64_t balance = 0;
                BankStoreResult begun = store.Begin(key.c_str(), &found, &balance);
                if (begun == BANK_STORE_TRY_AGAIN) continue;
                if (begun != BANK_STORE_DONE) {
                    command.result = begun;
                    break;
                }
                player.credits -= amount;
                const bool staged = found ? store.Write_Balance(balance + amount)
                                          : store.Open_Account(key.c_str(), amount);
                command.result = staged ? store.Commit() : BANK_STORE_FAILED;
                if (!staged) store.Abandon();
                if (command.result == BANK_STORE_DONE) player.recorded += amount;
                if (command.result == BANK_STORE_FAILED || command.result == BANK_STORE_TRY_AGAIN)
                    player.credits += amount;
                if (command.result != BANK_STORE_TRY_AGAIN) break;
            }
        }
        store.End_Command();
        command.took = Milliseconds_Since(start);
        command.flushed = File_Size(Unsettled()) != size;
        return command;
    }

    // No command waited longer than its deadline, beyond the flushes.
    static void Expect_Within_Deadline(const Command& command, int timeout,
                                       const std::string& what) {
        EXPECT_LT(command.took,
                  timeout + SCHEDULING_ALLOWANCE_MS + (command.flushed ? FLUSH_SLACK : 0))
            << what << (command.flushed ? " (with a flush)" : "");
    }
    std::unique_ptr<DelayProxy> proxy_;
    testing_support::TempDir scratch_;
    Reports reports_;
};

// Whatever the delay, a command (its settlements, its tries) waits one
// deadline at most, and once the link is quick again every open
// transaction is settled and the account holds exactly what the player
// lost.
TEST_F(PostgresBusyTest, AnswersDelayedByAnyShareOfTheDeadlineCostACommandAtMostTheDeadline) {
    const int timeout = 300;
    auto store = Make_Store(timeout);
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    Player player;
    ASSERT_EQ(BANK_STORE_DONE, Deposit(*store, player, "k", 100).result);
    // A quarter, most of and more than the deadline per answer: a command
    // makes two to four round trips.
    const int delays[] = {timeout / 4, timeout * 8 / 10, timeout + 50};
    int unknown = 0;
    for (int delay : delays) {
        proxy_->Set_Delay(std::chrono::milliseconds(delay));
        for (int i = 0; i < 4; ++i) {
            const Command command = Deposit(*store, player, "k", 1 + i);
            Expect_Within_Deadline(command, timeout, "delay " + std::to_string(delay));
            if (command.result == BANK_STORE_UNKNOWN) ++unknown;
        }
    }
    proxy_->Set_Delay(std::chrono::milliseconds(0));
    for (int i = 0; i < 100 && store->Get_Open_Count() > 0; ++i) {
        Deposit(*store, player, "k", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(0, store->Get_Open_Count());
    EXPECT_EQ(std::to_string(player.recorded),
              Query_One("SELECT balance FROM mirt_bank_accounts WHERE key = 'k'"));
    EXPECT_EQ(player.recorded, 100000 - player.credits) << "a credit was made or lost";
    EXPECT_EQ(std::to_string(player.recorded),
              Query_One("SELECT sum(amount) FROM mirt_bank_audit WHERE key = 'k'"));
    EXPECT_EQ(1, proxy_->Accepted()) << "a slow answer cost the session";
    std::cout << "unknown outcomes: " << unknown << "\n";
}

// A COMMIT's answer held past the deadline and released later: the answer
// is UNKNOWN; while it is owed the bank is not available (within the
// deadline); once it came, the same session serves the next command, the
// late answer having settled nothing: the settlement does, through the
// settlements table.
TEST_F(PostgresBusyTest, ALateCommitAnswerCostsNeitherTheSessionNorACredit) {
    const int timeout = 200;
    auto store = Make_Store(timeout);
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    Player player;
    ASSERT_EQ(BANK_STORE_DONE, Deposit(*store, player, "k", 100).result);
    const int pid = store->Get_Backend_Pid();

    proxy_->Hold_Next_Commit();
    Command command = Deposit(*store, player, "k", 40);
    EXPECT_EQ(BANK_STORE_UNKNOWN, command.result);
    Expect_Within_Deadline(command, timeout, "the held commit");
    ASSERT_TRUE(proxy_->Holding());
    command = Deposit(*store, player, "k", 7);
    EXPECT_FALSE(command.available) << "served on a session that owes an answer";
    Expect_Within_Deadline(command, timeout, "while the answer is owed");

    proxy_->Release();
    // Host events take the late answer in without waiting.
    for (int i = 0; i < 200 && !store->Is_Available(); ++i) {
        store->Advance();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(1, store->Get_Open_Count()) << "the late answer settled the transaction";
    EXPECT_EQ("0", Query_One("SELECT count(*) FROM mirt_bank_settlements"));

    command = Deposit(*store, player, "k", 5);
    EXPECT_TRUE(command.available);
    EXPECT_EQ(BANK_STORE_DONE, command.result);
    Expect_Within_Deadline(command, timeout, "the command after");
    EXPECT_EQ(0, store->Get_Open_Count());
    EXPECT_EQ("t", Query_One("SELECT recorded FROM mirt_bank_settlements"));
    EXPECT_EQ(pid, store->Get_Backend_Pid());
    EXPECT_EQ(1, proxy_->Accepted()) << "the next command was served on a new connection";
    EXPECT_EQ("145", Query_One("SELECT balance FROM mirt_bank_accounts WHERE key = 'k'"));
    EXPECT_EQ(145, player.recorded);
    EXPECT_EQ(145, 100000 - player.credits);
    for (const std::string& line : reports_.lines)
        EXPECT_EQ(std::string::npos, line.find("the database is lost")) << line;
}

// Answers later than the deadline before COMMIT was handed over: the
// deposit is answered failed, gives the credits back and never commits; the
// late answers are drained, the transaction rolled back (its row lock
// freed), and the same session serves again.
TEST_F(PostgresBusyTest, ADepositAnsweredFailedNeverCommits) {
    const int timeout = 200;
    auto store = Make_Store(timeout);
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    Player player;
    ASSERT_EQ(BANK_STORE_DONE, Deposit(*store, player, "k", 100).result);

    proxy_->Set_Delay(std::chrono::milliseconds(timeout + 100));
    const Command command = Deposit(*store, player, "k", 50);
    EXPECT_EQ(BANK_STORE_FAILED, command.result);
    Expect_Within_Deadline(command, timeout, "the delayed deposit");
    proxy_->Set_Delay(std::chrono::milliseconds(0));
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();

    EXPECT_EQ("idle", Query_One("SELECT state FROM pg_stat_activity WHERE pid = " +
                                std::to_string(store->Get_Backend_Pid())))
        << "the late transaction was not rolled back";
    EXPECT_EQ("100", Query_One("SELECT balance FROM mirt_bank_accounts WHERE key = 'k'"));
    EXPECT_EQ("1", Query_One("SELECT count(*) FROM mirt_bank_audit"));
    EXPECT_EQ(0, store->Get_Open_Count());
    EXPECT_EQ(0, File_Size(Unsettled()));
    EXPECT_EQ(100, 100000 - player.credits) << "the failed deposit kept the credits";
    EXPECT_EQ(BANK_STORE_DONE, Deposit(*store, player, "k", 1).result);
    EXPECT_EQ(1, proxy_->Accepted());
}

// The database unreachable long enough for the attempts to back off fully,
// then back: host events alone connect again within the longest backoff
// and one attempt, and the next command is served.
TEST_F(PostgresBusyTest, TheBankIsServingAgainWithinTheBoundOnceTheDatabaseIsBack) {
    const int timeout = 100;
    auto store = Make_Store(timeout);
    ASSERT_TRUE(Comes_Up(*store)) << store->Get_Reason();
    Player player;
    ASSERT_EQ(BANK_STORE_DONE, Deposit(*store, player, "k", 100).result);

    proxy_->Set_Down(true);
    const Clock::time_point down = Clock::now();
    // Long enough to back off to the longest delay: 250 + 500 + 1000 ms, and more.
    while (Milliseconds_Since(down) < 5000) {
        const Command command = Deposit(*store, player, "k", 1);
        Expect_Within_Deadline(command, timeout, "while down");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    proxy_->Set_Down(false);
    const Clock::time_point back = Clock::now();
    while (store->Get_Backend_Pid() == 0 &&
           Milliseconds_Since(back) < 3 * ReconnectBackoffClass::LONGEST_DELAY) {
        store->Advance();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const long long took = Milliseconds_Since(back);
    EXPECT_NE(0, store->Get_Backend_Pid()) << "host events did not connect";
    EXPECT_LE(took, ReconnectBackoffClass::LONGEST_DELAY + store->Drain_Limit() +
                        SCHEDULING_ALLOWANCE_MS);
    const Command command = Deposit(*store, player, "k", 2);
    EXPECT_EQ(BANK_STORE_DONE, command.result);
    EXPECT_EQ(std::to_string(player.recorded),
              Query_One("SELECT balance FROM mirt_bank_accounts WHERE key = 'k'"));
    std::cout << "serving again " << took << " ms after the database was back\n";
}

}  // namespace
