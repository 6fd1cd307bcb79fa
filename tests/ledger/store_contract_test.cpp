// The store seam's contract, run against every store (tests/ledger/store_contract.h):
// what Begin finds, what Commit records, that Abandon records nothing, that
// every answer lets the account go, and the rules run over each store as the
// !bank command runs them.
#include "tests/ledger/store_contract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ledger/bank_teller.h"
#include "server/stand_in_host.h"
#include "tests/support/test_support.h"

namespace {

#ifdef BANK_CONTRACT_POSTGRES
// Googletest owns the environment and sets it up after the stores are listed but before any test
// runs. That is early enough, because the database entry asks for the server only when its make
// function is called.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PostgresEnvironment());
#endif

using store_contract::StoreMaker;
using ::testing::ElementsAre;

// Opens key with balance in one committed transaction.
void Open_Named(BankStoreClass& store, const std::string& key, const std::string& name, int64_t balance) {
    // Starts as true so that the check for an absent account passes only if Begin really wrote
    // false.
    bool found = true;
    int64_t ignored = 0;
    ASSERT_EQ(BANK_STORE_DONE, store.Begin(key.c_str(), &found, &ignored));
    ASSERT_FALSE(found) << key;
    ASSERT_TRUE(store.Open_Account(name.c_str(), balance));
    ASSERT_EQ(BANK_STORE_DONE, store.Commit());
}

// The committed balance of key, or -1 with found false.
int64_t Balance_Of(BankStoreClass& store, const std::string& key, bool* found) {
    int64_t balance = -1;
    *found = false;
    // An EXPECT, because an ASSERT returns without a value and cannot be used in a function that
    // gives one.
    EXPECT_EQ(BANK_STORE_DONE, store.Begin(key.c_str(), found, &balance));
    store.Abandon();
    // A stored balance of -1 and a missing account return the same number; only *found tells them
    // apart.
    return *found ? balance : -1;
}


// Each test runs once per store, on a new fixture with its own folder and an empty store, so no
// account carries over from one test to another.
class StoreContractTest : public ::testing::TestWithParam<StoreMaker> {
protected:
    void SetUp() override {
        standin::Host::Get().Reset();
        store_ = GetParam().make(dir_.Path());
        // Skipping returns from SetUp and the test body is not run, so the tests can use store_
        // without a null check. TearDown still runs, and resetting a null pointer does nothing.
        if (!store_) GTEST_SKIP() << GetParam().why_not();
        ASSERT_TRUE(store_->Is_Available());
    }
    void TearDown() override { store_.reset(); }

    BankStoreClass& Store() { return *store_; }

    // Opens key's account holding balance in one committed transaction.
    void Open(const char* key, int64_t balance) {
        bool found = true;
        int64_t held = 0;
        ASSERT_EQ(Store().Begin(key, &found, &held), BANK_STORE_DONE) << key;
        ASSERT_FALSE(found) << key;
        ASSERT_TRUE(Store().Open_Account("Name", balance)) << key;
        ASSERT_EQ(Store().Commit(), BANK_STORE_DONE) << key;
    }

    // The balance of key's account through a transaction that records
    // nothing; -1 without one. Fails the test when the account is held.
    int64_t Balance(const char* key) {
        bool found = false;
        int64_t balance = -1;
        EXPECT_EQ(Store().Begin(key, &found, &balance), BANK_STORE_DONE) << key << " is held";
        Store().Abandon();
        return found ? balance : -1;
    }

