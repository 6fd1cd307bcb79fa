// How a load judges one data-file line: which lines give an account, which
// are blank, and which are kept aside because they would not survive a
// save; and which balance texts load.
#include "ledger/account_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BalanceCase {
    const char* text;
    bool loads;
};

TEST(BalanceTextTest, LoadsOneNumberReadWholeWithinTheBalanceRange) {
    const std::vector<BalanceCase> cases = {
        {"250", true},
        {"150.6", true},  // truncated toward zero when read
        {"-20", true},
        {"0042", true},
        {"+5", true},
        {" 7 ", true},  // blanks around it
        {"1e3", true},
        {"0", true},
        {"9223372036854775807", true},
        {"-9223372036854775807", true},
        {"1,000", false},  // once read as 1, the other 999 lost
        {"12abc", false},
        {"abc", false},
        {"", false},
        {"  ", false},
        {"- 5", false},
        {"inf", false},
        {"-infinity", false},
        {"nan", false},
        {"1e30", false},                  // beyond 2^63 - 1
        {"9223372036854775808", false},   // 2^63, read exactly
        {"-9223372036854775808", false},  // -2^63
        {"99999999999999999999", false},
        {"1e18", true},
        {"9223372036854775807.5", true},  // truncated, within the range
        {"0x10", true},
        {"0x1.8p1", true},
        {"1e", false},
        {"0x", false},
        {"0x1p63", false},
        {".", false},
        {"nan(123)", false},
    };
    for (const BalanceCase& c : cases) {
        EXPECT_EQ(Balance_Text_Loads(c.text), c.loads) << '"' << c.text << '"';
    }
    EXPECT_FALSE(Balance_Text_Loads(nullptr));
}

struct LineCase {
    const char* line;  // trimmed, as a load hands it over
    AccountLineKind kind;
    const char* name;
    const char* key;
    const char* balance;
};

TEST(AccountLineTest, SplitsAndJudgesEachLine) {
    const std::vector<LineCase> cases = {
        {"Alice\tKEY1\t100", ACCOUNT_LINE_ACCOUNT, "Alice", "KEY1", "100"},
        {"Alice\t\tKEY1\t\t100", ACCOUNT_LINE_ACCOUNT, "Alice", "KEY1", "100"},
        {"Alice\tKEY1", ACCOUNT_LINE_ACCOUNT, "Alice", "KEY1", nullptr},
        {"Alice\tKEY1\t5\tfourth", ACCOUNT_LINE_ACCOUNT, "Alice", "KEY1", "5"},
        {"Alice\tKEY1\t5 \t", ACCOUNT_LINE_ACCOUNT, "Alice", "KEY1", "5 "},
        {"", ACCOUNT_LINE_BLANK, nullptr, nullptr, nullptr},
        {"Name Only", ACCOUNT_LINE_REJECTED, "Name Only", nullptr, nullptr},
        {"Alice KEY1 100", ACCOUNT_LINE_REJECTED, "Alice KEY1 100", nullptr, nullptr},
        {"Alice\tKEY1\t1,000", ACCOUNT_LINE_REJECTED, "Alice", "KEY1", "1,000"},
        {"Alice\tKEY1\tnan", ACCOUNT_LINE_REJECTED, "Alice", "KEY1", "nan"},
    };
    for (const LineCase& c : cases) {
        std::string line = c.line;
        char* name = nullptr;
        char* key = nullptr;
        char* balance = nullptr;
        EXPECT_EQ(Split_Account_Line(&line[0], &name, &key, &balance), c.kind) << c.line;
        for (auto field : {std::make_pair(name, c.name), std::make_pair(key, c.key),
                           std::make_pair(balance, c.balance)}) {
            if (field.second == nullptr) {
                EXPECT_EQ(field.first, nullptr) << c.line;
            } else {
                ASSERT_NE(field.first, nullptr) << c.line;
                EXPECT_STREQ(field.first, field.second) << c.line;
            }
        }
    }
}

}  // namespace

namespace {

// A line read in place must give what the trimmed copy gives: the same name,
// key and balance (the balance as Format_Credits writes it), and any line
// not of the saved form must be left to Split_Account_Line.
struct PlainCase {
    std::string line;  // its line feed left off
    bool plain;
};

TEST(AccountLineTest, PlainLinesReadInPlaceAsTheirTrimmedCopy) {
    const std::string key(32, 'a');
    const std::vector<PlainCase> cases = {
        {"Alice\tKEY1\t100\r", true},
        {"Alice\tKEY1\t100", true},
        {"Al ice \t" + key + "\t0\r", true},
        {"Bob\tK\t-7\r", true},
        {"Bob\tK\t999999999999999999\r", true},   // 18 digits
        {"Bob\tK\t9999999999999999999\r", false},  // 19: the full rule decides
        {"Bob\tK\t007\r", false},                  // kept as read, not a number
        {"Bob\tK\t-0\r", false},
        {"Bob\tK\t+5\r", false},
        {"Bob\tK\t5 \r", false},
        {"Bob\tK\t5\r\r", false},
        {"Bob\tK\t1.5\r", false},
        {"Bob\tK\t\r", false},
        {"Bob\tK\r", false},
        {"Bob\t\tK\t5\r", false},                 // a run of tabs
        {"Bob\tK\t\t5\r", false},
        {"Bob\tK\t5\tmore\r", false},             // a fourth field
        {" Bob\tK\t5\r", false},                  // trimmed first
        {"\tBob\tK\t5\r", false},
        {std::string("Bo\0b\tK\t5\r", 9), false},  // a NUL: rejected whole
        {std::string("Bob\tK\0\t5\r", 9), false},
        {"Bob", false},
        {"", false},
        {"\r", false},
        {std::string(40, 'n') + "\t" + std::string(40, 'k') + "\t12\r", true},
        // Fields are searched many bytes a step: a tab or NUL at and past
        // the first step's end.
        {std::string(15, 'n') + "\t" + key + "\t12\r", true},
        {std::string(16, 'n') + "\t" + key + "\t12\r", true},
        {std::string(17, 'n') + "\t" + std::string(31, 'k') + "\t12\r", true},
        {std::string(20, 'n') + std::string(1, '\0') + "n\t" + key + "\t12\r", false},
        {"Bob\t" + std::string(20, 'k') + std::string(1, '\0') + "kk\t12\r", false},
        {"Bob\t" + key + "\t" + key + "\t12\r", false},
    };
    for (const PlainCase& c : cases) {
        PlainAccountLineClass plain;
        const bool read = Split_Plain_Account_Line(c.line.data(), c.line.size(), &plain);
        EXPECT_EQ(read, c.plain) << c.line;
        if (!read) continue;
        std::string copy = c.line;
        while (!copy.empty() && (copy.back() == '\r' || copy.back() == ' ')) copy.pop_back();
        char* name = nullptr;
        char* key_field = nullptr;
        char* balance = nullptr;
        ASSERT_EQ(Split_Account_Line(&copy[0], &name, &key_field, &balance), ACCOUNT_LINE_ACCOUNT);
        EXPECT_EQ(std::string(plain.Name, plain.Name_Length), name) << c.line;
        EXPECT_EQ(std::string(plain.Key, plain.Key_Length), key_field) << c.line;
        EXPECT_EQ(std::to_string(plain.Balance), balance) << c.line;
    }
}

}  // namespace
