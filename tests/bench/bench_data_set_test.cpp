// The benchmark's generated ledgers: realistic, repeatable, and written in
// the data file's own format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "bench/data_set.h"

namespace {

using bench::Account;

// Plain ranges keep the answer independent of the locale and refuse bytes above 0x7F whether char
// is signed or not.
bool Is_Name_Character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string("_-[].").find(c) != std::string::npos;
}

TEST(BenchDataSetTest, GeneratedAccountsLookLikeRealOnes) {
    const auto accounts = bench::Generate_Accounts(2000, 7);
    ASSERT_EQ(accounts.size(), 2000u);
    std::set<std::string> keys;
    // Both start outside the expected 3 to 30, so the first account replaces them.
    size_t shortest = 99, longest = 0;
    for (const Account& account : accounts) {
        shortest = std::min(shortest, account.name.size());
        longest = std::max(longest, account.name.size());
        // isalpha is undefined for a negative char, hence the cast.
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(account.name[0]))) << account.name;
        EXPECT_TRUE(std::all_of(account.name.begin(), account.name.end(), Is_Name_Character))
            << account.name;
        ASSERT_EQ(account.key.size(), 32u);
        EXPECT_EQ(account.key.find_first_not_of("0123456789abcdef"), std::string::npos)
            << account.key;
        keys.insert(account.key);
        EXPECT_GE(account.balance, 1);
        EXPECT_LE(account.balance, 3000);
    }
    // Equality, not a bound: the 2000 names of seed 7 must really include one of 3 and one of 30
    // characters, so a smaller count or another seed can fail here with an unchanged generator.
    EXPECT_EQ(shortest, 3u);
    EXPECT_EQ(longest, 30u);
    // The set drops duplicates, so a single repeated key leaves 1999 against 2000.
    EXPECT_EQ(keys.size(), accounts.size()) << "keys repeat";
}

TEST(BenchDataSetTest, TheSameSeedGivesTheSameAccounts) {
    const auto first = bench::Generate_Accounts(50, 11);
    const auto again = bench::Generate_Accounts(50, 11);
    const auto other = bench::Generate_Accounts(50, 12);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, again[i].name);
        EXPECT_EQ(first[i].key, again[i].key);
        EXPECT_EQ(first[i].balance, again[i].balance);
    }
    // Compares keys because two seeds may well agree on a balance between 1 and 3000, but hardly
    // on 32 hex digits.
    EXPECT_NE(first[0].key, other[0].key);
}

TEST(BenchDataSetTest, HalfEmptyZeroesExactlyHalfAndKeepsTheRest) {
    // The odd count fixes the rounding: 7 / 2 is 3, so three accounts are emptied and four kept.
    for (size_t count : {2u, 7u, 1000u}) {
        const auto accounts = bench::Generate_Accounts(count, 3);
        const auto half = bench::With_Half_Empty(accounts, 4);
        ASSERT_EQ(half.size(), count);
        size_t zeros = 0;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(half[i].key, accounts[i].key);
            EXPECT_EQ(half[i].name, accounts[i].name);
            // Generated balances start at 1, so a 0 marks an emptied account.
            if (half[i].balance == 0) {
                ++zeros;
            } else {
                EXPECT_EQ(half[i].balance, accounts[i].balance);
            }
        }
        EXPECT_EQ(zeros, count / 2) << count << " accounts";
    }
}

TEST(BenchDataSetTest, FileBytesAreNameTabKeyTabBalanceCrLf) {
    const std::vector<Account> accounts = {{"Ann", "0123456789abcdef0123456789abcdef", 250},
                                           {"[X]-b.", "ffffffffffffffffffffffffffffffff", 3000}};
    EXPECT_EQ(bench::Ledger_File_Bytes(accounts),
              "Ann\t0123456789abcdef0123456789abcdef\t250\r\n"
              "[X]-b.\tffffffffffffffffffffffffffffffff\t3000\r\n");
    // No accounts give no bytes, not even a line end.
    EXPECT_EQ(bench::Ledger_File_Bytes({}), "");
}

TEST(BenchDataSetTest, LoweredFoldsAsciiLettersOnly) {
    EXPECT_EQ(bench::Lowered("ABCdef09XYZ"), "abcdef09xyz");
    // The byte 0xC4 is a letter in some code pages and must still pass unchanged.
    EXPECT_EQ(bench::Lowered("\xC4-Z"), "\xC4-z");
}

}  // namespace
