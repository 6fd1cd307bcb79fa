// The transaction rules over the ledger: what each deposit and withdrawal
// refuses, pages and moves.
#include "ledger/bank_teller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/ledger/ledger_fixture.h"

namespace {

using ledger_testing::Host;
using ledger_testing::LedgerFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Ordered comparisons with this value are false, so a plain "amount < 0" check would not catch it;
// the cases below pass it in both directions to pin that it is refused.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// One row of the table below. The rows are filled by position, so a field added, dropped or moved
// here means changing each of them.
struct TransactionCase {
    const char* what;
    float limit;
    // Kept as text so that a row can plant a balance the ledger would not write itself, such as
    // "150.4" or "-20".
    const char* balance;  // the account's balance text; null: no account
    float credits;
    bool deposit;  // else a withdrawal
    float amount;
    // The complete replies in the order they are sent; one page more or less fails the row.
    std::vector<std::string> pages;
    // Compared as text, so "0.5" left untouched and "0" are different outcomes.
    const char* balance_after;  // null: still no account
    float credits_after;
};

// GoogleTest finds this through the argument's type and prints the row's description on failure;
// without it the struct would be dumped as raw bytes.
std::ostream& operator<<(std::ostream& out, const TransactionCase& c) { return out << c.what; }

class TransactionTest : public LedgerFixture,
                        public ::testing::WithParamInterface<TransactionCase> {};

// Sets up one player, the limit and at most one account, makes a single transaction, then checks
// all three effects: the pages, the player's credits and the stored balance.
TEST_P(TransactionTest, PagesAndMoves) {
    const TransactionCase& c = GetParam();
    cPlayer* player = Join(1, "ABCDEF0123", c.credits, "Alice");
    Ledger().Limit = c.limit;
    if (c.balance != nullptr) {
        // The line carries the same key the player joined with, which is what ties the account to
        // the player. ASSERT ends the row here if the line is refused, as the results would then
        // describe a player without an account.
        ASSERT_NE(
            Ledger().Add_Account_Line((std::string("Alice\tABCDEF0123\t") + c.balance).c_str()),
            nullptr);
    }
    if (c.deposit) {
        Ledger().Deposit(player, c.amount);
    } else {
        Ledger().Withdraw(player, c.amount);
    }
    EXPECT_THAT(Pages(1), ElementsAreArray(c.pages));
    // Exact float equality is sound because each row ends on a small whole number of credits,
    // which a float holds without rounding.
    EXPECT_EQ(player->Get_Money(), c.credits_after);
    // A refused transaction must not leave an empty account behind. That differs from a deposit of
    // 0, which does open one holding "0".
    if (c.balance_after == nullptr) {
        EXPECT_EQ(Ledger().Get_Account_Count(), 0);
    } else {
        // ASSERT rather than EXPECT, since the next line reads account 0.
        ASSERT_EQ(Ledger().Get_Account_Count(), 1);
        EXPECT_EQ(ledger_testing::Balance_Text(Ledger().Get_Account(0)), c.balance_after);
    }
}

const char NEW_0[] = "Your new account balance is: 0 credits";

// A deposit is cut to the room left, never below 0, then to whole credits: limit 100 less balance
// 80 leaves 20, so 50 becomes 20, giving balance 100 and player 80. Whether the player holds the
// amount is decided before that cut: 200 asked with 100 held is refused, though the limit of 10
// would have made it affordable. A withdrawal is cut to the balance, even a negative one: 5
// against -20 becomes -20, so the player drops from 100 to 80 and the account rises to 0, the sum
// staying 80.
INSTANTIATE_TEST_SUITE_P(
    Ledger, TransactionTest,
    ::testing::Values(
        TransactionCase{"first deposit above the limit",
                        3000,
                        nullptr,
                        5000,
                        true,
                        4000,
                        {"Your maximum deposit of 3000 credits will be made",
                         "Your new account balance is: 3000 credits"},
                        "3000",
                        2000},
        TransactionCase{"deposit capped by the room left",
                        100,
                        "80",
                        100,
                        true,
                        50,
                        {"Your maximum deposit of 20 credits will be made",
                         "Your new account balance is: 100 credits"},
                        "100",
                        80},
        TransactionCase{"deposit into an account over the limit",
                        100,
                        "150",
                        100,
                        true,
                        10,
                        {"Your balance of 150 credits is over the currently limit of 100 "
                         "credits. ",
                         "Your maximum deposit of 0 credits will be made",
                         "Your new account balance is: 150 credits"},
                        "150",
                        100},
        TransactionCase{
            "deposit of 0 over the limit rewrites a hand-edited balance",
            100,
            "150.4",
            100,
            true,
            0,
            {"Your balance of 150 credits is over the currently limit of 100 "
             "credits. ",
             "Your deposit of 0 credits will be made", "Your new account balance is: 150 credits"},
            "150",
            100},
        TransactionCase{"deposit of 0 opens an account holding 0",
                        3000,
                        nullptr,
                        100,
                        true,
                        0,
                        {"Your deposit of 0 credits will be made", NEW_0},
                        "0",
                        100},
        TransactionCase{
            "only whole credits are deposited",
            3000,
            nullptr,
            100,
            true,
            10.6f,
            {"Your deposit of 10 credits will be made", "Your new account balance is: 10 credits"},
            "10",
            90},
        TransactionCase{
            "whole credits into an existing account",
            3000,
            "5",
            100,
            true,
            10.6f,
            {"Your deposit of 10 credits will be made", "Your new account balance is: 15 credits"},
            "15",
            90},
        TransactionCase{"a fractional room gives its whole credits",
                        99.5f,
                        nullptr,
                        200,
                        true,
                        150,
                        {"Your maximum deposit of 99 credits will be made",
                         "Your new account balance is: 99 credits"},
                        "99",
                        101},
        TransactionCase{"a negative limit never pays out to a new account",
                        -50,
                        nullptr,
                        100,
                        true,
                        10,
                        {"Your maximum deposit of 0 credits will be made", NEW_0},
                        "0",
                        100},
        TransactionCase{"more than the player holds",
                        10,
                        nullptr,
                        100,
                        true,
                        200,
                        {"You don't have enough credits!"},
                        nullptr,
                        100},
        TransactionCase{
            "negative deposit", 3000, nullptr, 0, true, -1, {"Nice try ;)"}, nullptr, 0},
        TransactionCase{
            "deposit that is not a number", 3000, "5", 100, true, NaN, {"Nice try ;)"}, "5", 100},
        TransactionCase{"withdrawal of more than the balance",
                        3000,
                        "40",
                        10,
                        false,
                        100,
                        {"Your maximum withdrawal of 40 credits will be made", NEW_0},
                        "0",
                        50},
        TransactionCase{"only whole credits are withdrawn",
                        3000,
                        "40",
                        10,
                        false,
                        10.7f,
                        {"Your withdrawal of 10 credits will be made",
                         "Your new account balance is: 30 credits"},
                        "30",
                        20},
        TransactionCase{"withdrawal from a balance below 1",
                        3000,
                        "0.5",
                        10,
                        false,
                        5,
                        {"Your balance is 0 credits"},
                        "0.5",
                        10},
        TransactionCase{"withdrawal of 0 from 0",
                        3000,
                        "0",
                        10,
                        false,
                        0,
                        {"Your withdrawal of 0 credits will be made", NEW_0},
                        "0",
                        10},
        TransactionCase{"a hand-edited negative balance",
                        3000,
                        "-20",
                        100,
                        false,
                        5,
                        {"Your maximum withdrawal of -20 credits will be made", NEW_0},
                        "0",
                        80},
        TransactionCase{
            "negative withdrawal", 3000, "40", 10, false, -1, {"Nice try ;)"}, "40", 10},
        TransactionCase{"withdrawal that is not a number",
                        3000,
                        "40",
                        10,
                        false,
                        NaN,
                        {"Nice try ;)"},
                        "40",
                        10},
        TransactionCase{"withdrawal without an account",
                        3000,
                        nullptr,
                        10,
                        false,
                        5,
                        {"You don't have an account yet. For more information type: !bank info"},
                        nullptr,
                        10}));

// The replies pile up in one list: two pages from the usage call, two from the first info call and
// three from the second, which adds the balance. The limit line follows the current value, 3000
// before the assignment and 250 after it.
TEST_F(LedgerFixture, UsageAndInfo) {
    cPlayer* player = Join(1, "KEY1", 0);
    Ledger().Show_Usage(player);
    Ledger().Show_Info(player);  // no account yet: the usage reply alone
    // The key differs from the player's "KEY1" only in case and still has to match.
    ASSERT_NE(Ledger().Add_Account_Line("Alice\tkey1\t250"), nullptr);
    Ledger().Limit = 250;
    Ledger().Show_Info(player);
    const std::string usage = "use !bank dp|wd [CREDITS] to depose or withdraw credits from bank";
    EXPECT_THAT(Pages(1), ElementsAre(usage, "The current limit is: 3000 credits.", usage,
                                      "The current limit is: 3000 credits.", usage,
                                      "The current limit is: 250 credits.",
                                      "Your account balance is: 250 credits"));
    EXPECT_EQ(Ledger().Get_Balance(player), 250.0f);
}

// The player's "aBc" matches both lines when case is ignored, so the earlier account has to win
// each lookup. Reading, depositing and withdrawing must agree on it: 10 + 5 - 1 = 14, while the
// second account keeps its 20.
TEST_F(LedgerFixture, KeysDifferingInCaseReachTheFirstAccount) {
    cPlayer* player = Join(1, "aBc", 100);
    ASSERT_NE(Ledger().Add_Account_Line("First\tABC\t10"), nullptr);
    ASSERT_NE(Ledger().Add_Account_Line("Second\tabc\t20"), nullptr);
    EXPECT_EQ(Ledger().Get_Balance(player), 10.0f);
    Ledger().Deposit(player, 5);
    Ledger().Withdraw(player, 1);
    EXPECT_THAT(Accounts(), ElementsAre("First|ABC|14", "Second|abc|20"));
}

// A player the bank cannot key: nothing moves and no account opens.
class UnidentifiedPlayerTest : public LedgerFixture,
                               public ::testing::WithParamInterface<std::optional<std::string>> {};

// The refusal has to come before the amount is looked at: the last withdrawal asks for the
// balance, which is 0 for such a player, and still gets the same page.
TEST_P(UnidentifiedPlayerTest, CannotDepositOrWithdraw) {
    cPlayer* player = Join(1, GetParam(), 100, "Mallory");
    // Its key "10" has the same text as the amounts used below, so mixing up key and amount would
    // find this account and change its 50.
    ASSERT_NE(Ledger().Add_Account_Line("Old\t10\t50"), nullptr);  // a key like an amount
    Ledger().Deposit(player, 10);
    Ledger().Withdraw(player, 10);
    Ledger().Withdraw(player, Ledger().Get_Balance(player));
    const std::string refused = "The bank cannot identify you; no transaction was made.";
    EXPECT_THAT(Pages(1), ElementsAre(refused, refused, refused));
    EXPECT_EQ(player->Get_Money(), 100.0f);
    EXPECT_THAT(Accounts(), ElementsAre("Old|10|50"));
    EXPECT_EQ(Ledger().Get_Balance(player), 0.0f);
}

// Both a missing key and an empty one are covered. Tab separates the fields of an account line and
// a line break ends it, so a key holding either could not be stored in one piece; keys made only
// of white space are refused as well.
INSTANTIATE_TEST_SUITE_P(Ledger, UnidentifiedPlayerTest,
                         ::testing::Values(std::nullopt, std::string(""), std::string("AB\tCD"),
                                           std::string("ABCD\r"), std::string("AB\nCD"),
                                           std::string("   "), std::string("\v")));

// Names that would break the account line are stored so that it still splits
// into name, key and balance, and survive a save and a load.
TEST_F(LedgerFixture, NamesAreStoredSoTheLineSplits) {
    // Each tab, carriage return and newline becomes one space, so "\r\n" leaves two. A name that
    // is empty or blank after that is replaced by the player's key. The percent signs must come
    // through unchanged, which fails if a name is ever used as a format string.
    struct {
        int id;
        const char* name;
        const char* stored;
    } cases[] = {{1, "Tab\tand\r\nbreaks", "Tab and  breaks"},
                 {2, "", "KEY2"},
                 {3, "\t", "KEY3"},
                 {4, "  ", "KEY4"},
                 {5, "50%s %n", "50%s %n"}};
    // Deposits run in table order and each opens an account, so account i belongs to cases[i] in
    // the check below.
    for (const auto& c : cases) {
        cPlayer* player = Join(c.id, "KEY" + std::to_string(c.id), 100, c.name);
        Ledger().Deposit(player, 7);
    }
    ASSERT_EQ(Ledger().Get_Account_Count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(Ledger().Get_Account(i)->Name, cases[i].stored);
    // Closing first makes the next check read the accounts back from the saved file instead of
    // those still in memory.
    Close_Ledger();
    EXPECT_THAT(Accounts(), ElementsAre("Tab and  breaks|KEY1|7", "KEY2|KEY2|7", "KEY3|KEY3|7",
                                        "KEY4|KEY4|7", "50%s %n|KEY5|7"));
}

// When the account cannot be opened or the balance stored for lack of
// memory, the player is told and nothing moves.
TEST_F(LedgerFixture, OpeningWithoutMemoryMovesNothing) {
    cPlayer* player = Join(1, "KEY", 100);
    const std::string refused =
        "The bank cannot record this transaction now; no credits were moved.";
    Ledger();  // built before any allocation is made to fail
    // Each pass lets a later allocation within the deposit fail, so the opening is broken off at
    // three different points. An account count of 0 after each pass shows that a half-built
    // account is taken back and that the next pass starts from the same state.
    for (int nth = 1; nth <= 3; ++nth) {
        // Drops the previous pass's page, so that exactly one refusal is expected each time.
        Host().Clear_Records();
        Host().Fail_Allocation(nth);
        Ledger().Deposit(player, 10);
        // Zero switches the failure off again before the checks allocate memory of their own.
        Host().Fail_Allocation(0);
        EXPECT_THAT(Pages(1), ElementsAre(refused)) << nth;
        EXPECT_EQ(player->Get_Money(), 100.0f) << nth;
        EXPECT_EQ(Ledger().Get_Account_Count(), 0) << nth;
    }
}

// Without memory for its index the ledger still finds every account, by
// walking the list.
TEST_F(LedgerFixture, AccountsAreFoundWithoutTheIndex) {
    cPlayer* player = Join(1, "KEY", 100);
    cPlayer* other = Join(2, "OTHER", 100);
    // Built here so that its own allocations are not counted towards the fifth one below.
    Ledger();
    // The number depends on how many allocations a first deposit makes before the table. If that
    // sequence changes, this has to change too, or the test fails some other allocation.
    Host().Fail_Allocation(5);  // the index table of the first account
    Ledger().Deposit(player, 10);
    Host().Fail_Allocation(0);
    // This second account and the later commands on both have to work with the table missing. The
    // expected sums are 10 + 5 = 15 and 20 - 1 = 19 in the bank, leaving the players 85 and 81.
    Ledger().Deposit(other, 20);
    Ledger().Deposit(player, 5);
    Ledger().Withdraw(other, 1);
    EXPECT_THAT(Accounts(), ElementsAre("Player|KEY|15", "Player|OTHER|19"));
    EXPECT_EQ(player->Get_Money(), 85.0f);
    EXPECT_EQ(other->Get_Money(), 81.0f);
}

// Over any run of commands, starting from whole balances, no credit is made
// or lost: the players' credits plus the bank's balances stay constant.
TEST_F(LedgerFixture, CreditsAreConservedOverRandomCommands) {
    // Fixed seeds make a failing run repeatable with the same standard library; the seed and step
    // in the message lead back to it.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Host().Reset();
        Host().Set_Data_Directory(dir_.Path());
        // The old ledger is closed before the file is emptied, so nothing it writes on closing can
        // carry accounts over into the next seed.
        Close_Ledger();
        testing_support::Write_File(Data_Path(), "");
        std::mt19937 random(seed);
        std::vector<cPlayer*> players;
        for (int id = 1; id <= 4; ++id) {
            // The remainder gives players 1 and 4 the same serial, so two players draw on one
            // account. The others have one each.
            players.push_back(Join(id, "SERIAL" + std::to_string(id % 3), 1000.0f * id));
        }
        // Differs from "SERIAL1" only in case, so it is the account players 1 and 4 share. The run
        // therefore starts with 10000 credits held by players and 300 in the bank.
        ASSERT_NE(Ledger().Add_Account_Line("Hand\tserial1\t300"), nullptr);
        // Sums over accounts rather than over players, so a shared account counts once. Balances
        // are read from their stored text, which also exposes credits lost when a balance is
        // written out.
        auto total = [&] {
            double sum = 0;
            for (cPlayer* p : players) sum += p->Get_Money();
            for (int i = 0; i < Ledger().Get_Account_Count(); ++i) {
                sum += std::strtod(ledger_testing::Balance_Text(Ledger().Get_Account(i)).c_str(),
                                   nullptr);
            }
            return sum;
        };
        const double start = total();
        // Reaches below zero so that refused amounts are mixed in, and yields fractions that have
        // to be cut to whole credits on both sides alike.
        std::uniform_real_distribution<float> amount(-20.0f, 1500.0f);
        for (int step = 0; step < 400; ++step) {
            cPlayer* p = players[random() % players.size()];
            switch (random() % 7) {
                case 0:
                    Ledger().Deposit(p, amount(random));
                    break;
                case 1:
                    Ledger().Deposit(p, p->Get_Money());
                    break;
                case 2:
                    Ledger().Withdraw(p, amount(random));
                    break;
                case 3:
                    Ledger().Withdraw(p, Ledger().Get_Balance(p));
                    break;
                case 4:
                    // The limit may fall below balances already held, or below zero; neither may
                    // take credits away or pay any out.
                    Ledger().Limit = std::uniform_real_distribution<float>(-100, 3000)(random);
                    break;
                case 5:
                    // Saving in the middle of a run must leave the balances as they are.
                    Ledger().Save();
                    break;
                default:
                    // Forces a fraction of one half: a drawn 12.3 becomes 12.5, of which at most
                    // 12 may move. Taking 12.5 from the player and storing 12 would show up in the
                    // total.
                    Ledger().Deposit(p, std::floor(amount(random)) + 0.5f);
                    break;
            }
            // Exact comparison works because only whole credits move and the sums stay far below
            // the point where a float skips whole numbers. Checking after each step pins a failure
            // to the command that caused it.
            ASSERT_EQ(total(), start) << "seed " << seed << " step " << step;
        }
        // Guards against a run that proves nothing: if the commands were not answered, the total
        // would stay constant too.
        EXPECT_GT(Host().All_Pages().size(), 100u);
    }
}

}  // namespace
