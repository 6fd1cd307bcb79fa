/*
 * Plays a credit bank entirely in memory: Say splits a command line, moves credits between a
 * player and an account, and collects the reply pages. The data file is a string inside the
 * object, and a stamp stands for its last change: Load parses it only when that stamp differs from
 * the ledger's, and Save rewrites it and adopts the new stamp. A limit travels from
 * settings_value_ to host_value_ to limit_, each step taken by an event or a restart, so a changed
 * setting has no effect at once. Say needs an id that Join has entered, since players_.at throws
 * otherwise.
 */
#include "tests/bank_model.h"

#include <stdio.h>
#include <stdlib.h>

#include <cmath>

namespace bank_model {

namespace {

const float DEFAULT_LIMIT = 3000.0f;

const char USAGE[] = "use !bank dp|wd [CREDITS] to depose or withdraw credits from bank";

// Credits as every message and balance text shows them: whole, "%.0f".
std::string Whole_Text(float credits) {
    char text[64];
    snprintf(text, sizeof text, "%.0f", static_cast<double>(credits));
    return text;
}

// ASCII letters only and independent of the locale, so bytes above 0x7f in a key must match
// exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Same_Ignoring_Case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool Is_Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string Trimmed(const std::string& text) {
    size_t start = 0;
    size_t end = text.size();
    while (end > 0 && Is_Space(text[end - 1])) --end;
    while (start < end && Is_Space(text[start])) ++start;
    return text.substr(start, end - start);
}

// The pieces of text between runs of separator; never an empty piece.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == separator) {
            // Runs of separators collapse: "a\t\tb" gives two pieces, so an empty field in an
            // account line shifts the later ones to the left.
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// Only whole credits move; a fraction asked for stays with its owner.
float Whole(float amount) { return std::trunc(amount) + 0.0f; }

// A balance that a save drops: it truncates to 0 as a 32-bit integer.
bool Is_Empty_Balance(const std::string& text) {
    const float value = Balance_Value(text);
    // "0.99" and "-0.5" count as empty, "1" and "-1" do not; text without a number reads as 0 and
    // is empty too.
    return value > -1.0f && value < 1.0f;
}

// Checks characters, not the form: "1-2" passes and atof later reads it as 1, while "-" becomes 0.
// Letters fail, which keeps "inf", "nan" and "1e9" from being amounts.
bool Is_Amount_Text(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    }
    return true;
}

// What the host's settings object gives for the limit key.
float Settings_Float(const std::optional<std::string>& value) {
    if (!value || value->empty()) return DEFAULT_LIMIT;
    char* end = nullptr;
    const float number = strtof(value->c_str(), &end);
    // The whole text must be a number, so "3000x" gives the default. "inf" and "nan" do parse
    // here; Refresh_Limit is what turns them away.
    if (end == value->c_str() || *end != '\0') return DEFAULT_LIMIT;
    return number;
}

// The name an account is opened under: characters that would break the
// account line become blanks, and a blank name gives way to the key.
std::string Account_Name(const std::string& name, const std::string& key) {
    std::string clean = name;
    // Stays true for an empty name as well, so that the account line never starts with a missing
    // field.
    bool blank = true;
    for (char& c : clean) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        if (!Is_Space(c)) blank = false;
    }
    return blank ? key : clean;
}

}  // namespace

std::optional<std::string> Key_Of(const Player& player) {
    if (!player.serial || player.serial->empty()) return std::nullopt;
    // A tab or line break in the key would split the account's line when the data file is parsed
    // again.
    if (player.serial->find_first_of("\t\r\n") != std::string::npos) return std::nullopt;
    // White space alone would not survive a blank name's account line.
    if (Trimmed(*player.serial).empty()) return std::nullopt;
    return player.serial;
}

float Balance_Value(const std::string& text) {
    // Reads the leading number and ignores the rest: "12abc" is 12 and "abc" is 0. NaN becomes 0
    // because it would fail every comparison with the limit or an amount.
    const float value = strtof(text.c_str(), nullptr);
    return std::isnan(value) ? 0.0f : value;
}

std::vector<Account> Parse_Data_File(const std::string& bytes) {
    std::vector<Account> accounts;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // A last line without a line feed still counts.
        if (end == std::string::npos) end = bytes.size();
        const std::vector<std::string> fields =
            Split(Trimmed(bytes.substr(start, end - start)), '\t');
        if (fields.size() >= 2) {
            // A missing balance stays an empty string, which Balance_Value reads as 0. Fields
            // after the third are ignored, and repeated keys are all kept.
            accounts.push_back(Account{fields[0], fields[1], fields.size() > 2 ? fields[2] : ""});
        }
        start = end + 1;
    }
    return accounts;
}

std::string Data_File_For(const std::vector<Account>& accounts) {
    std::string bytes;
    for (const Account& account : accounts) {
        bytes += account.name + "\t" + account.key + "\t" + account.balance + "\r\n";
    }
    return bytes;
}

