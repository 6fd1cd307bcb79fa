// What the teller does with each answer a store can give at commit: a
// conflict once and then done, conflicts until it gives up, failed, and
// unknown. Each checks the pages and the player's credits, also at the
// moment of the commit (a deposit's credits already taken, a withdrawal's
// not yet given).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/account_list.h"
#include "ledger/bank_teller.h"
#include "server/stand_in_host.h"

namespace {

using ::testing::ElementsAreArray;

// The account list with its commits answered from a script: each commit
// takes the next answer (the last one repeats); done commits for real, any
// other answer abandons.
class ScriptedStoreClass : public BankStoreClass {
public:
    // The script needs at least one answer, because Commit picks its entry with answers_.size() -
    // 1. The player is only borrowed and is read at every commit.
    ScriptedStoreClass(std::vector<BankStoreResult> answers, cPlayer* player)
        : answers_(std::move(answers)), player_(player) {}

    bool Is_Available() override { return list_.Is_Available(); }
    BankStoreResult Begin(const char* key, bool* found, int64_t* balance) override {
        ++begins_;
        return list_.Begin(key, found, balance);
    }
    bool Write_Balance(int64_t balance) override { return list_.Write_Balance(balance); }
    bool Open_Account(const char* name, int64_t balance) override {
        return list_.Open_Account(name, balance);
    }
    // The player's credits are noted before the answer is picked, so each attempt leaves one
    // entry, whatever its outcome.
    BankStoreResult Commit() override {
        credits_at_commit_.push_back(player_->Get_Money());
        // The count goes up after it has served as the index, and std::min holds it at the last
        // entry: with {AGAIN, DONE} the commits take entries 0, 1, 1 and so on, with {AGAIN} each
        // takes entry 0.
        const BankStoreResult answer = answers_[std::min(commits_++, answers_.size() - 1)];
        if (answer == BANK_STORE_DONE) return list_.Commit();
        // Ends the list's transaction unrecorded, so the balance stays as it was and the teller
        // can begin again. An unknown answer is thus played as one that was in fact not recorded.
        list_.Abandon();
        return answer;
    }
    void Abandon() override { list_.Abandon(); }

