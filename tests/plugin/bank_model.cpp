#include "tests/plugin/bank_model.h"

#include <stdio.h>
#include <stdlib.h>

#include <climits>
#include <cmath>

namespace bank_model {

namespace {

const float DEFAULT_LIMIT = 3000.0f;

const char USAGE[] = "use !bank dp|wd [CREDITS] to depose or withdraw credits from bank";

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
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// Whole credits as every message and balance text shows them.
std::string Whole_Text(long long credits) { return std::to_string(credits); }

// Only whole credits move; a fraction asked for stays with its owner. Sizes
// past what a 64-bit balance holds are cut to it.
long long Whole(double amount) {
    if (!(amount > 0)) return 0;
    if (amount >= 9223372036854775807.0) return LLONG_MAX;
    return static_cast<long long>(amount);
}

// The limit as the rules apply it: whole, 0 at least.
long long Limit_Of(float limit) { return Whole(limit); }

// Whether credits + move is exactly a float. Exact in doubles while both
// stay below 2^53, which the model's credits and balances do.
bool Is_Exact(float credits, long long move) {
    const double total = static_cast<double>(credits) + static_cast<double>(move);
    return static_cast<double>(static_cast<float>(total)) == total;
}

// The largest x from 0 to most for which the player's credits after moving
// x (to the player, or from the player) are exactly a float.
long long Exact_Amount(float credits, long long most, bool to_player) {
    if (!std::isfinite(credits)) return 0;
    long long x = most;
    while (x > 0 && !Is_Exact(credits, to_player ? x : -x)) --x;
    return x;
}

// A balance that a save drops: it truncates to 0 as a 32-bit integer.
bool Is_Empty_Balance(const std::string& text) {
    const float value = Balance_Value(text);
    return value > -1.0f && value < 1.0f;
}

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
    if (end == value->c_str() || *end != '\0') return DEFAULT_LIMIT;
    return number;
}

// The name an account is opened under: characters that would break the
// account line become blanks, and a blank name gives way to the key.
std::string Account_Name(const std::string& name, const std::string& key) {
    std::string clean = name;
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
    if (player.serial->find_first_of("\t\r\n") != std::string::npos) return std::nullopt;
    // White space alone would not survive a blank name's account line.
    if (Trimmed(*player.serial).empty()) return std::nullopt;
    return player.serial;
}

float Balance_Value(const std::string& text) {
    const float value = strtof(text.c_str(), nullptr);
    return std::isnan(value) ? 0.0f : value;
}

long long Whole_Balance(const std::string& text) {
    // A sign and digits alone: read exactly.
    size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (digits < text.size() && text.find_first_not_of("0123456789", digits) == std::string::npos) {
        return std::stoll(text);
    }
    return static_cast<long long>(std::trunc(Balance_Value(text)));
}

bool Balance_Loads(const std::string& text) {
    char* end = nullptr;
    const float value = strtof(text.c_str(), &end);
    if (end == text.c_str()) return false;
    for (; *end != '\0'; ++end) {
        if (!Is_Space(*end)) return false;
    }
    if (!std::isfinite(value)) return false;
    const size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (digits < text.size() && text.find_first_not_of("0123456789", digits) == std::string::npos) {
        // A sign and digits: read exactly, so they must fit 63 bits.
        const std::string magnitude = text.substr(digits);
        const size_t first = magnitude.find_first_not_of('0');
        const std::string significant = first == std::string::npos ? "0" : magnitude.substr(first);
        return significant.size() < 19 ||
               (significant.size() == 19 && significant <= "9223372036854775807");
    }
    return value > -9223372036854775808.0f && value < 9223372036854775808.0f;
}

std::vector<Account> Parse_Data_File(const std::string& bytes, std::string* rejected,
                                     Rejection* counted) {
    std::vector<Account> accounts;
    int number = 0;
    // A UTF-8 byte order mark is no part of the first line.
    size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const bool has_end = end != std::string::npos;
        if (!has_end) end = bytes.size();
        const std::string raw = bytes.substr(start, end - start);
        ++number;
        const std::string text = Trimmed(raw);
        const std::vector<std::string> fields = Split(text, '\t');
        const bool loads = raw.find('\0') == std::string::npos && fields.size() >= 2 &&
                           (fields.size() < 3 || Balance_Loads(fields[2]));
        if (loads) {
            accounts.push_back(Account{fields[0], fields[1], fields.size() > 2 ? fields[2] : ""});
        } else if (!text.empty() || raw.find('\0') != std::string::npos) {
            if (rejected != nullptr) *rejected += raw + (has_end ? "\n" : "\r\n");
            if (counted != nullptr) {
                if (counted->lines == 0) counted->first_line = number;
                ++counted->lines;
            }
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

BankModel::BankModel(std::optional<std::string> data_file, std::optional<std::string> limit_value,
                     bool shared)
    : shared_(shared),
      limit_(DEFAULT_LIMIT),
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
        if (Same_Ignoring_Case(account.key, key)) return &account;
    }
    return nullptr;
}

Account* BankModel::Find(const std::string& key) {
    return const_cast<Account*>(static_cast<const BankModel*>(this)->Find(key));
}

void BankModel::Show_Usage(Reply& reply) const {
    reply.pages.push_back(USAGE);
    reply.pages.push_back("The current limit is: " + Whole_Text(Limit_Of(limit_)) + " credits.");
}

void BankModel::Show_Info(const Player& player, Reply& reply) const {
    Show_Usage(reply);
    const std::optional<std::string> key = Key_Of(player);
    const Account* account = key ? Find(*key) : nullptr;
    if (account) {
        reply.pages.push_back(
            "Your account balance is: " + Whole_Text(Whole_Balance(account->balance)) + " credits");
    }
}

float BankModel::Get_Balance(const Player& player) const {
    const std::optional<std::string> key = Key_Of(player);
    const Account* account = key ? Find(*key) : nullptr;
    return account ? static_cast<float>(Whole_Balance(account->balance)) : 0.0f;
}

void BankModel::Deposit(Player& player, float amount, Reply& reply) {
    const float money = player.credits;
    if (amount > money) {
        reply.pages.push_back("You don't have enough credits!");
        return;
    }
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
    const long long limit = Limit_Of(limit_);
    long long room = limit;
    long long balance = 0;
    if (account) {
        balance = Whole_Balance(account->balance);
        if (balance > limit) {
            reply.pages.push_back("Your balance of " + Whole_Text(balance) +
                                  " credits is over the currently limit of " + Whole_Text(limit) +
                                  " credits. ");
            room = 0;
        } else {
            room = limit - balance;
        }
    }
    const bool capped = static_cast<double>(amount) > static_cast<double>(room);
    const long long deposit = Exact_Amount(money, capped ? room : Whole(amount), false);
    reply.pages.push_back((capped ? "Your maximum deposit of " : "Your deposit of ") +
                          Whole_Text(deposit) + " credits will be made");
    if (account) {
        account->balance = Whole_Text(balance + deposit);
        changed_[static_cast<size_t>(account - accounts_.data())] = true;
    } else {
        accounts_.push_back(Account{Account_Name(player.name, *key), *key, Whole_Text(deposit)});
        changed_.push_back(true);
    }
    journal_changes_ = true;
    player.credits = static_cast<float>(static_cast<double>(money) - deposit);
    reply.pages.push_back("Your new account balance is: " + Whole_Text(balance + deposit) +
                          " credits");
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
    const long long balance = Whole_Balance(account->balance);
    long long moved = 0;
    if (static_cast<double>(amount) <= static_cast<double>(balance)) {
        moved = Exact_Amount(money, Whole(amount), true);
        reply.pages.push_back("Your withdrawal of " + Whole_Text(moved) + " credits will be made");
    } else if (balance == 0) {
        reply.pages.push_back("Your balance is 0 credits");
        return;
    } else {
        // The whole balance as it stands; a negative one is paid back.
        moved = balance > 0 ? Exact_Amount(money, balance, true)
                            : -Exact_Amount(money, -balance, false);
        reply.pages.push_back("Your maximum withdrawal of " + Whole_Text(moved) +
                              " credits will be made");
    }
    account->balance = Whole_Text(balance - moved);
    changed_[static_cast<size_t>(account - accounts_.data())] = true;
    journal_changes_ = true;
    player.credits = static_cast<float>(static_cast<double>(money) + moved);
    reply.pages.push_back("Your new account balance is: " + Whole_Text(balance - moved) +
                          " credits");
}

Reply BankModel::Say(int id, const std::string& line) {
    Reply reply;
    Player& player = players_.at(id);
    const std::vector<std::string> words = Split(line, ' ');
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
            Refresh_Limit();
            break;
        case 16:
            if (shared_) {
                // Every account at 0 was left there by this server's last
                // move on it: the only server here.
                std::vector<Account> kept;
                std::vector<bool> kept_changed;
                for (size_t i = 0; i < accounts_.size(); ++i) {
                    if (Whole_Balance(accounts_[i].balance) == 0) continue;
                    kept.push_back(accounts_[i]);
                    kept_changed.push_back(i < changed_.size() && changed_[i]);
                }
                accounts_ = kept;
                changed_ = kept_changed;
            } else {
                Save();
            }
            break;
        default:
            break;
    }
}