// host_value_ copies the member, not the parameter, which has been moved from; members initialize
// in declaration order, so settings_value_ must be declared first. The differing stamps make Load
// read a file that is present, while limit_ keeps its default until an event refreshes it.
BankModel::BankModel(std::optional<std::string> data_file, std::optional<std::string> limit_value)
    : limit_(DEFAULT_LIMIT),
      settings_value_(std::move(limit_value)),
      host_value_(settings_value_),
      data_file_(std::move(data_file)),
      file_stamp_(1),
      ledger_stamp_(0),
      stamps_(1) {
    Load();
}

void BankModel::Join(int id, const Player& player) { players_[id] = player; }

void BankModel::Leave(int id) { players_.erase(id); }

const Account* BankModel::Find(const std::string& key) const {
    for (const Account& account : accounts_) {
        // With repeated keys the first account wins, and later ones are never reached through
        // here.
        if (Same_Ignoring_Case(account.key, key)) return &account;
    }
    return nullptr;
}

// The pointer goes into accounts_, so adding an account or loading can leave it dangling.
Account* BankModel::Find(const std::string& key) {
    return const_cast<Account*>(static_cast<const BankModel*>(this)->Find(key));
}

void BankModel::Show_Usage(Reply& reply) const {
    reply.pages.push_back(USAGE);
    reply.pages.push_back("The current limit is: " + Whole_Text(limit_) + " credits.");
}

void BankModel::Show_Info(const Player& player, Reply& reply) const {
    Show_Usage(reply);
    const std::optional<std::string> key = Key_Of(player);
    const Account* account = key ? Find(*key) : nullptr;
    if (account) {
        reply.pages.push_back(
            "Your account balance is: " + Whole_Text(Balance_Value(account->balance)) + " credits");
    }
}

float BankModel::Get_Balance(const Player& player) const {
    const std::optional<std::string> key = Key_Of(player);
    const Account* account = key ? Find(*key) : nullptr;
    return account ? Balance_Value(account->balance) : 0.0f;
}

void BankModel::Deposit(Player& player, float amount, Reply& reply) {
    const float money = player.credits;
    if (amount > money) {
        reply.pages.push_back("You don't have enough credits!");
        return;
    }
    // Negated so that NaN, which fails every comparison, is refused along with negative amounts.
    if (!(amount >= 0.0f)) {
        reply.pages.push_back("Nice try ;)");
        return;
    }
    const std::optional<std::string> key = Key_Of(player);
    if (!key) {
        reply.pages.push_back("The bank cannot identify you; no transaction was made.");
        return;
    }
    Account* account = Find(*key);
    float deposit = 0.0f;
    if (account) {
        const float balance = Balance_Value(account->balance);
        float room = 0.0f;
        if (balance > limit_) {
            reply.pages.push_back("Your balance of " + Whole_Text(balance) +
                                  " credits is over the currently limit of " + Whole_Text(limit_) +
                                  " credits. ");
        } else {
            // With a limit of 3000 and a balance of 2900, a deposit of 250 is capped at 100. A
            // negative balance widens the room: -50 leaves 3050.
            room = limit_ - balance;
        }
        if (room < 0.0f) room = 0.0f;
        const bool capped = amount > room;
        deposit = Whole(capped ? room : amount);
        reply.pages.push_back((capped ? "Your maximum deposit of " : "Your deposit of ") +
                              Whole_Text(deposit) + " credits will be made");
        account->balance = Whole_Text(balance + deposit);
    } else {
        const float room = limit_ > 0.0f ? limit_ : 0.0f;
        const bool capped = amount > room;
        deposit = Whole(capped ? room : amount);
        reply.pages.push_back((capped ? "Your maximum deposit of " : "Your deposit of ") +
                              Whole_Text(deposit) + " credits will be made");
        // Even a deposit of 0 opens an account, which the next Save drops again.
        accounts_.push_back(Account{Account_Name(player.name, *key), *key, Whole_Text(deposit)});
        // Taken after push_back, which may move the accounts and would invalidate an earlier
        // pointer.
        account = &accounts_.back();
    }
    // Only what was accepted leaves the player: depositing all of 10.75 with room to spare banks
    // 10 and leaves 0.75.
    player.credits = money - deposit;
    reply.pages.push_back(
        "Your new account balance is: " + Whole_Text(Balance_Value(account->balance)) + " credits");
}

void BankModel::Withdraw(Player& player, float amount, Reply& reply) {
    const float money = player.credits;
    if (!(amount >= 0.0f)) {
        reply.pages.push_back("Nice try ;)");
        return;
    }
    const std::optional<std::string> key = Key_Of(player);
    if (!key) {
        reply.pages.push_back("The bank cannot identify you; no transaction was made.");
        return;
    }
    Account* account = Find(*key);
    if (!account) {
        reply.pages.push_back(
            "You don't have an account yet. For more information type: !bank info");
        return;
    }
    const float balance = Balance_Value(account->balance);
    if (amount <= balance) {
        const float withdrawal = Whole(amount);
        reply.pages.push_back("Your withdrawal of " + Whole_Text(withdrawal) +
                              " credits will be made");
        // Asking 12.9 from a balance of 100 pays 12 and leaves "88".
        account->balance = Whole_Text(balance - withdrawal);
        player.credits = money + withdrawal;
    } else if (balance >= 0.0f && balance < 1.0f) {
        // Reached when more is asked than a balance under 1 holds, such as 5 from 0.4; nothing
        // moves and no new balance is shown.
        reply.pages.push_back("Your balance is 0 credits");
        return;
    } else {
        // The whole balance as it stands, a negative one included.
        reply.pages.push_back("Your maximum withdrawal of " + Whole_Text(balance) +
                              " credits will be made");
        account->balance = "0";
        // Not truncated: asking 100 from 50.25 pays 50.25 though the page says 50. A balance of
        // -20 costs the player 20 and settles the account at 0.
        player.credits = money + balance;
    }
    reply.pages.push_back(
        "Your new account balance is: " + Whole_Text(Balance_Value(account->balance)) + " credits");
}

