// The transaction rules as pure decisions: one table of requests and what
// they refuse, page and move, including the float edges of the player's
// credits and hand-edited balance texts; then the whole-credit helpers the
// rules stand on.
#include "ledger/bank_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ledger/balance_text.h"
#include "ledger/whole_credits.h"

namespace {

using ::testing::ElementsAreArray;

// Every ordered comparison with NaN is false, so a rule that merely asks whether the amount is
// below 0 would let it through. The table gives it as an amount and as a limit but not as the
// player's credits, since the equality checks on credits could not hold for it.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const BankRequestKind DP = BANK_DEPOSIT_REQUEST;
const BankRequestKind WD = BANK_WITHDRAWAL_REQUEST;

// A page is a printf format with up to two numbers; this makes the sentence from it, so that the
// table can compare whole texts. The numbers go in as text from Format_Credits, so a Message that
// takes them needs string conversions, one for each number counted in Number_Count.
std::string Shown(const BankPageClass& page) {
    char first[CREDITS_TEXT_SIZE];
    char second[CREDITS_TEXT_SIZE];
    Format_Credits(page.Numbers[0], first);
    Format_Credits(page.Numbers[1], second);
    char text[512];
    // A message without numbers is not run through snprintf, so a percent sign in it would come
    // out unchanged.
    if (page.Number_Count == 0) return page.Message;
    if (page.Number_Count == 1) {
        snprintf(text, sizeof text, page.Message, first);
    } else {
        snprintf(text, sizeof text, page.Message, first, second);
    }
    return text;
}

struct RuleCase {
    const char* what;
    BankRequestKind kind;
    // A fraction is dropped from what moves but still counts when the request is compared. Asking
    // for 40.5 from a balance of 40 is asking for too much, so 40 move under the "maximum"
    // wording; 10.7 from 40 moves 10 under the plain one.
    float amount;
    // A float cannot take every whole amount. At 40,000,000, between 2^25 and 2^26, neighbouring
    // floats are 4 apart: a deposit of 3 moves 0, one of 4 moves 4, and one of 2999 moves 2996,
    // the largest multiple of 4 within it.
    float credits;
    // Given as text so that the row also passes through Read_Balance. "0.5" reaches the rules as
    // 0, which is why a withdrawal of 5 from it is refused, while a withdrawal of 0 from "0" goes
    // ahead as a move of nothing.
    const char* balance;  // the account's balance text; null: no account
    // Made whole before use: 99.5 counts as 99, a negative limit or NaN as 0. What caps a deposit
    // is the room left, limit minus balance: with 80 in the account and a limit of 100, a request
    // for 50 moves 20. Withdrawals are not held to it; one row pays out 4194303 under a limit of
    // 3000.
    float limit;
    // Compared in order: the over-limit notice if there is one, then the amount, then the new
    // balance. "Maximum" appears when the request was above what the limit or the balance allows.
    // An amount cut only because the player's float cannot hold the sum keeps the plain wording,
    // as for 3 asked at 40,000,000.
    std::vector<std::string> pages;
    // For a move: the balance written and the player's credits after it.
    long long new_balance;
    // Compared without tolerance, so it has to be exact as a float. 9223371487098961920 is 2^63 -
    // 2^39, the float just below 2^63; taking it from a balance of 2^63 - 1 leaves 2^39 - 1, the
    // 549755813887 of that row.
    float credits_after;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in RuleCase's
// namespace. A failure then names the row by its words instead of dumping the parameter's bytes.
std::ostream& operator<<(std::ostream& out, const RuleCase& c) { return out << c.what; }

class RulesTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RulesTest, DecidesWhatMovesAndWhatIsPaged) {
    const RuleCase& c = GetParam();
    int64_t balance = 0;
    // Without an account the balance stays 0, and the fourth argument of Decide is what tells a
    // missing account from an empty one: a withdrawal of 5 is refused in both, but with different
    // words.
    if (c.balance != nullptr) {
        ASSERT_TRUE(Read_Balance(c.balance, &balance)) << c.balance;
    }
    const BankDecisionClass decision =
        Decide(c.kind, c.amount, c.credits, c.balance != nullptr, balance, c.limit);
    std::vector<std::string> pages;
    for (int i = 0; i < decision.Page_Count; ++i) pages.push_back(Shown(decision.Pages[i]));
    EXPECT_THAT(pages, ElementsAreArray(c.pages));
    // A refusal ends the row: it has exactly one page, and the new_balance of such a row is a
    // filler that is not compared.
    if (decision.Refused) {
        EXPECT_EQ(pages.size(), 1u);
        EXPECT_EQ(c.credits_after, c.credits) << "a refusal moves nothing";
        return;
    }
    // A move of nothing opens an account too: a first deposit under a limit of -50 moves 0 and
    // still leaves an account with a balance of 0.
    EXPECT_EQ(decision.Opens, c.balance == nullptr);
    EXPECT_EQ(decision.New_Balance, c.new_balance);
    // The amount is signed from the player's side: the first row's deposit gives -3000, so 5000
    // becomes 2000. The sign can run against the request: a withdrawal from a balance of -20 also
    // gives -20, which takes the player from 100 to 80 and the account up to 0.
    const float after = Moved_Credits(c.credits, decision.Credits_To_Player);
    EXPECT_EQ(after, c.credits_after);
    // No credit made or lost: what the player gains the account loses, and
    // the player's new total is exactly the old one plus what moved.
    EXPECT_EQ(decision.New_Balance - (c.balance != nullptr ? balance : 0),
              -decision.Credits_To_Player);
    // Summed in long double because float arithmetic could hide a lost credit: 40,000,000 - 3
    // rounds to 39,999,996 as a float, so a wrong decision to move 3 would look right.
    EXPECT_EQ(static_cast<long double>(after),
              static_cast<long double>(c.credits) + decision.Credits_To_Player);
}

const char NEW_0[] = "Your new account balance is: 0 credits";
const char USE_NO_ACCOUNT[] =
    "You don't have an account yet. For more information type: !bank info";

// A request above the player's credits is refused before the limit is applied: 200 asked with 100
// held and a limit of 10 is "not enough credits", not a maximum deposit of 10. In the row with a
// fraction, 4194304.5 + 4194303 = 8388607.5 is exact, but one credit more would pass 2^23, from
// where floats have no halves, so the withdrawal of 5000000 stops there.
INSTANTIATE_TEST_SUITE_P(
    Rules, RulesTest,
    ::testing::Values(
        RuleCase{"first deposit above the limit",
                 DP,
                 4000,
                 5000,
                 nullptr,
                 3000,
                 {"Your maximum deposit of 3000 credits will be made",
                  "Your new account balance is: 3000 credits"},
                 3000,
                 2000},
        RuleCase{"deposit capped by the room left",
                 DP,
                 50,
                 100,
                 "80",
                 100,
                 {"Your maximum deposit of 20 credits will be made",
                  "Your new account balance is: 100 credits"},
                 100,
                 80},
        RuleCase{"deposit into an account over the limit",
                 DP,
                 10,
                 100,
                 "150",
                 100,
                 {"Your balance of 150 credits is over the currently limit of 100 credits. ",
                  "Your maximum deposit of 0 credits will be made",
                  "Your new account balance is: 150 credits"},
                 150,
                 100},
        RuleCase{
            "a hand-edited 150.4 over the limit is written back whole",
            DP,
            0,
            100,
            "150.4",
            100,
            {"Your balance of 150 credits is over the currently limit of 100 credits. ",
             "Your deposit of 0 credits will be made", "Your new account balance is: 150 credits"},
            150,
            100},
        RuleCase{
            "only whole credits are deposited",
            DP,
            10.6f,
            100,
            nullptr,
            3000,
            {"Your deposit of 10 credits will be made", "Your new account balance is: 10 credits"},
            10,
            90},
        RuleCase{"a fractional limit gives its whole credits",
                 DP,
                 150,
                 200,
                 nullptr,
                 99.5f,
                 {"Your maximum deposit of 99 credits will be made",
                  "Your new account balance is: 99 credits"},
                 99,
                 101},
        RuleCase{"a negative limit is 0",
                 DP,
                 10,
                 100,
                 nullptr,
                 -50,
                 {"Your maximum deposit of 0 credits will be made", NEW_0},
                 0,
                 100},
        RuleCase{"a limit that is not a number is 0",
                 DP,
                 10,
                 100,
                 "5",
                 NaN,
                 {"Your balance of 5 credits is over the currently limit of 0 credits. ",
                  "Your maximum deposit of 0 credits will be made",
                  "Your new account balance is: 5 credits"},
                 5,
                 100},
        RuleCase{"a huge limit is clamped and no balance passes 2^63 - 1",
                 DP,
                 5,
                 5,
                 "9223372036854775806",
                 1e30f,
                 {"Your maximum deposit of 1 credits will be made",
                  "Your new account balance is: 9223372036854775807 credits"},
                 9223372036854775807LL,
                 4},
        // The room under the limit saturates: limit minus a negative balance
        // would pass 2^63 - 1.
        RuleCase{"a limit near 2^63 with a negative balance",
                 DP,
                 5,
                 5,
                 "-5",
                 1e30f,
                 {"Your deposit of 5 credits will be made", "Your new account balance is: 0 credits"},
                 0,
                 0},
        RuleCase{"more than the player holds, whatever the limit",
                 DP,
                 200,
                 100,
                 nullptr,
                 10,
                 {"You don't have enough credits!"},
                 0,
                 100},
        RuleCase{"negative deposit", DP, -1, 0, nullptr, 3000, {"Nice try ;)"}, 0, 0},
        RuleCase{"deposit that is not a number", DP, NaN, 100, "5", 3000, {"Nice try ;)"}, 0, 100},
        RuleCase{"at 40,000,000 credits a deposit of 3 moves nothing",
                 DP,
                 3,
                 40000000,
                 nullptr,
                 3000,
                 {"Your deposit of 0 credits will be made", NEW_0},
                 0,
                 40000000},
        RuleCase{
            "at 40,000,000 credits a deposit of 4 moves 4",
            DP,
            4,
            40000000,
            "10",
            3000,
            {"Your deposit of 4 credits will be made", "Your new account balance is: 14 credits"},
            14,
            39999996},
        RuleCase{"at 40,000,000 credits a deposit of 2999 moves 2996",
                 DP,
                 2999,
                 40000000,
                 nullptr,
                 3000,
                 {"Your deposit of 2996 credits will be made",
                  "Your new account balance is: 2996 credits"},
                 2996,
                 39997004},
        RuleCase{"at 40,000,000 credits a withdrawal of 3 moves nothing",
                 WD,
                 3,
                 40000000,
                 "100",
                 3000,
                 {"Your withdrawal of 0 credits will be made",
                  "Your new account balance is: 100 credits"},
                 100,
                 40000000},
        RuleCase{"at 40,000,000 credits a withdrawal of everything moves what fits",
                 WD,
                 1e9f,
                 40000000,
                 "10",
                 3000,
                 {"Your maximum withdrawal of 8 credits will be made",
                  "Your new account balance is: 2 credits"},
                 2,
                 40000008},
        RuleCase{"at 1e30 credits a deposit of 3000 moves nothing",
                 DP,
                 3000,
                 1e30f,
                 nullptr,
                 3000,
                 {"Your deposit of 0 credits will be made", NEW_0},
                 0,
                 1e30f},
        RuleCase{"at 1e30 credits a withdrawal moves nothing",
                 WD,
                 3000,
                 1e30f,
                 "3000",
                 3000,
                 {"Your withdrawal of 0 credits will be made",
                  "Your new account balance is: 3000 credits"},
                 3000,
                 1e30f},
        RuleCase{"a hand-edited 150.6 reads as 150: a withdrawal of 150 empties it",
                 WD,
                 150,
                 0,
                 "150.6",
                 3000,
                 {"Your withdrawal of 150 credits will be made", NEW_0},
                 0,
                 150},
        RuleCase{"a hand-edited 16777217 is read exactly",
                 WD,
                 1,
                 0,
                 "16777217",
                 3000,
                 {"Your withdrawal of 1 credits will be made",
                  "Your new account balance is: 16777216 credits"},
                 16777216,
                 1},
        RuleCase{
            "a plain balance with a plus sign and zeros",
            DP,
            0,
            10,
            "+0042",
            3000,
            {"Your deposit of 0 credits will be made", "Your new account balance is: 42 credits"},
            42,
            10},
        RuleCase{"withdrawal of more than the balance",
                 WD,
                 100,
                 10,
                 "40",
                 3000,
                 {"Your maximum withdrawal of 40 credits will be made", NEW_0},
                 0,
                 50},
        RuleCase{"only whole credits are withdrawn",
                 WD,
                 10.7f,
                 10,
                 "40",
                 3000,
                 {"Your withdrawal of 10 credits will be made",
                  "Your new account balance is: 30 credits"},
                 30,
                 20},
        RuleCase{"a fraction above the balance takes the balance",
                 WD,
                 40.5f,
                 10,
                 "40",
                 3000,
                 {"Your maximum withdrawal of 40 credits will be made", NEW_0},
                 0,
                 50},
        RuleCase{"withdrawal from a balance below 1",
                 WD,
                 5,
                 10,
                 "0.5",
                 3000,
                 {"Your balance is 0 credits"},
                 0,
                 10},
        RuleCase{"withdrawal of 0 from 0",
                 WD,
                 0,
                 10,
                 "0",
                 3000,
                 {"Your withdrawal of 0 credits will be made", NEW_0},
                 0,
                 10},
        RuleCase{"a hand-edited negative balance is paid back",
                 WD,
                 5,
                 100,
                 "-20",
                 3000,
                 {"Your maximum withdrawal of -20 credits will be made", NEW_0},
                 0,
                 80},
        RuleCase{"a negative balance is never paid back past exact credits",
                 WD,
                 5,
                 40000000,
                 "-3",
                 3000,
                 {"Your maximum withdrawal of 0 credits will be made",
                  "Your new account balance is: -3 credits"},
                 -3,
                 40000000},
        RuleCase{"fractional credits keep their fraction exactly",
                 WD,
                 5000000,
                 4194304.5f,
                 "9000000",
                 3000,
                 {"Your withdrawal of 4194303 credits will be made",
                  "Your new account balance is: 4805697 credits"},
                 4805697,
                 8388607.5f},
        RuleCase{"a withdrawal of the largest balance moves the largest float below 2^63",
                 WD,
                 1e19f,
                 0,
                 "9223372036854775807",
                 3000,
                 {"Your maximum withdrawal of 9223371487098961920 credits will be made",
                  "Your new account balance is: 549755813887 credits"},
                 549755813887LL,
                 9223371487098961920.0f},
        RuleCase{"negative withdrawal", WD, -1, 10, "40", 3000, {"Nice try ;)"}, 0, 10},
        RuleCase{
            "withdrawal that is not a number", WD, NaN, 10, "40", 3000, {"Nice try ;)"}, 0, 10},
        RuleCase{
            "withdrawal without an account", WD, 5, 10, nullptr, 3000, {USE_NO_ACCOUNT}, 0, 10}));

// The reading of earlier builds, kept to tell where the exact one differs.
TEST(ReadBalanceTest, TheFloatReadingIsTheEarlierOne) {
    // Plain whole numbers bypass the float. 16777217.5 lies above 2^24, where floats are 2 apart,
    // and becomes 16777218; 9223372036854775807.5 becomes 2^63, which int64_t cannot hold, and is
    // refused. The exact reader tested next gives 16777217 for the first of them.
    struct {
        const char* text;
        bool is_balance;
        long long value;
    } cases[] = {
        {"1e18", true, 999999984306749440LL},
        {"123456789012.9", true, 123456790528LL},
        {"16777217.5", true, 16777218},
        {"150.6", true, 150},
        {"9223372036854775807", true, 9223372036854775807LL},  // plain: exact
        {"9223372036854775807.5", false, 0},                   // 2^63 as a float
    };
    for (const auto& c : cases) {
        int64_t value = -77;
        EXPECT_EQ(Read_Balance_As_Float(c.text, &value), c.is_balance) << c.text;
        if (c.is_balance) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// The one rounding rule of balance texts.
TEST(ReadBalanceTest, PlainTextsExactlyOthersTruncatedAndNonBalancesRefused) {
    // The value is cut toward zero and the range is judged on the result: 9223372036854775807.9
    // passes, 9223372036854775808.0 does not. The exponent is applied before the cut:
    // 922337203685477580.7e1 is exactly 2^63 - 1, and 0xffffffffffffffffp-1 is (2^64 - 1) / 2, cut
    // to 2^63 - 1.
    struct {
        const char* text;
        // Text with no number at its start, such as "abc", is a balance of 0; refusal is for
        // infinity, NaN and values out of range. The lowest balance is -(2^63 - 1), not the
        // minimum of int64_t, so an accepted value can be negated without overflow.
        bool is_balance;
        long long value;
        bool written;  // exactly what the ledger writes for the value
    } cases[] = {
        {"0", true, 0, true},
        {"250", true, 250, true},
        {"-20", true, -20, true},
        {"16777217", true, 16777217, true},
        {"9223372036854775807", true, 9223372036854775807LL, true},
        {"-9223372036854775807", true, -9223372036854775807LL, true},
        {"9223372036854775808", false, 0, false},
        {"-9223372036854775808", false, 0, false},
        {"99999999999999999999", false, 0, false},
        {"0042", true, 42, false},
        {"+5", true, 5, false},
        {"-0", true, 0, false},
        {"150.6", true, 150, false},
        {"-150.6", true, -150, false},
        {"0.4", true, 0, false},
        {"1e3", true, 1000, false},
        {" 7", true, 7, false},
        {"12abc", true, 12, false},
        {"abc", true, 0, false},
        {"", true, 0, false},
        {"1e30", false, 0, false},
        {"-1e30", false, 0, false},
        {"inf", false, 0, false},
        {"nan", false, 0, false},
        // Exact decimal values, where a float reading loses digits.
        {"1e18", true, 1000000000000000000LL, false},
        {"9.2e18", true, 9200000000000000000LL, false},
        {"123456789012.9", true, 123456789012LL, false},
        {"16777217.5", true, 16777217, false},
        {"-16777217.5", true, -16777217, false},
        {"0.99999999999", true, 0, false},
        {"9223372036854775807.9", true, 9223372036854775807LL, false},
        {"922337203685477580.7e1", true, 9223372036854775807LL, false},
        {"9223372036854775808.0", false, 0, false},
        {"9.223372036854775808e18", false, 0, false},
        {"1.5e-3", true, 0, false},
        {"12345e-2", true, 123, false},
        {".5", true, 0, false},
        {"5.", true, 5, false},
        {"00000000000000000000000000001e3", true, 1000, false},
        {"1e999999999999999", false, 0, false},
        {"1e-999999999999999", true, 0, false},
        {"0e999999999999999", true, 0, false},
        {"1e", true, 1, false},  // the number before the "e"
        // Hexadecimal, exactly, with a binary exponent.
        {"0x10", true, 16, false},
        {"-0X1f", true, -31, false},
        {"0x1000001", true, 16777217, false},
        {"0x1.8p1", true, 3, false},
        {"0x.8p1", true, 1, false},
        {"0x7fffffffffffffff", true, 9223372036854775807LL, false},
        {"0x8000000000000000", false, 0, false},
        {"0x1p62", true, 4611686018427387904LL, false},
        {"0x1p63", false, 0, false},
        {"0xffffffffffffffffp-1", true, 9223372036854775807LL, false},
        {"0x1p-1", true, 0, false},
        {"0x", true, 0, false},  // the "0" before the "x"
    };
    for (const auto& c : cases) {
        int64_t value = -77;
        // Starts as the opposite of what is expected, so a reader that does not set it fails the
        // row.
        bool written = !c.written;
        EXPECT_EQ(Read_Balance(c.text, &value, &written), c.is_balance) << c.text;
        if (c.is_balance) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(written, c.written) << c.text;
        } else {
            EXPECT_EQ(value, -77) << c.text << ": untouched";
        }
    }
}

TEST(WholeCreditsTest, TruncatesClampsComparesAndFormats) {
    EXPECT_EQ(Whole_Credits(10.9f), 10);
    EXPECT_EQ(Whole_Credits(-3.0f), 0);
    EXPECT_EQ(Whole_Credits(NaN), 0);
    // Casting a float beyond the range of int64_t is undefined in C++, so the clamp has to come
    // before the cast. On the next two lines, 2^63 is the first float that no longer fits and 2^63
    // - 2^39 the last that does.
    EXPECT_EQ(Whole_Credits(1e30f), MOST_CREDITS);
    EXPECT_EQ(Whole_Credits(9223372036854775808.0f), MOST_CREDITS);
    EXPECT_EQ(Whole_Credits(9223371487098961920.0f), 9223371487098961920LL);
    EXPECT_EQ(Limit_Credits(-std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(Limit_Credits(std::numeric_limits<float>::infinity()), MOST_CREDITS);
    EXPECT_TRUE(Is_At_Most(40.0f, 40));
    // Cutting the fraction before the comparison would make this 40 against 40 and a wrong yes.
    EXPECT_FALSE(Is_At_Most(40.5f, 40));
    EXPECT_TRUE(Is_At_Most(39.5f, 40));
    EXPECT_TRUE(Is_At_Most(-3.5f, -3));
    // Rounding down first would go wrong here: -2.5 would become -3 and pass.
    EXPECT_FALSE(Is_At_Most(-2.5f, -3));
    EXPECT_FALSE(Is_At_Most(16777216.0f, 16777215));
    // Turning the whole number into a float instead would round 2^63 - 1 up to 2^63 and make the
    // two sides equal.
    EXPECT_FALSE(Is_At_Most(9223372036854775808.0f, MOST_CREDITS));
    EXPECT_FALSE(Is_At_Most(NaN, MOST_CREDITS));
    char text[CREDITS_TEXT_SIZE];
    const struct {
        long long value;
        const char* text;
    } shown[] = {{0, "0"},
                 {-5, "-5"},
                 {1234567, "1234567"},
                 {INT64_MAX, "9223372036854775807"},
                 {INT64_MIN, "-9223372036854775808"}};
    // The return value is the length without the terminator. INT64_MIN has no positive counterpart
    // in int64_t, so a formatter that simply negates it would overflow; its 20 characters also
    // mean a buffer of at least 21.
    for (const auto& s : shown) {
        EXPECT_EQ(Format_Credits(s.value, text), static_cast<int>(strlen(s.text)));
        EXPECT_STREQ(text, s.text);
    }
    // Each side of every power of ten, both signs, as printf writes them.
    for (long long power = 1; power > 0 && power <= INT64_MAX / 10; power *= 10) {
        // With power at 100 these are 99, 100, 101 and 999. The loop stops once power passes
        // INT64_MAX / 10, so the last power used is 10^17 and 10 * power - 1 cannot overflow.
        for (long long value : {power - 1, power, power + 1, 10 * power - 1}) {
            for (long long signed_value : {value, -value}) {
                char expected[32];
                snprintf(expected, sizeof expected, "%lld", signed_value);
                EXPECT_EQ(Format_Credits(signed_value, text),
                          static_cast<int>(strlen(expected)));
                EXPECT_STREQ(text, expected);
            }
        }
    }
}

// Exact_Move against a plain search, on credits where a double holds every
// sum exactly: the largest x whose sum is a float, and the sum Moved_Credits
// gives for it.
TEST(WholeCreditsTest, ExactMoveIsTheLargestExactAmount) {
    std::mt19937 random(5);
    // Counts down from the most allowed, so the first hit is the largest. A sum is a float if it
    // survives the trip through float and back. When nothing above 0 fits, 0 is right without a
    // check, since credits already is a float.
    auto slow = [](float credits, int64_t most, bool to_player) {
        for (int64_t x = most; x > 0; --x) {
            const double total = static_cast<double>(credits) + (to_player ? x : -x);
            if (static_cast<double>(static_cast<float>(total)) == total) return x;
        }
        return int64_t{0};
    };
    for (int round = 0; round < 20000; ++round) {
        const int shift = static_cast<int>(random() % 40);
        // An integer below 2^24 scaled by 2^-12 up to 2^27 is an exact float, so credits run from
        // steps of 1/4096 to just under 2^51. Adding or taking less than 5000 then stays within
        // the 53 bits of a double, which the plain search relies on.
        float credits = std::ldexp(static_cast<float>(random() % (1u << 24)), shift - 12);
        if (random() % 4 == 0) credits = -credits;
        const int64_t most = static_cast<int64_t>(random() % 5000);
        const bool to_player = random() % 2 == 0;
        const int64_t expected = slow(credits, most, to_player);
        ASSERT_EQ(Exact_Move(credits, most, to_player), expected)
            << credits << (to_player ? " + " : " - ") << most;
        const double total = static_cast<double>(credits) + (to_player ? expected : -expected);
        ASSERT_EQ(static_cast<double>(Moved_Credits(credits, to_player ? expected : -expected)),
                  total);
    }
    EXPECT_EQ(Exact_Move(std::numeric_limits<float>::infinity(), 5, true), 0);
    EXPECT_EQ(Exact_Move(NaN, 5, false), 0);
    // Near 3.4e38 floats are 2^104 apart, a gap no int64_t amount can bridge.
    EXPECT_EQ(Exact_Move(3.4e38f, MOST_CREDITS, false), 0);
    // Past 2^53, where a double would round: from -2^53 credits a move of
    // 2^53 + 1 lands exactly on 1.
    const float low = -9007199254740992.0f;
    // 2^53 + 1 is not a double: arithmetic in double would take it for 2^53 and land on 0, one
    // credit off. The sum has to be worked out exactly at this size.
    EXPECT_EQ(Exact_Move(low, 9007199254740993LL, true), 9007199254740993LL);
    EXPECT_EQ(Moved_Credits(low, 9007199254740993LL), 1.0f);
    // ... while 2^53 + 2^31 + 1 can only move as far as the float below it.
    EXPECT_EQ(Moved_Credits(low, Exact_Move(low, 9007201402224641LL, true)), 2147483648.0f);
}

}  // namespace