    AccountListClass list_;
    std::vector<BankStoreResult> answers_;
    cPlayer* player_;
    // A size_t because std::min needs both arguments of one type, the other being answers_.size()
    // - 1.
    size_t commits_ = 0;
    int begins_ = 0;
    std::vector<float> credits_at_commit_;
};

// One row of the table. Each row starts from 100 credits in hand and 50 in the account, then
// deposits 30 or withdraws 20.
struct AnswerCase {
    const char* what;
    bool deposit;
    std::vector<BankStoreResult> answers;
    std::vector<std::string> pages;
    float credits_after;
    // Attempts expected, retries included: 3 when every answer is a conflict, but 1 for failed or
    // unknown, which are not tried again.
    int commits;
    float credits_at_commit;    // the player's credits while each commit runs
    const char* balance_after;  // the account's balance text afterwards
};

// GoogleTest prints a failing parameter through this operator, which it finds because it shares a
// namespace with AnswerCase.
std::ostream& operator<<(std::ostream& out, const AnswerCase& c) { return out << c.what; }

class TellerAnswersTest : public ::testing::TestWithParam<AnswerCase> {};

const char NOT_RECORDED_PAGE[] =
    "The bank cannot record this transaction now; no credits were moved.";

TEST_P(TellerAnswersTest, PagesAndMovesOnlyWhatWasRecorded) {
    const AnswerCase& c = GetParam();
    standin::Host& host = standin::Host::Get();
    // The host is shared between tests, so players and pages of an earlier one must go before this
    // one's pages are compared.
    host.Reset();
    ASSERT_TRUE(host.Add_Player(1, std::string("SERIAL"), 100.0f, "Alice"));
    cPlayer* player = host.Find_Player(1)->object.get();
    ScriptedStoreClass store(c.answers, player);
    // The second field is the player's serial, the key his account is found by; under another key
    // the withdrawal would have no account to draw on.
    ASSERT_NE(store.list_.Add_Account_Line("Alice\tSERIAL\t50"), nullptr);
    BankTellerClass teller(store, 3000.0f);
    if (c.deposit) {
        teller.Deposit(player, 30);
    } else {
        teller.Withdraw(player, 20);
    }
    EXPECT_THAT(host.Pages(1), ElementsAreArray(c.pages));
    EXPECT_EQ(player->Get_Money(), c.credits_after);
    EXPECT_EQ(static_cast<int>(store.commits_), c.commits);
    // One begin for each commit shows that a retry starts a new transaction, and so reads the
    // balance again, instead of repeating the commit alone.
    EXPECT_EQ(store.begins_, c.commits);
    // Checks every attempt, not just the last: in a deposit with three conflicts the player must
    // stand at 70 all three times and be back at 100 only afterwards.
    for (float credits : store.credits_at_commit_) EXPECT_EQ(credits, c.credits_at_commit);
    char text[CREDITS_TEXT_SIZE];
    EXPECT_STREQ(store.list_.Get_Account(0)->Get_Balance_Text(text), c.balance_after);
    // Whatever the answer, the account is free for the next command.
    bool found = false;
    int64_t balance = 0;
    EXPECT_EQ(store.list_.Begin("SERIAL", &found, &balance), BANK_STORE_DONE);
    store.list_.Abandon();
}

const BankStoreResult DONE = BANK_STORE_DONE;
const BankStoreResult AGAIN = BANK_STORE_TRY_AGAIN;

// Done moves both sides: a deposit leaves 100 - 30 = 70 credits and 50 + 30 = 80 in the account, a
// withdrawal 120 and 30. Failed or three conflicts end at 100 and 50 again. Unknown leaves the
// credits as they stood at the commit: a deposit's 30 stay taken although the account shows 50,
// and a withdrawal's 20 are not given, until a settlement decides.
INSTANTIATE_TEST_SUITE_P(
    Answers, TellerAnswersTest,
    ::testing::Values(
        AnswerCase{
            "deposit, a conflict once, then done",
            true,
            {AGAIN, DONE},
            {"Your deposit of 30 credits will be made", "Your new account balance is: 80 credits"},
            70,
            2,
            70,
            "80"},
        AnswerCase{
            "deposit, conflicts every time", true, {AGAIN}, {NOT_RECORDED_PAGE}, 100, 3, 70, "50"},
        AnswerCase{
            "deposit, failed", true, {BANK_STORE_FAILED}, {NOT_RECORDED_PAGE}, 100, 1, 70, "50"},
        AnswerCase{"deposit, unknown",
                   true,
                   {BANK_STORE_UNKNOWN},
                   {"The bank cannot tell yet whether your deposit of 30 credits was recorded; it "
                    "will be settled at your next !bank command."},
                   70,
                   1,
                   70,
                   "50"},
        AnswerCase{"withdrawal, a conflict once, then done",
                   false,
                   {AGAIN, DONE},
                   {"Your withdrawal of 20 credits will be made",
                    "Your new account balance is: 30 credits"},
                   120,
                   2,
                   100,
                   "30"},
        AnswerCase{"withdrawal, conflicts every time",
                   false,
                   {AGAIN},
                   {NOT_RECORDED_PAGE},
                   100,
                   3,
                   100,
                   "50"},
        AnswerCase{"withdrawal, failed",
                   false,
                   {BANK_STORE_FAILED},
                   {NOT_RECORDED_PAGE},
                   100,
                   1,
                   100,
                   "50"},
        AnswerCase{"withdrawal, unknown",
                   false,
                   {BANK_STORE_UNKNOWN},
                   {"The bank cannot tell yet whether your withdrawal of 20 credits was recorded; "
                    "it will be settled at your next !bank command."},
                   100,
                   1,
                   100,
                   "50"}));

// A store that cannot serve commands: nothing begins, nothing moves.
TEST(TellerAnswersTest, AStoreNotAvailableBeginsNothing) {
    standin::Host& host = standin::Host::Get();
    host.Reset();
    ASSERT_TRUE(host.Add_Player(1, std::string("SERIAL"), 100.0f, "Alice"));
    cPlayer* player = host.Find_Player(1)->object.get();
    ScriptedStoreClass store({DONE}, player);
    // The teller learns this through the store's Is_Available, which asks the list. The script
    // would answer done, so unchanged credits mean that the teller stopped early.
    store.list_.Set_Available(false);
    BankTellerClass teller(store, 3000.0f);
    teller.Deposit(player, 30);
    teller.Withdraw(player, 30);
    EXPECT_THAT(host.Pages(1), ElementsAreArray({"The bank is not available right now.",
                                                 "The bank is not available right now."}));
    EXPECT_EQ(store.begins_, 0);
    EXPECT_EQ(player->Get_Money(), 100.0f);
}

}  // namespace

