// The account list: field splitting, account lines, the key index (first
// match in list order, kept through purges and loads), keys short enough to
// stay in their account and longer ones, the change marks and the clean-up
// of empty accounts; where the bank's lines go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ledger/account_key.h"
#include "ledger/balance_text.h"
#include "ledger/bank_settings.h"
#include "tests/ledger/ledger_fixture.h"

namespace {

using ledger_testing::Host;
using ledger_testing::LedgerFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

bool Same_Ignoring_Case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
        if (*a == '\0') return true;
    }
}

std::vector<std::string> Split(std::string text) {
    std::vector<std::string> fields;
    char* position = &text[0];
    while (char* field = BankListClass::Next_Field(position)) fields.push_back(field);
    return fields;
}

TEST(NextFieldTest, RunsOfTabsSeparateOnce) {
    EXPECT_THAT(Split("a\tb\tc"), ElementsAre("a", "b", "c"));
    EXPECT_THAT(Split("\t\tname\t\t\tkey\t5\t"), ElementsAre("name", "key", "5"));
    EXPECT_THAT(Split("two words\tkey"), ElementsAre("two words", "key"));
    EXPECT_THAT(Split(""), IsEmpty());
    EXPECT_THAT(Split("\t\t"), IsEmpty());
}

TEST_F(LedgerFixture, AccountLinesTakeUpToThreeFields) {
    Ledger().Add_Account_Line("Alice\tKEY1\t250");
    Ledger().Add_Account_Line("\tBob\t\tKEY2\t10\textra");
    Ledger().Add_Account_Line("Name only");
    Ledger().Add_Account_Line("");
    EXPECT_THAT(Accounts(), ElementsAre("Alice|KEY1|250", "Bob|KEY2|10", "Name only||", "||"));
    // Set_Balance copies, and ignores a null text.
    BankAccountClass* account = Ledger().Find_Account("key2");
    ASSERT_NE(account, nullptr);
    Ledger().Set_Balance(account, "77");
    Ledger().Set_Balance(account, nullptr);
    EXPECT_EQ(ledger_testing::Balance_Text(account), "77");
    EXPECT_EQ(Ledger().Find_Account("nobody"), nullptr);
    EXPECT_EQ(Ledger().Get_Account(4), nullptr);
    EXPECT_EQ(Ledger().Get_Account(-1), nullptr);
}

TEST(BalanceTextTest, ReadsAnyTextWithoutSurprises) {
    struct {
        const char* text;
        float value;
        bool zero;
    } cases[] = {
        {"0", 0, true},
        {"0.4", 0.4f, true},
        {"-0.9", -0.9f, true},
        {"abc", 0, true},
        {"", 0, true},
        {nullptr, 0, true},
        {"1", 1, false},
        {"-1", -1, false},
        {"12abc", 12, false},
        {" 5", 5, false},
        {"nan", 0, true},  // not a number: holds nothing
        {"-nan", 0, true},
        {"1e-30", 1e-30f, true},
        {"0.99999999999", 1.0f, true},  // exactly below 1, though the float reads 1
        {"0x0.8", 0.5f, true},
        {"2147483648", 2147483648.0f, false},  // beyond 32 bits: non-zero
        {"1e30", 1e30f, false},
        {"-1e30", -1e30f, false},
        {"1e300", HUGE_VALF, false},  // out of float range: infinity
        {"inf", HUGE_VALF, false},
        {"-inf", -HUGE_VALF, false},
    };
    for (const auto& c : cases) {
        const char* shown = c.text == nullptr ? "(null)" : c.text;
        EXPECT_EQ(Balance_Value(c.text), c.value) << shown;
        EXPECT_EQ(Balance_Is_Zero(c.text), c.zero) << shown;
    }
}

TEST_F(LedgerFixture, PurgeRemovesEveryBalanceThatTruncatesToZero) {
    const char* balances[] = {"0",   "0.4", "-0.9", "abc",   "1",          "0", "0",
                              "inf", "nan", "1e30", "-1e30", "2147483648", "",  "-1"};
    int i = 0;
    for (const char* balance : balances) {
        Ledger().Add_Account_Line(
            ("N" + std::to_string(i) + "\tK" + std::to_string(i) + "\t" + balance).c_str());
        ++i;
    }
    Ledger().Add_Account_Line("No\tBalance");
    Ledger().Purge_Empty();
    EXPECT_THAT(Accounts(), ElementsAre("N4|K4|1", "N7|K7|inf", "N9|K9|1e30", "N10|K10|-1e30",
                                        "N11|K11|2147483648", "N13|K13|-1"));
    // The index follows the moved accounts.
    for (int n : {4, 7, 9, 10, 11, 13}) {
        BankAccountClass* account = Ledger().Find_Account(("k" + std::to_string(n)).c_str());
        ASSERT_NE(account, nullptr) << n;
        EXPECT_STREQ(account->Name, ("N" + std::to_string(n)).c_str());
    }
    EXPECT_EQ(Ledger().Find_Account("K0"), nullptr);
}

