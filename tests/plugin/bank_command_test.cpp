// The !bank command's word handling: which words lead to which transaction
// and amount, seen through the real module as a player sees it.
#include "tests/support/plugin_fixture.h"

namespace {

const char* const SERIAL = "0123456789abcdef0123456789abcdef";

struct CommandCase {
    const char* line;
    // A setup deposit made through the module itself, so it must be a whole amount that one
    // command accepts.
    float bank_before;  // balance deposited first; 0: no account
    std::vector<std::string> pages;
    float credits_after;  // the player starts with 1000 credits
    bool result;
};

// Takes the pages by value and appends to its own copy. The usage and limit lines come last, so a
// reply with a page after them, such as info with an account, has to be written out in full.
std::vector<std::string> With_Usage(std::vector<std::string> pages) {
    pages.push_back(USAGE_LINE);
    pages.push_back(Limit_Line(3000));
    return pages;
}

std::vector<std::string> Deposit_Pages(int amount, int balance) {
    return With_Usage({"Your deposit of " + std::to_string(amount) + " credits will be made",
                       "Your new account balance is: " + std::to_string(balance) + " credits"});
}

// PluginTest already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class CommandWordsTest : public PluginTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandWordsTest, PicksTransactionAndAmount) {
    const CommandCase& c = GetParam();
    // The extra credits pay for the setup deposit, so each line under test starts at 1000: with
    // 300 in the bank, 1300 - 300.
    host().Add_Player(1, std::string(SERIAL), 1000 + c.bank_before, "Alice");
    Load_Module();
    if (c.bank_before > 0) {
        // The cast makes the word "300"; std::to_string on the float would give "300.000000".
        Say(1, "!bank dp " + std::to_string(static_cast<int>(c.bank_before)));
    }
    ASSERT_EQ(Credits(1), 1000.0f);
    // Starts as the opposite of what is expected, so a call that never sets it fails the check
    // below.
    bool result = !c.result;
    EXPECT_EQ(Say(1, c.line, &result), c.pages);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Credits(1), c.credits_after);
}

const char* const NO_ACCOUNT =
    "You don't have an account yet. For more information type: !bank info";

// A missing amount or "all", in any case, means everything: 1000 from the player, or the 300 in
// the account. "1-2" counts as 1, and "-" or "." as 0, which still makes a deposit. "12abc",
// "1e3", "+5" and "1,000" are refused whole, with no leading digits used, and move nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandWordsTest,
    ::testing::Values(
        CommandCase{"!bank", 0, {USAGE_LINE, Limit_Line(3000)}, 1000, true},
        CommandCase{"!BANK", 0, {USAGE_LINE, Limit_Line(3000)}, 1000, true},
        CommandCase{"!bank info", 0, With_Usage({}), 1000, false},
        CommandCase{"!bank INFO",
                    200,
                    {USAGE_LINE, Limit_Line(3000), "Your account balance is: 200 credits"},
                    1000,
                    false},
        CommandCase{"!bank hello", 0, With_Usage({}), 1000, false},
        CommandCase{"!bank dp 500", 0, Deposit_Pages(500, 500), 500, false},
        CommandCase{"!bank depose 25 extra words", 0, Deposit_Pages(25, 25), 975, false},
        CommandCase{"!bank DP All", 0, Deposit_Pages(1000, 1000), 0, false},
        CommandCase{"!bank dp", 0, Deposit_Pages(1000, 1000), 0, false},
        CommandCase{"!bank depose", 0, Deposit_Pages(1000, 1000), 0, false},
        CommandCase{"!bank dp 1-2", 0, Deposit_Pages(1, 1), 999, false},
        CommandCase{"!bank dp -", 0, Deposit_Pages(0, 0), 1000, false},
        CommandCase{"!bank dp .", 0, Deposit_Pages(0, 0), 1000, false},
        CommandCase{"!bank dp abc", 0, With_Usage({}), 1000, false},
        CommandCase{"!bank dp 12abc", 0, With_Usage({}), 1000, false},
        CommandCase{"!bank dp 1e3", 0, With_Usage({}), 1000, false},
        CommandCase{"!bank dp +5", 0, With_Usage({}), 1000, false},
        CommandCase{"!bank dp 1,000", 0, With_Usage({}), 1000, false},
        CommandCase{"!bank dp -5", 0, With_Usage({"Nice try ;)"}), 1000, false},
        CommandCase{"!bank dp 2000", 0, With_Usage({"You don't have enough credits!"}), 1000,
                    false},
        CommandCase{"!bank wd", 0, With_Usage({NO_ACCOUNT}), 1000, false},
        CommandCase{"!bank withdraw all", 0, With_Usage({NO_ACCOUNT}), 1000, false},
        CommandCase{"!bank WD", 300,
                    With_Usage({"Your withdrawal of 300 credits will be made",
                                "Your new account balance is: 0 credits"}),
                    1300, false},
        CommandCase{"!bank withdraw 120", 300,
                    With_Usage({"Your withdrawal of 120 credits will be made",
                                "Your new account balance is: 180 credits"}),
                    1120, false},
        CommandCase{"!bank wd 1e3", 300, With_Usage({}), 1000, false},
        CommandCase{"!bank wd -1", 300, With_Usage({"Nice try ;)"}), 1000, false}));

TEST_F(PluginTest, PercentSignsInANameAreStoredAsTheyAre) {
    host().Add_Player(1, std::string(SERIAL), 1000, "100%s %n Alice");
    Load_Module();
    Say(1, "!bank dp 5");
    // The deposit alone writes no data file; unloading saves it, so this must come before the
    // read. A name used as a format string would not come back unchanged.
    Unload_Module();
    EXPECT_EQ(testing_support::Read_File(Data_File()),
              std::string("100%s %n Alice\t") + SERIAL + "\t5\r\n");
}

}  // namespace