namespace {

// A store whose pending settlements are given by the test; each is handed
// out once, for its own key only.
class SettlingStoreClass : public ScriptedStoreClass {
public:
    SettlingStoreClass(cPlayer* player) : ScriptedStoreClass({BANK_STORE_DONE}, player) {}
    // The entry is copied out before the erase, which invalidates the iterator; returning at once
    // keeps the loop from using it again. With several entries for one key, each call takes the
    // first one left.
    bool Settle_Next(const char* key, BankSettlementClass* settled) override {
        // Counted even when nothing is found, so zero means the teller never asked.
        ++asked_;
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->first != key) continue;
            *settled = it->second;
            pending_.erase(it);
            return true;
        }
        return false;
    }
    std::vector<std::pair<std::string, BankSettlementClass>> pending_;
    int asked_ = 0;
};

struct SettlementCase {
    const char* what;
    // In order: deposit or withdrawal, recorded or not, and the amount, as the rows of the table
    // fill it.
    BankSettlementClass settled;
    const char* page;
    float credits_after;  // from 100
};

std::ostream& operator<<(std::ostream& out, const SettlementCase& c) { return out << c.what; }

class TellerSettlementTest : public ::testing::TestWithParam<SettlementCase> {};

TEST_P(TellerSettlementTest, MovesWhatTheOutcomeCallsForAndPagesIt) {
    const SettlementCase& c = GetParam();
    standin::Host& host = standin::Host::Get();
    host.Reset();
    ASSERT_TRUE(host.Add_Player(1, std::string("SERIAL"), 100.0f, "Alice"));
    ASSERT_TRUE(host.Add_Player(2, std::string("OTHER"), 100.0f, "Bob"));
    cPlayer* player = host.Find_Player(1)->object.get();
    SettlingStoreClass store(player);
    store.pending_.push_back({"SERIAL", c.settled});
    BankTellerClass teller(store, 3000.0f);

    // Another player's command settles nothing of this one's.
    teller.Settle_Pending(host.Find_Player(2)->object.get());
    EXPECT_TRUE(host.Pages(2).empty());
    EXPECT_EQ(1u, store.pending_.size());

    teller.Settle_Pending(player);
    EXPECT_THAT(host.Pages(1), ElementsAreArray({std::string(c.page)}));
    EXPECT_EQ(player->Get_Money(), c.credits_after);
    // Settled once: the next command moves nothing more.
    teller.Settle_Pending(player);
    EXPECT_EQ(1u, host.Pages(1).size());
    EXPECT_EQ(player->Get_Money(), c.credits_after);
}

// Credits move in just two rows. An unrecorded deposit gives back the 30 taken before its commit,
// 100 + 30 = 130, and a recorded withdrawal hands over the 20 held back until now, 100 + 20 = 120.
// In the other two the credits are already where they belong, so only the page is sent.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, TellerSettlementTest,
    ::testing::Values(
        SettlementCase{
            "recorded deposit", {true, true, 30}, "Your deposit of 30 credits was recorded.", 100},
        SettlementCase{"deposit not recorded",
                       {true, false, 30},
                       "Your deposit of 30 credits was not recorded; the credits were given back.",
                       130},
        SettlementCase{"recorded withdrawal",
                       {false, true, 20},
                       "Your withdrawal of 20 credits was recorded; the credits were given to you.",
                       120},
        SettlementCase{"withdrawal not recorded",
                       {false, false, 20},
                       "Your withdrawal of 20 credits was not recorded; your balance is unchanged.",
                       100}));

TEST(TellerSettlementTest, AStoreNotAvailableSettlesNothing) {
    standin::Host& host = standin::Host::Get();
    host.Reset();
    ASSERT_TRUE(host.Add_Player(1, std::string("SERIAL"), 100.0f, "Alice"));
    cPlayer* player = host.Find_Player(1)->object.get();
    SettlingStoreClass store(player);
    store.list_.Set_Available(false);
    // An unrecorded deposit is chosen because settling it would raise the credits to 130; a
    // recorded one would leave them at 100 and prove nothing.
    store.pending_.push_back({"SERIAL", {true, false, 30}});
    BankTellerClass(store, 3000.0f).Settle_Pending(player);
    EXPECT_EQ(0, store.asked_);
    EXPECT_EQ(player->Get_Money(), 100.0f);
}

}  // namespace