// Among keys that differ only in case the first account in list order is
// found, before and after a purge and after a load.
TEST_F(LedgerFixture, FirstAccountOfAKeyIsFoundThroughPurgeAndLoad) {
    Ledger().Add_Account_Line("First\tKEY\t10");
    Ledger().Add_Account_Line("Second\tkey\t20");
    Ledger().Add_Account_Line("Third\tKey\t30");
    EXPECT_STREQ(Ledger().Find_Account("kEy")->Name, "First");
    Ledger().Set_Balance(Ledger().Find_Account("KEY"), "0");
    Ledger().Purge_Empty();
    EXPECT_STREQ(Ledger().Find_Account("kEy")->Name, "Second");
    Ledger().Add_Account_Line("Fourth\tKEY\t40");  // a later duplicate never shadows
    EXPECT_STREQ(Ledger().Find_Account("key")->Name, "Second");
    Close_Ledger();
    EXPECT_STREQ(Ledger().Find_Account("KEY")->Name, "Second");
    EXPECT_THAT(Accounts(), ElementsAre("Second|key|20", "Third|Key|30", "Fourth|KEY|40"));
}

// Case is folded for the letters A to Z only, wherever they stand in a key;
// their neighbours in the character table ('@', '[', '`', '{') stay apart.
TEST_F(LedgerFixture, KeysFoldCaseForLettersOnly) {
    Ledger().Add_Account_Line("Letters\tABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\t1");
    Ledger().Add_Account_Line("Upper\t@[Z\t2");
    Ledger().Add_Account_Line("Lower\t`{z\t3");
    Ledger().Add_Account_Line("Bytes\t\xC4\xE4\t4");
    BankAccountClass* letters = Ledger().Find_Account("abcdefghijklmnopqrstuvwxyz0123456789");
    ASSERT_NE(letters, nullptr);
    EXPECT_STREQ(letters->Name, "Letters");
    EXPECT_STREQ(Ledger().Find_Account("@[z")->Name, "Upper");
    EXPECT_STREQ(Ledger().Find_Account("`{Z")->Name, "Lower");
    EXPECT_EQ(Ledger().Find_Account("`{"), nullptr);
    EXPECT_STREQ(Ledger().Find_Account("\xC4\xE4")->Name, "Bytes");
    EXPECT_EQ(Ledger().Find_Account("\xE4\xE4"), nullptr);
}

// Many accounts with colliding and duplicated keys: every lookup agrees with
// a walk of the list, through growth, purges and a load.
TEST_F(LedgerFixture, IndexAgreesWithAWalkOfTheList) {
    std::mt19937 random(7);
    auto key_of = [&](unsigned n) {
        std::string key = "k" + std::to_string(n % 3000);
        for (char& c : key) {
            if (random() % 2) c = static_cast<char>(toupper(c));
        }
        return key;
    };
    auto check = [&](const char* when) {
        for (unsigned n = 0; n < 3100; n += 7) {
            const std::string key = key_of(n);
            BankAccountClass* expected = nullptr;
            for (int i = 0; i < Ledger().Get_Account_Count() && expected == nullptr; ++i) {
                if (Same_Ignoring_Case(Ledger().Get_Account(i)->Key, key.c_str())) {
                    expected = Ledger().Get_Account(i);
                }
            }
            ASSERT_EQ(Ledger().Find_Account(key.c_str()), expected) << when << " " << key;
        }
    };
    for (unsigned n = 0; n < 5000; ++n) {
        const std::string line =
            "N" + std::to_string(n) + "\t" + key_of(random()) + "\t" + std::to_string(n % 4);
        ASSERT_NE(Ledger().Add_Account_Line(line.c_str()), nullptr);
    }
    check("after adding");
    Ledger().Purge_Empty();
    check("after a purge");
    Close_Ledger();
    check("after a load");
}

// A purge whose index cannot be rebuilt falls back to walking the list.
TEST_F(LedgerFixture, PurgeWithoutIndexMemoryStillFindsAccounts) {
    Ledger().Add_Account_Line("Gone\tA\t0");
    Ledger().Add_Account_Line("Kept\tB\t5");
    Ledger().Add_Account_Line("Later\ta\t6");
    Host().Fail_Allocation(1);
    Ledger().Purge_Empty();
    Host().Fail_Allocation(0);
    EXPECT_STREQ(Ledger().Find_Account("a")->Name, "Later");
    EXPECT_STREQ(Ledger().Find_Account("b")->Name, "Kept");
    Ledger().Add_Account_Line("New\tc\t1");
    EXPECT_STREQ(Ledger().Find_Account("C")->Name, "New");
}