Reply BankModel::Say(int id, const std::string& line) {
    Reply reply;
    // A reference, so credits moved below change the stored player.
    Player& player = players_.at(id);
    const std::vector<std::string> words = Split(line, ' ');
    // The first word is the command itself and is not checked; with nothing after it, only the
    // usage is shown and the result is true.
    if (words.size() <= 1) {
        Show_Usage(reply);
        reply.result = true;
        return reply;
    }
    const std::string& first = words[1];
    const bool second_present = words.size() > 2;
    const std::string second = second_present ? words[2] : "";
    const bool has_amount = second_present && Is_Amount_Text(second);
    const float amount = has_amount ? static_cast<float>(atof(second.c_str())) : 0.0f;
    // "dp" and "dp ALL" both mean everything, while "dp lots" is neither an amount nor all, so it
    // moves nothing and just shows the usage.
    const bool means_all = !second_present || Same_Ignoring_Case(second, "all");

    if (Same_Ignoring_Case(first, "dp") || Same_Ignoring_Case(first, "depose")) {
        if (has_amount) {
            Deposit(player, amount, reply);
        } else if (means_all) {
            Deposit(player, player.credits, reply);
        }
    } else if (Same_Ignoring_Case(first, "wd") || Same_Ignoring_Case(first, "withdraw")) {
        if (has_amount) {
            Withdraw(player, amount, reply);
        } else if (means_all) {
            Withdraw(player, Get_Balance(player), reply);
        }
    }
    if (Same_Ignoring_Case(first, "info")) {
        Show_Info(player, reply);
    } else {
        Show_Usage(reply);
    }
    reply.result = false;
    return reply;
}

void BankModel::Write_Settings(std::optional<std::string> limit_value) {
    settings_value_ = std::move(limit_value);
}

void BankModel::Refresh_Limit() {
    // A limit that is not a finite number leaves the one before.
    const float limit = Settings_Float(host_value_);
    if (std::isfinite(limit)) limit_ = limit;
}

void BankModel::Raise_Event(int type) {
    switch (type) {
        case 0:
            host_value_ = settings_value_;  // the host reads its settings files again
            Refresh_Limit();
            break;
        case 12:
            Load();
            // Uses the host's copy, so a value from Write_Settings is not seen here until event 0
            // or a restart has copied it.
            Refresh_Limit();
            break;
        case 16:
            Save();
            break;
        default:
            break;
    }
}

void BankModel::Restart() {
    // Unloading saves twice (the plug-in object, then the ledger itself).
    Save();
    // Leaves the same accounts and bytes as the first, but saves_ and the stamp advance once more.
    Save();
    // Loading: a new ledger with the default limit and no stamp; the host
    // reads the settings file anew when it is added.
    accounts_.clear();
    limit_ = DEFAULT_LIMIT;
    // File stamps start at 1 and only grow, so 0 matches none and the Load below always parses the
    // file just saved.
    ledger_stamp_ = 0;
    host_value_ = settings_value_;
    Load();
}

void BankModel::Write_Data_File(const std::string& bytes, bool same_stamp) {
    data_file_ = bytes;
    // With same_stamp the bytes change unnoticed: a ledger that already holds this stamp keeps its
    // old accounts on the next Load.
    if (!same_stamp) file_stamp_ = ++stamps_;
}

void BankModel::Delete_Data_File() {
    data_file_.reset();
    file_stamp_ = ++stamps_;
}

void BankModel::Load() {
    // A deleted file does not empty the ledger; the accounts in memory stay, and the next Save
    // writes them out again.
    if (!data_file_ || file_stamp_ == ledger_stamp_) return;
    accounts_ = Parse_Data_File(*data_file_);
    ledger_stamp_ = file_stamp_;
}

void BankModel::Save() {
    std::vector<Account> kept;
    for (const Account& account : accounts_) {
        if (!Is_Empty_Balance(account.balance)) kept.push_back(account);
    }
    // Dropped accounts leave memory as well as the file, so their owners have no account until
    // they deposit again.
    accounts_ = kept;
    saved_ = kept;
    ++saves_;
    data_file_ = Data_File_For(accounts_);
    file_stamp_ = ++stamps_;
    // Taking the stamp of its own write keeps the next Load from parsing what the ledger already
    // holds.
    ledger_stamp_ = file_stamp_;
}

}  // namespace bank_model