    // Declared before store_ and so destroyed after it: the folder object outlives the store that
    // keeps its files there.
    testing_support::TempDir dir_;
    std::unique_ptr<BankStoreClass> store_;
};

TEST_P(StoreContractTest, AnAbsentKeyIsFoundAbsentAndAbandoningRecordsNothing) {
    bool found = true;
    int64_t balance = 77;
    ASSERT_EQ(Store().Begin("KEY", &found, &balance), BANK_STORE_DONE);
    EXPECT_FALSE(found);
    EXPECT_EQ(balance, 77) << "untouched without an account";
    // The opening is accepted but only staged. After Abandon the next Begin must succeed and find
    // no account, which shows both that nothing was recorded and that the key was let go.
    ASSERT_TRUE(Store().Open_Account("Alice", 10));
    Store().Abandon();
    EXPECT_EQ(Balance("KEY"), -1);
}

TEST_P(StoreContractTest, WholeBalancesRoundTripExactlyAndKeysIgnoreCase) {
    // 16777217 is 2^24 + 1 and 9007199254740993 is 2^53 + 1, the first whole numbers a float and a
    // double cannot hold, so a store that passes balances through either type fails. -1 is left
    // out because Balance returns it for no account.
    const int64_t balances[] = {0, 1, -20, 16777217, 9007199254740993LL, INT64_MAX, -INT64_MAX};
    int n = 0;
    for (int64_t balance : balances) {
        const std::string key = "Key" + std::to_string(n++);
        Open(key.c_str(), balance);
        std::string other_case = key;
        // Raises ASCII letters only: "Key0" is opened and "KEY0" is read back.
        for (char& c : other_case) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        EXPECT_EQ(Balance(other_case.c_str()), balance) << key;
    }
}

TEST_P(StoreContractTest, AWriteIsRecordedAtCommitAndNotOnAbandon) {
    Open("KEY", 100);
    bool found = false;
    int64_t balance = 0;
    ASSERT_EQ(Store().Begin("key", &found, &balance), BANK_STORE_DONE);
    ASSERT_TRUE(found);
    EXPECT_EQ(balance, 100);
    // The same write is made twice. Dropped by Abandon it leaves 100; staged again and committed
    // it gives 250.
    ASSERT_TRUE(Store().Write_Balance(250));
    Store().Abandon();
    EXPECT_EQ(Balance("KEY"), 100);
    ASSERT_EQ(Store().Begin("KEY", &found, &balance), BANK_STORE_DONE);
    ASSERT_TRUE(Store().Write_Balance(250));
    EXPECT_EQ(Store().Commit(), BANK_STORE_DONE);
    EXPECT_EQ(Balance("KEY"), 250);
    // Nothing staged: done, and nothing changes.
    ASSERT_EQ(Store().Begin("KEY", &found, &balance), BANK_STORE_DONE);
    EXPECT_EQ(Store().Commit(), BANK_STORE_DONE);
    EXPECT_EQ(Balance("KEY"), 250);
}

TEST_P(StoreContractTest, AChangeThatDoesNotFitTheAccountIsNotStaged) {
    Open("HAS", 5);
    bool found = false;
    int64_t balance = 0;
    ASSERT_EQ(Store().Begin("HAS", &found, &balance), BANK_STORE_DONE);
    // A refused change does not end the transaction, so the Abandon that follows is still needed
    // to let the account go.
    EXPECT_FALSE(Store().Open_Account("Twice", 9)) << "the account exists";
    Store().Abandon();
    ASSERT_EQ(Store().Begin("NONE", &found, &balance), BANK_STORE_DONE);
    EXPECT_FALSE(Store().Write_Balance(9)) << "there is no account";
    Store().Abandon();
    EXPECT_EQ(Balance("HAS"), 5);
    EXPECT_EQ(Balance("NONE"), -1);
}

// The rules over the store, as a player meets them; a refusal after Begin
// leaves the account free for the next command.
TEST_P(StoreContractTest, TheRulesRunOverTheStore) {
    standin::Host& host = standin::Host::Get();
    ASSERT_TRUE(host.Add_Player(1, std::string("SERIAL1"), 1000.0f, "Alice"));
    cPlayer* player = host.Find_Player(1)->object.get();
    // The player starts with 1000 credits. Depositing 400.5 moves 400 whole credits and leaves
    // 600; withdrawing 150 leaves 250 in the account; asking for 1000 pays out only those 250. The
    // player then holds 1000 again, and the last deposit moves all of it, within the limit of
    // 3000.
    BankTellerClass teller(Store(), 3000.0f);
    teller.Withdraw(player, 5);  // no account: refused after Begin
    teller.Deposit(player, 400.5f);
    teller.Withdraw(player, 150);
    teller.Withdraw(player, 1000);
    teller.Withdraw(player, 5);  // balance 0: refused after Begin
    teller.Deposit(player, 1000);
    teller.Show_Info(player);
    // ElementsAre wants exactly these pages in this order, so each refused withdrawal must send
    // its one line and nothing about a new balance.
    EXPECT_THAT(host.Pages(1),
                ElementsAre("You don't have an account yet. For more information type: !bank info",
                            "Your deposit of 400 credits will be made",
                            "Your new account balance is: 400 credits",
                            "Your withdrawal of 150 credits will be made",
                            "Your new account balance is: 250 credits",
                            "Your maximum withdrawal of 250 credits will be made",
                            "Your new account balance is: 0 credits", "Your balance is 0 credits",
                            "Your deposit of 1000 credits will be made",
                            "Your new account balance is: 1000 credits",
                            "use !bank dp|wd [CREDITS] to depose or withdraw credits from bank",
                            "The current limit is: 3000 credits.",
                            "Your account balance is: 1000 credits"));
    EXPECT_EQ(player->Get_Money(), 0.0f);
    // The account is keyed by the player's serial, found here in lower case though the player
    // joined as "SERIAL1".
    EXPECT_EQ(Balance("serial1"), 1000);
}

TEST_P(StoreContractTest, AbsentAccountStaysAbsentWhenAbandoned) {
    bool found = true;
    int64_t balance = 77;
    ASSERT_EQ(BANK_STORE_DONE, store_->Begin("nobody", &found, &balance));
    EXPECT_FALSE(found);
    EXPECT_EQ(77, balance) << "an absent account must leave *balance alone";
    // The refused write must leave the transaction usable, since the opening on the next line is
    // staged in the same one.
    EXPECT_FALSE(store_->Write_Balance(10)) << "no balance to write for an absent account";
    ASSERT_TRUE(store_->Open_Account("Nobody", 10));
    store_->Abandon();
    Balance_Of(*store_, "nobody", &found);
    EXPECT_FALSE(found) << "an abandoned opening was recorded";
}

TEST_P(StoreContractTest, OpenedAccountReadsBack) {
    Open_Named(*store_, "k1", "Player One", 500);
    bool found = false;
    // Reads in a second transaction, so the 500 comes from what Commit recorded and not from a
    // staged change.
    EXPECT_EQ(500, Balance_Of(*store_, "k1", &found));
    EXPECT_TRUE(found);
    // Another key is another account.
    Balance_Of(*store_, "k2", &found);
    EXPECT_FALSE(found);
}

TEST_P(StoreContractTest, WrittenBalanceIsRecordedOnlyByCommit) {
    Open_Named(*store_, "k", "P", 100);
    bool found = false;
    int64_t balance = 0;
    ASSERT_EQ(BANK_STORE_DONE, store_->Begin("k", &found, &balance));
    // The refused opening must not disturb the transaction: the write after it is still staged,
    // and Abandon then drops it, leaving 100.
    EXPECT_FALSE(store_->Open_Account("Again", 5)) << "an existing account cannot be opened";
    ASSERT_TRUE(store_->Write_Balance(40));
    store_->Abandon();
    EXPECT_EQ(100, Balance_Of(*store_, "k", &found));

    ASSERT_EQ(BANK_STORE_DONE, store_->Begin("k", &found, &balance));
    ASSERT_TRUE(store_->Write_Balance(40));
    ASSERT_EQ(BANK_STORE_DONE, store_->Commit());
    EXPECT_EQ(40, Balance_Of(*store_, "k", &found));

    // A commit with nothing staged records nothing and succeeds.
    ASSERT_EQ(BANK_STORE_DONE, store_->Begin("k", &found, &balance));
    EXPECT_EQ(BANK_STORE_DONE, store_->Commit());
    EXPECT_EQ(40, Balance_Of(*store_, "k", &found));
}

TEST_P(StoreContractTest, KeysIgnoreAsciiCaseOnly) {
    Open_Named(*store_, "AbC-Serial", "P", 7);
    bool found = false;
    EXPECT_EQ(7, Balance_Of(*store_, "abc-serial", &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(7, Balance_Of(*store_, "ABC-SERIAL", &found));
    // Bytes above 127 are the game's code page: no case folding there.
    Open_Named(*store_, "\xC9t\xE9", "P", 8);
    // 0xC9 and 0xE9 are 32 apart, just as "A" and "a" are, so a fold that reaches beyond ASCII
    // would take the two keys for one.
    Balance_Of(*store_, "\xE9t\xE9", &found);
    EXPECT_FALSE(found) << "a byte above 127 was folded";
    // Only the middle letter differs in case here, so the key still matches while the high bytes
    // stay as they were.
    EXPECT_EQ(8, Balance_Of(*store_, "\xC9T\xE9", &found));
}

TEST_P(StoreContractTest, BalancesKeepAll64Bits) {
    // 4294967296 is 2^32, whose low 32 bits are all zero: a store that cuts balances to 32 bits
    // would read it back as 0.
    std::vector<int64_t> balances = {0, 1, -1, 4294967296LL, INT64_MAX};
    if (GetParam().holds_int64_min) balances.push_back(INT64_MIN);
    for (size_t i = 0; i < balances.size(); ++i) {
        std::string key = "b" + std::to_string(i);
        Open_Named(*store_, key, "P", balances[i]);
        bool found = false;
        EXPECT_EQ(balances[i], Balance_Of(*store_, key, &found)) << key;
    }
}

TEST_P(StoreContractTest, HostileKeysAreTheirOwnAccounts) {
    std::vector<std::string> keys = {"o'brien",     "a\"b",   "x; DROP TABLE accounts; --",
                                     "back\\slash", "%n%s%x", "tab\there",
                                     "line\nfeed"};
    if (GetParam().holds_empty_key) keys.push_back("");
    std::string every_byte;
    // Starts at 1 because keys are passed as C strings, where a zero byte would end the key.
    for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
    keys.push_back(every_byte);
    // All keys are opened before any is read, each with its own balance: 1000 for the first, 1001
    // for the second. Two keys that a store takes for one fail at the second opening, where the
    // account is already found.
    for (size_t i = 0; i < keys.size(); ++i) Open_Named(*store_, keys[i], keys[i], 1000 + i);
    for (size_t i = 0; i < keys.size(); ++i) {
        bool found = false;
        EXPECT_EQ(static_cast<int64_t>(1000 + i), Balance_Of(*store_, keys[i], &found))
            << "key " << i;
    }
    bool found = true;
    // One quote more than a stored key, so a store that drops or trims quotes would find the
    // account of "o'brien".
    Balance_Of(*store_, "o'brien'", &found);
    EXPECT_FALSE(found);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreContractTest,
                         ::testing::ValuesIn(store_contract::Contract_Stores()),
                         [](const ::testing::TestParamInfo<StoreMaker>& info) {
                             // The name ends the test's full name, as in
                             // "Stores/StoreContractTest.OpenedAccountReadsBack/memory", so it
                             // must be unique among the stores and hold only letters, digits and
                             // underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