// Every allocation an account needs is made to fail in turn (the line's copy,
// the list's growth, a new block of account storage): each leaves the list
// as it was, until one attempt finds all it needs.
TEST_F(LedgerFixture, AnAccountWithoutMemoryLeavesTheListAsItWas) {
    for (int i = 0; i < 1024; ++i) {  // the first block of account storage is full
        const std::string line = "N" + std::to_string(i) + "\tK" + std::to_string(i) + "\t5";
        ASSERT_NE(Ledger().Add_Account_Line(line.c_str()), nullptr);
    }
    int failures = 0;
    for (int nth = 1; nth < 10; ++nth) {
        Host().Fail_Allocation(nth);
        BankAccountClass* added = Ledger().Add_Account_Line("Bob\tB\t6");
        Host().Fail_Allocation(0);
        if (added != nullptr) break;
        ++failures;
        EXPECT_EQ(Ledger().Get_Account_Count(), 1024);
        EXPECT_EQ(Ledger().Find_Account("B"), nullptr);
    }
    EXPECT_GE(failures, 2);
    EXPECT_EQ(Ledger().Get_Account_Count(), 1025);
    EXPECT_STREQ(Ledger().Find_Account("b")->Name, "Bob");
    EXPECT_STREQ(Ledger().Find_Account("k0")->Name, "N0");
}

// Keys on either side of the longest one an account holds in place, and far
// past it: each is found ignoring case, apart from keys that share all but
// its last character or that are one character longer, and comes back from
// the data file byte for byte.
TEST_F(LedgerFixture, KeysOfEveryLengthAreFoundAndSavedWhole) {
    const int inline_most = AccountKeyClass::MOST_INLINE;
    std::vector<std::string> keys;
    for (int length : {1, inline_most - 1, inline_most, inline_most + 1, 300}) {
        std::string key;
        for (int i = 0; i < length; ++i) key += "aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789"[i % 36];
        keys.push_back(key);
        keys.push_back(key + "#");
        std::string last_differs = key;
        last_differs.back() = '!';
        keys.push_back(last_differs);
    }
    auto flipped = [](std::string key) {
        for (char& c : key) c = static_cast<char>(isupper(c) ? tolower(c) : toupper(c));
        return key;
    };
    auto check = [&](const char* when) {
        ASSERT_EQ(Ledger().Get_Account_Count(), static_cast<int>(keys.size())) << when;
        for (size_t i = 0; i < keys.size(); ++i) {
            const BankAccountClass* account = Ledger().Find_Account(flipped(keys[i]).c_str());
            ASSERT_NE(account, nullptr) << when << " " << keys[i];
            EXPECT_EQ(std::string(account->Name), "N" + std::to_string(i))
                << when << " " << keys[i];
            EXPECT_EQ(std::string(account->Key), keys[i]) << when;
            EXPECT_EQ(account->Key.Get_Length(), static_cast<int>(keys[i].size())) << when;
        }
        EXPECT_EQ(Ledger().Find_Account((keys[0] + "##").c_str()), nullptr) << when;
        EXPECT_EQ(Ledger().Find_Account(keys.back().substr(0, 299).c_str()), nullptr) << when;
    };
    std::string file;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string line =
            "N" + std::to_string(i) + "\t" + keys[i] + "\t" + std::to_string(i + 1);
        ASSERT_NE(Ledger().Add_Account_Line(line.c_str()), nullptr) << keys[i];
        file += line + "\r\n";
    }
    check("after adding");
    Close_Ledger();
    EXPECT_EQ(Data(), file);
    check("after a load");
}

// A key too long to stay in its account whose copy cannot be had: the
// account is not added, the list is as it was, and nothing leaks.
TEST_F(LedgerFixture, ALongKeyWithoutMemoryLeavesTheListAsItWas) {
    ASSERT_NE(Ledger().Add_Account_Line("Ann\tA\t5"), nullptr);
    const std::string key(AccountKeyClass::MOST_INLINE + 1, 'k');
    int failures = 0;
    for (int nth = 1; nth < 10; ++nth) {
        Host().Fail_Allocation(nth);
        BankAccountClass* added = Ledger().Add_Account_Line(("Bob\t" + key + "\t6").c_str());
        Host().Fail_Allocation(0);
        if (added != nullptr) break;
        ++failures;
        EXPECT_EQ(Ledger().Get_Account_Count(), 1);
        EXPECT_EQ(Ledger().Find_Account(key.c_str()), nullptr);
    }
    EXPECT_GE(failures, 2);  // the line's copy, the key's copy
    ASSERT_EQ(Ledger().Get_Account_Count(), 2);
    EXPECT_STREQ(Ledger().Find_Account(key.c_str())->Name, "Bob");
    EXPECT_STREQ(Ledger().Find_Account("a")->Name, "Ann");
}