void BankModel::Restart() {
    // Unloading saves twice (the plug-in object, then the ledger itself).
    Save();
    Save();
    // Loading: a new ledger with the default limit and no stamp; the host
    // reads the settings file anew when it is added. The database keeps
    // its accounts.
    if (!shared_) {
        accounts_.clear();
        changed_.clear();
    }
    limit_ = DEFAULT_LIMIT;
    ledger_stamp_ = 0;
    host_value_ = settings_value_;
    Load();
}

void BankModel::Write_Data_File(const std::string& bytes, bool same_stamp) {
    data_file_ = bytes;
    if (!same_stamp) file_stamp_ = ++stamps_;
}

void BankModel::Delete_Data_File() {
    data_file_.reset();
    file_stamp_ = ++stamps_;
}

namespace {

// A name as a load reads it back: the line is trimmed, so white space ahead
// of the name (its first field) never comes back.
std::string Name_As_Read(const std::string& name) {
    size_t start = 0;
    while (start < name.size() &&
           (name[start] == ' ' || (name[start] >= '\t' && name[start] <= '\r'))) {
        ++start;
    }
    return name.substr(start);
}

}  // namespace

void BankModel::Load() {
    if (shared_ || !data_file_ || file_stamp_ == ledger_stamp_) return;
    Rejection rejection;
    std::vector<Account> loaded = Parse_Data_File(*data_file_, &rejected_, &rejection);
    // Every account the file drops or changes is kept aside (an empty one
    // the file lacks aside: a save drops it anyway).
    std::vector<Account> replaced;
    SideFile side{"replaced", "", 0};
    side.held = static_cast<int>(accounts_.size());
    for (size_t i = 0; i < accounts_.size(); ++i) {
        const Account& mine = accounts_[i];
        const Account* theirs = nullptr;
        for (const Account& account : loaded) {
            if (Same_Ignoring_Case(account.key, mine.key)) {
                theirs = &account;
                break;
            }
        }
        const bool kept = theirs != nullptr
                              ? (theirs->balance == mine.balance ||
                                 Whole_Balance(theirs->balance) == Whole_Balance(mine.balance)) &&
                                    theirs->name == Name_As_Read(mine.name)
                              : Is_Empty_Balance(mine.balance);
        if (kept) continue;
        replaced.push_back(mine);
        if (theirs != nullptr) {
            ++side.changed;
        } else {
            ++side.removed;
            side.credits += Whole_Balance(mine.balance);
        }
    }
    if (!replaced.empty()) {
        side.bytes = Data_File_For(replaced);
        side.accounts = static_cast<int>(replaced.size());
        side_files_.push_back(side);
    }
    if (rejection.lines > 0) {
        rejection.after_side_files = side_files_.size();
        rejections_.push_back(rejection);
    }
    // The operator's file wins over the journal's changes, which are kept
    // aside (told after the lines the load kept aside).
    if (journal_changes_) side_files_.push_back(SideFile{"unapplied", JOURNAL_KEPT, 0});
    journal_changes_ = false;
    accounts_ = loaded;
    changed_.assign(accounts_.size(), false);
    ledger_stamp_ = file_stamp_;
    ledger_size_ = data_file_->size();
}

void BankModel::Save() {
    if (shared_) return;
    std::vector<Account> kept;
    for (const Account& account : accounts_) {
        if (!Is_Empty_Balance(account.balance)) kept.push_back(account);
    }
    accounts_ = kept;
    changed_.assign(accounts_.size(), false);
    journal_changes_ = false;
    saved_ = kept;
    ++saves_;
    // A file in place that is not the one last read or written is kept.
    if (data_file_ && (ledger_stamp_ == 0 || file_stamp_ != ledger_stamp_ ||
                       data_file_->size() != ledger_size_)) {
        side_files_.push_back(SideFile{"edited", *data_file_, 0});
    }
    data_file_ = Data_File_For(accounts_);
    file_stamp_ = ++stamps_;
    ledger_stamp_ = file_stamp_;
    ledger_size_ = data_file_->size();
}

}  // namespace bank_model
