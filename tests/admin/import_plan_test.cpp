// The import's planning without a database: the order its rows go in, the
// balances after it, the ids of the accounts it opens and of its audit rows.
#include "admin/import/import_plan.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

using admin::AuditId;
using admin::HeldAccounts;
using admin::ImportAccount;
using admin::ImportPlan;

std::vector<ImportAccount> Accounts(const std::vector<std::pair<std::string, int64_t>>& keys) {
    std::vector<ImportAccount> accounts;
    for (const auto& key : keys)
        accounts.push_back({key.first, "name of " + key.first, key.second});
    return accounts;
}

// The database's order of bytea: bytes unsigned, a prefix before what it
// begins.
bool Bytea_Less(const std::string& a, const std::string& b) {
    const int order = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return order != 0 ? order < 0 : a.size() < b.size();
}

TEST(ImportPlanTest, KeyOrderIsTheDatabasesByteaOrder) {
    // Each table row lists keys in a shuffled order: bytes above 0x7f, keys
    // shorter than the 8 bytes the order looks at first (padded there with
    // zero bytes, so "a" and "a\0" look alike until the keys are compared),
    // and keys that differ only after their first 8 bytes.
    const std::vector<std::vector<std::string>> cases = {
        {"b", "\x80", "a", "\x7f", "\xff"},
        {std::string("a\0", 2), "a", std::string("a\0\0", 3), std::string("a\0b", 3), "ab"},
        {"prefix-8z", "prefix-8", "prefix-8a", "prefix-7\xff", "prefix-8\x80"},
        {"abcdefghij", "abcdefghi", "abcdefgh", "abcdefghia", "abcdefg"},
        {},
        {"only"},
    };
    for (const std::vector<std::string>& keys : cases) {
        std::vector<ImportAccount> accounts;
        for (const std::string& key : keys) accounts.push_back({key, "", 1});
        const std::vector<size_t> order = admin::Key_Order(accounts);
        std::vector<std::string> got;
        for (size_t i : order) got.push_back(accounts.at(i).key);
        std::vector<std::string> want = keys;
        std::sort(want.begin(), want.end(), Bytea_Less);
        EXPECT_EQ(got, want);
        // Every position once.
        std::vector<size_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], i);
    }
}

TEST(ImportPlanTest, BalancesAfterAddToTheHeldAccountsAndOpenTheRest) {
    const std::vector<ImportAccount> accounts = Accounts({{"c", 5}, {"a", -7}, {"b", 100}});
    HeldAccounts held;
    held["a"] = {"a", "held a", 10, 0};
    ImportPlan plan;
    size_t overflow = 99;
    ASSERT_TRUE(
        admin::Plan_Balances(accounts, admin::Key_Order(accounts), &held, &plan, &overflow));
    EXPECT_EQ(plan.after, (std::vector<int64_t>{5, 3, 100}));
    EXPECT_EQ(plan.opens, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(plan.opened, 2u);
    EXPECT_EQ(held["a"].added, -7);
    EXPECT_EQ(held["a"].balance, 10);
    EXPECT_EQ(overflow, 99u);
    EXPECT_EQ(plan.by_key, (std::vector<size_t>{1, 2, 0}));
    EXPECT_FALSE(plan.in_file_order);

    // The opened accounts take the drawn ids in the file's order; the held one
    // none.
    admin::Assign_Ids({41, 42}, &plan);
    EXPECT_EQ(plan.id_of, (std::vector<int64_t>{41, 0, 42}));
}

TEST(ImportPlanTest, AFileInKeyOrderDrawsNoIds) {
    const std::vector<ImportAccount> accounts = Accounts({{"a", 1}, {"b", 2}});
    HeldAccounts held;
    ImportPlan plan;
    size_t overflow = 0;
    ASSERT_TRUE(
        admin::Plan_Balances(accounts, admin::Key_Order(accounts), &held, &plan, &overflow));
    EXPECT_TRUE(plan.in_file_order);
    EXPECT_EQ(plan.opened, 2u);
    admin::Assign_Ids({}, &plan);
    EXPECT_EQ(plan.id_of, (std::vector<int64_t>{0, 0}));
}

TEST(ImportPlanTest, ABalancePastItsRangeNamesTheFirstSuchAccount) {
    const int64_t most = std::numeric_limits<int64_t>::max();
    const struct {
        int64_t held;
        int64_t added;
        bool fits;
    } cases[] = {
        {most - 1, 1, true},   {most, 1, false},
        {-most, -1, false},  // below -(2^63 - 1), as a data file's balances are
        {-most + 1, -1, true}, {most, -most, true},
    };
    for (const auto& c : cases) {
        const std::vector<ImportAccount> accounts =
            Accounts({{"a", 1}, {"b", c.added}, {"c", c.added}});
        HeldAccounts held;
        held["b"] = {"b", "", c.held, 0};
        held["c"] = {"c", "", c.held, 0};
        ImportPlan plan;
        size_t overflow = 99;
        EXPECT_EQ(
            admin::Plan_Balances(accounts, admin::Key_Order(accounts), &held, &plan, &overflow),
            c.fits)
            << c.held << " + " << c.added;
        EXPECT_EQ(overflow, c.fits ? 99u : 1u) << c.held << " + " << c.added;
        if (c.fits) {
            EXPECT_EQ(plan.after[1], c.held + c.added);
        }
    }
}

TEST(ImportPlanTest, IdLinesAreAnOptionalMinusDigitsAndALineFeed) {
    const struct {
        std::string line;
        bool read;
        int64_t id;
    } cases[] = {
        {"1\n", true, 1},
        {"9007199254740993\n", true, 9007199254740993},
        {"-12\n", true, -12},
        {"0\n", true, 0},
        {"", false, 0},
        {"\n", false, 0},
        {"-\n", false, 0},
        {"12", false, 0},
        {"12\n\n", false, 0},
        {"1 2\n", false, 0},
        {"+1\n", false, 0},
        {"12a\n", false, 0},
        // Past a bigint: refused, never wrapped around.
        {"99999999999999999999\n", false, 0},
    };
    for (const auto& c : cases) {
        int64_t id = 77;
        EXPECT_EQ(admin::Parse_Id_Line(c.line.data(), c.line.size(), &id), c.read) << c.line;
        EXPECT_EQ(id, c.read ? c.id : 77) << c.line;
    }
}

TEST(ImportPlanTest, AuditIdsAscendAndOneIsTheIntents) {
    std::vector<AuditId> ids(5);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i].fill(static_cast<unsigned char>(0xf0 - 0x10 * i));
    std::string intent(TRANSACTION_ID_SIZE, '\0');
    intent[0] = '\x85';
    intent[15] = '\x01';
    admin::Order_Audit_Ids(intent, &ids);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end(), [](const AuditId& a, const AuditId& b) {
        return memcmp(a.data(), b.data(), a.size()) < 0;
    }));
    // The first id drawn (all 0xf0) gave way to the intent's.
    const auto has = [&](const std::string& bytes) {
        return std::count_if(ids.begin(), ids.end(), [&](const AuditId& id) {
                   return memcmp(id.data(), bytes.data(), id.size()) == 0;
               }) == 1;
    };
    EXPECT_TRUE(has(intent));
    EXPECT_FALSE(has(std::string(TRANSACTION_ID_SIZE, '\xf0')));
    EXPECT_TRUE(has(std::string(TRANSACTION_ID_SIZE, '\xe0')));

    std::vector<AuditId> none;
    admin::Order_Audit_Ids(intent, &none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
