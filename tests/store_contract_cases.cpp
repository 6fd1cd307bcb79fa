/*
 * Runs a BankStoreClass through Begin, a staged change, then Commit or Abandon, and judges it by
 * what a later Begin reports. SetUp takes a store from the parameter's factory before each case
 * and keeps it in store_; accounts go in through Open and come back through Balance_Of, each in a
 * transaction of its own. A case that calls Begin itself therefore ends that transaction before it
 * uses a helper.
 */
#include "tests/store_contract_cases.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace {

// Opens key with balance in one committed transaction.
void Open(BankStoreClass& store, const std::string& key, const std::string& name, int64_t balance) {
    // Starts true, so a Begin that forgets to set it fails the check below.
    bool found = true;
    int64_t ignored = 0;
    // A failed ASSERT returns from this helper only; the calling case runs on and may fail again
    // later.
    ASSERT_EQ(BANK_STORE_DONE, store.Begin(key.c_str(), &found, &ignored));
    ASSERT_FALSE(found) << key;
    ASSERT_TRUE(store.Open_Account(name.c_str(), balance));
    ASSERT_EQ(BANK_STORE_DONE, store.Commit());
}

// The committed balance of key, or -1 with found false.
int64_t Balance_Of(BankStoreClass& store, const std::string& key, bool* found) {
    int64_t balance = -1;
    *found = false;
    // EXPECT, not ASSERT, because gtest's fatal checks need a function returning void.
    EXPECT_EQ(BANK_STORE_DONE, store.Begin(key.c_str(), found, &balance));
    store.Abandon();
    // -1 can also be a real balance, so a caller that must tell them apart reads found.
    return *found ? balance : -1;
}

}  // namespace

std::string Store_Contract_Name(const ::testing::TestParamInfo<StoreContractFactory>& info) {
    return info.param.name;
}

void StoreContractTest::SetUp() {
    // store_ takes ownership, so the factory has to give a new object on each call.
    store_.reset(GetParam().fresh());
    // A skip in SetUp keeps the case body from running, so no body meets a null store_.
    if (!store_) GTEST_SKIP() << GetParam().name << " store not available here";
    ASSERT_TRUE(store_->Is_Available());
}

TEST_P(StoreContractTest, AbsentAccountStaysAbsentWhenAbandoned) {
    bool found = true;
    int64_t balance = 77;
    ASSERT_EQ(BANK_STORE_DONE, store_->Begin("nobody", &found, &balance));
    EXPECT_FALSE(found);
    EXPECT_EQ(77, balance) << "an absent account must leave *balance alone";
    // The refusal must leave the transaction open: the opening on the next line is still expected
    // to be staged.
    EXPECT_FALSE(store_->Write_Balance(10)) << "no balance to write for an absent account";
    ASSERT_TRUE(store_->Open_Account("Nobody", 10));
    store_->Abandon();
    Balance_Of(*store_, "nobody", &found);
    EXPECT_FALSE(found) << "an abandoned opening was recorded";
}

TEST_P(StoreContractTest, OpenedAccountReadsBack) {
    Open(*store_, "k1", "Player One", 500);
    bool found = false;
    EXPECT_EQ(500, Balance_Of(*store_, "k1", &found));
    EXPECT_TRUE(found);
    // Another key is another account.
    Balance_Of(*store_, "k2", &found);
    EXPECT_FALSE(found);
}

TEST_P(StoreContractTest, WrittenBalanceIsRecordedOnlyByCommit) {
    Open(*store_, "k", "P", 100);
    bool found = false;
    int64_t balance = 0;
    ASSERT_EQ(BANK_STORE_DONE, store_->Begin("k", &found, &balance));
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
    Open(*store_, "AbC-Serial", "P", 7);
    bool found = false;
    EXPECT_EQ(7, Balance_Of(*store_, "abc-serial", &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(7, Balance_Of(*store_, "ABC-SERIAL", &found));
    // Bytes above 127 are the game's code page: no case folding there.
    Open(*store_, "\xC9t\xE9", "P", 8);
    // 0xC9 and 0xE9 differ by 32, as 'A' and 'a' do, so folding without an ASCII range check would
    // merge them.
    Balance_Of(*store_, "\xE9t\xE9", &found);
    EXPECT_FALSE(found) << "a byte above 127 was folded";
    EXPECT_EQ(8, Balance_Of(*store_, "\xC9T\xE9", &found));
}

TEST_P(StoreContractTest, BalancesKeepAll64Bits) {
    // 4294967296 is 2^32, which becomes 0 if cut to 32 bits.
    const std::vector<int64_t> balances = {0, 1, -1, 4294967296LL, INT64_MAX, INT64_MIN};
    for (size_t i = 0; i < balances.size(); ++i) {
        std::string key = "b" + std::to_string(i);
        Open(*store_, key, "P", balances[i]);
        bool found = false;
        EXPECT_EQ(balances[i], Balance_Of(*store_, key, &found)) << key;
    }
}

TEST_P(StoreContractTest, HostileKeysAreTheirOwnAccounts) {
    std::vector<std::string> keys = {"o'brien",     "a\"b",   "x; DROP TABLE accounts; --",
                                     "back\\slash", "%n%s%x", "tab\there",
                                     "line\nfeed",  ""};
    std::string every_byte;
    // Starts at 1 because keys are passed as C strings, where a zero byte would end them.
    for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
    keys.push_back(every_byte);
    // The key doubles as the name, so the name goes through the same bytes.
    for (size_t i = 0; i < keys.size(); ++i) Open(*store_, keys[i], keys[i], 1000 + i);
    for (size_t i = 0; i < keys.size(); ++i) {
        bool found = false;
        EXPECT_EQ(static_cast<int64_t>(1000 + i), Balance_Of(*store_, keys[i], &found))
            << "key " << i;
    }
    bool found = true;
    Balance_Of(*store_, "o'brien'", &found);
    EXPECT_FALSE(found);
}