// Commits and replayed changes mark the account they changed at its place in
// the list, also after a purge moved it, and while a purge ran during the
// transaction that holds it.
TEST_F(LedgerFixture, ChangesAreMarkedWhereTheAccountStandsAfterAPurge) {
    AccountListClass& accounts = Ledger().Get_Accounts();
    for (const char* line : {"A\ta\t0", "B\tb\t0", "C\tc\t5", "D\td\t0", "E\te\t9"}) {
        ASSERT_NE(accounts.Add_Account_Line(line), nullptr);
    }
    auto changed = [&]() {
        std::vector<int> marked;
        for (int i = 0; i < accounts.Get_Account_Count(); ++i) {
            if (accounts.Is_Changed(i)) marked.push_back(i);
        }
        return marked;
    };
    bool found = false;
    int64_t balance = -1;
    // b is held while the purge runs: it stays although empty.
    ASSERT_EQ(accounts.Begin("B", &found, &balance), BANK_STORE_DONE);
    ASSERT_TRUE(found);
    accounts.Purge_Empty();
    EXPECT_THAT(Accounts(), ElementsAre("B|b|0", "C|c|5", "E|e|9"));
    ASSERT_TRUE(accounts.Write_Balance(3));
    ASSERT_EQ(accounts.Commit(), BANK_STORE_DONE);
    EXPECT_THAT(changed(), ElementsAre(0));

    accounts.Forget_Changes();
    ASSERT_EQ(accounts.Begin("E", &found, &balance), BANK_STORE_DONE);
    ASSERT_TRUE(found);
    EXPECT_EQ(balance, 9);
    ASSERT_TRUE(accounts.Write_Balance(10));
    ASSERT_EQ(accounts.Commit(), BANK_STORE_DONE);
    EXPECT_THAT(changed(), ElementsAre(2));

    ASSERT_TRUE(accounts.Apply_Change("c", "C", 6));
    ASSERT_EQ(accounts.Begin("f", &found, &balance), BANK_STORE_DONE);
    ASSERT_FALSE(found);
    ASSERT_TRUE(accounts.Open_Account("F", 4));
    ASSERT_EQ(accounts.Commit(), BANK_STORE_DONE);
    EXPECT_THAT(changed(), ElementsAre(1, 2, 3));
    EXPECT_THAT(Accounts(), ElementsAre("B|b|3", "C|c|6", "E|e|10", "F|f|4"));
}

// Every part of the bank that speaks (its settings, lock, data file and
// journal) hands its lines to the report the bank was made with, each line
// whole, and prints nothing itself: bank-admin, which shows the lines as its
// own errors, would otherwise lose them.
TEST_F(LedgerFixture, EveryLineOfTheBankGoesToItsReport) {
    std::vector<std::string> lines;
    const BankReportClass report(
        [](void* context, const char* line) {
            static_cast<std::vector<std::string>*>(context)->push_back(line);
        },
        &lines);
    testing_support::Write_File(dir_.File("mirt_bank.ini"),
                                "[MirtBankSystem]\r\nMirtBankHistory=maybe\r\n");
    Write_Data("Alice\tKEY1\t1e18\r\nnot an account\r\n");
    testing_support::Write_File(dir_.File("mirt_bank.journal"), "not a journal");
    BankSettingsClass settings;
    settings.Read_File((dir_.Path() + "/").c_str(), report);
    Set_Ledger(new BankListClass(settings, nullptr, report));
    // A second bank on the same directory is refused its lock.
    BankListClass* second = new BankListClass(settings, nullptr, report);
    EXPECT_FALSE(second->Is_Available());
    delete second;

    EXPECT_THAT(Host().Console_Text(), IsEmpty());
    std::string all;
    for (const std::string& line : lines) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        all += line;
    }
    EXPECT_THAT(all, HasSubstr("MirtBankHistory = \"maybe\""));
    EXPECT_THAT(all, HasSubstr("reads otherwise than earlier versions"));
    EXPECT_THAT(all, HasSubstr("could not be loaded (line 2)"));
    EXPECT_THAT(all, HasSubstr("the journal"));
    EXPECT_THAT(all, HasSubstr("tries again at the next level load"));
}

}  // namespace
