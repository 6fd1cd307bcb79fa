// Random sequences of joins, leaves, chat lines, settings changes, host
// events, restarts and outside edits of the data file, run against the real
// module in the stand-in host and, step by step, against the reference model
// (tests/plugin/bank_model.h): the same pages, credits, balances and data file. Every
// command also keeps the players' credits plus the bank's balances unchanged,
// as measured on the real bank alone.
//
// Scale: BANK_MODEL_RUNS sequences of BANK_MODEL_STEPS steps; BANK_SEED fixes
// the first sequence's seed (sequence i runs with seed + i).
#include "tests/plugin/bank_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file/disk_file.h"
#include "server/module_loader.h"
#include "server/stand_in_host.h"
#include "tests/support/plugin_fixture.h"
#ifdef BANK_MODEL_DATABASE
#include "tests/support/postgres_environment.h"
#endif
#include "tests/support/test_support.h"

namespace {

#ifdef BANK_MODEL_DATABASE
// Runs during static initialization, before any test starts. googletest takes ownership of the
// environment, so it must not be deleted here; the constant exists just to carry the registration.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PostgresEnvironment());
#endif

namespace fs = std::filesystem;
using bank_model::Account;
using bank_model::BankModel;
using bank_model::Player;
using bank_model::Reply;
using testing_support::Read_File;
using testing_support::Write_File;

// One host serves the whole process, so players, records and the data directory outlive a sequence
// unless Reset is called. Run therefore begins with a Reset, and each test ends with one.
standin::Host& Host() { return standin::Host::Get(); }

// Both banners are expected lines in Restart: the unload banner opens the console text, and the
// load banner divides what the unload wrote from what the load wrote.
const char* const LOAD_BANNER = "Loading Bank System Plugin by Mirt version 0.9\n";
const char* const UNLOAD_BANNER = "Un-Loading Bank System Plugin by Mirt version 0.9\n";

// Unset and empty both give the fallback. Text that does not begin with a number makes std::stoull
// throw, which fails the test instead of quietly running with the defaults.
unsigned long long Env_Number(const char* name, unsigned long long fallback) {
    const char* text = getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::stoull(text);
}

// Text with its control and 8-bit characters shown as escapes.
std::string Shown(const std::string& text) {
    std::string shown = "\"";
    // The loop variable must be unsigned: with a signed char, bytes from 0x80 up would be negative
    // and miss the 0x7F comparison below.
    for (unsigned char c : text) {
        if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '"' || c == '\\') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // An escape takes five bytes with its terminator, so eight are enough: the byte 0xC4
            // becomes a backslash followed by xC4.
            char code[8];
            snprintf(code, sizeof code, "\\x%02X", c);
            shown += code;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown + "\"";
}

std::string Shown(const std::vector<std::string>& lines) {
    std::string shown = "[";
    for (size_t i = 0; i < lines.size(); ++i) shown += (i ? ", " : "") + Shown(lines[i]);
    return shown + "]";
}

// Keeps an absent value apart from an empty one in messages: no value prints (none), while an
// empty string prints a pair of quotes.
std::string Shown(const std::optional<std::string>& text) {
    return text ? Shown(*text) : std::string("(none)");
}

// Nine significant digits tell any two different floats apart, so a mismatch cannot print the same
// number on both sides. 1000.5 still prints as 1000.5.
std::string Shown_Float(float value) {
    std::ostringstream out;
    out.precision(9);
    out << value;
    return out.str();
}

// Serial hashes players join with: some differ only in case, some cannot
// identify a player, some are odd but storable.
const std::vector<std::optional<std::string>>& Serials() {
    // The first three serials differ in case alone, as do the two spellings of deadbeef, so
    // players joining with them share an account. Check_State relies on this when it counts a
    // shared balance once.
    static const std::vector<std::optional<std::string>> serials = {
        std::string("0123456789abcdef0123456789abcdef"),
        std::string("0123456789ABCDEF0123456789ABCDEF"),
        std::string("0123456789AbCdEf0123456789aBcDeF"),
        std::string("fedcba9876543210fedcba9876543210"),
        std::string("deadbeef"),
        std::string("DEADbeef"),
        std::string("with space"),
        std::string("k\xC4"),  // Latin-1 capital A umlaut: not the same key as the small one
        std::string("k\xE4"),
        std::string("%s%n%x"),
        std::string(70, 'q'),  // an account line longer than a 63-byte read
        std::string("bulk7"),  // keys that large outside edits hold, in either case
        std::string("BULK12"),
        std::string("   "),  // white space only
        std::string("\v"),
        std::nullopt,
        std::string(),
        std::string("ab\tcd"),
        std::string("ab\rcd"),
        std::string("ab\ncd"),
    };
    return serials;
}

// Tabs and line breaks are the separators of the data file, so names holding them test how an
// account line is written. The percent signs would show up if a name were ever used as a format
// string.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = {
        "Alice",      "Bob",   "Tab\tName", "",         "   ",        "\t",
        "Line\r\nBr", " Lead", "Trail ",    "100%s %n", "Zo\xC3\xAB", std::string(80, 'N'),
    };
    return names;
}

// The fractions here are exact in binary, so sums of them in double carry no rounding error and
// Command can compare totals with ==. 2999, 3000 and 3001 lie on and around the limit value 3000.
const std::vector<float>& Credit_Amounts() {
    static const std::vector<float> credits = {0,    0.5f, 7,    100,  1000.5f,
                                               2999, 3000, 3001, 5000, 25000.25f};
    return credits;
}

// Second words that are not plain amounts, or are odd ones.
const std::vector<std::string>& Odd_Amounts() {
    // The 45-digit numbers are beyond the largest float, about 3.4e38, but still fit a double. The
    // others probe signs, stray points, exponents, hexadecimal, separators, and fractions below
    // one.
    static const std::vector<std::string> odd = {"-5",
                                                 "-0",
                                                 "1-2",
                                                 "-",
                                                 ".",
                                                 "--5",
                                                 "1.2.3",
                                                 "abc",
                                                 "12abc",
                                                 "1e3",
                                                 "+5",
                                                 "99999999999",
                                                 "0x10",
                                                 "1,000",
                                                 "-.0",
                                                 "00",
                                                 "10.6",
                                                 ".5",
                                                 "0.99",
                                                 "-0.4",
                                                 std::string(45, '9'),
                                                 "-" + std::string(45, '9'),
                                                 "5\t5"};
    return odd;
}

// The limit values the operator writes; none: the key is left out.
const std::vector<std::optional<std::string>>& Limit_Values() {
    // The standard C number parsers accept inf and nan as numbers but find none in abc or in empty
    // text, so these reach different paths of a reader. An empty string writes the key with
    // nothing after it, unlike nullopt.
    static const std::vector<std::optional<std::string>> values = {
        std::nullopt,        std::string("250"), std::string("100"),    std::string("0"),
        std::string("75.4"), std::string("-10"), std::string("100000"), std::string("3000"),
        std::string("abc"),  std::string("inf"), std::string("nan"),    std::string("5000"),
        std::string("1"),    std::string("")};
    return values;
}

// One random run. Each step does the same thing to the real module through the host and to the
// model, then compares the two. The choices are all drawn from random_, so adding, removing or
// reordering a draw changes what an existing seed plays.
class Sequence {
public:
    // database: a libpq connection string to an empty database the bank then
    // keeps its accounts in; empty: the data file.
    Sequence(unsigned long long seed, int steps, std::string database = std::string())
        : seed_(seed), steps_(steps), random_(seed), database_(std::move(database)) {}

    // Runs the sequence; false with *failure set at the first disagreement.
    bool Run(std::string* failure);

    long Checks() const { return checks_; }
    long Steps_Run() const { return steps_run_; }

private:
    // Gives 0 to count - 1; count must be above zero, since the modulo would divide by zero.
    // Unlike std::uniform_int_distribution, whose method is left to each library, the modulo turns
    // a given generator output into the same choice everywhere.
    int Pick(int count) { return static_cast<int>(random_() % static_cast<unsigned>(count)); }
    // Uses up one draw whether it comes out true or false. Chance(5) is true when Pick(100) gives
    // 0 to 4.
    bool Chance(int percent) { return Pick(100) < percent; }
    // The list must not be empty. The result refers into it, so a caller that passes a temporary
    // vector has to copy the element within the same statement, as Random_Line does for the
    // spellings of all.
    template <typename T>
    const T& One_Of(const std::vector<T>& items) {
        return items[static_cast<size_t>(Pick(static_cast<int>(items.size())))];
    }

    void Log(const std::string& text);
    bool Fail(const std::string& what);
    // Counts the comparison, then returns ok or records the failure and returns false. Callers
    // return at once on false, because after a disagreement the two sides have parted and a later
    // failure would overwrite the first message.
    bool Check(bool ok, const std::string& what) {
        ++checks_;
        return ok || Fail(what);
    }

    bool Load_Module();
    void Write_Settings(const std::optional<std::string>& value);
    std::string Random_Data_File(std::vector<Account> accounts);
    std::string Random_Line(int id);

    bool Step();
    bool Join();
    bool Leave();
    bool Command();
    bool Outside_Edit();
    bool Restart();

    // The pages of one chat line, with a check that no one else got any.
    bool Say(int id, const std::string& line, Reply* reply);
    // Compares credits, each player's information reply and the data file
    // with the model; *total gets the credits plus balances the real bank shows.
    bool Check_State(double* total);
    // A saved file must read back as the accounts saved: every key with its
    // balance, in order, or a reload would lose or move credits.
    bool Check_Saved_File();
    // The side files beside the data file hold, kind by kind, what the model
    // kept, and no more.
    bool Check_Side_Files();
    // The console lines of the side files the model kept from index first
    // on, one a file, and of the loads that kept lines aside from index
    // first_rejection on, in order.
    std::vector<std::string> Side_File_Lines(size_t first, size_t first_rejection) const;
    // Raises an event on both, checking the console says what the model kept.
    bool Raise_Event(int type);

    // The console line of a load beside a data file the database store does
    // not take in; empty when the file holds no account.
    std::string Unshared_File_Line() const;

    unsigned long long seed_;
    int steps_;
    std::mt19937_64 random_;
    std::string database_;
    // Declared before module_, so it is destroyed after it: a module still loaded when a failed
    // run ends can write its data file at unload while the directory exists.
    testing_support::TempDir dir_;
    std::unique_ptr<standin::PluginModule> module_;
    std::unique_ptr<BankModel> model_;
    std::deque<std::string> log_;
    // Points at the string given to Run and is null until then, so Check and Fail may be used only
    // once Run has started.
    std::string* failure_ = nullptr;
    // Stays 0 while Run sets things up, so the starting state is logged as step 0.
    int step_ = 0;
    // Ids are handed out upward and not reused, which lets Command take next_id_ - 1 as the player
    // who joined last.
    int next_id_ = 1;
    long checks_ = 0;
    long steps_run_ = 0;
    fs::file_time_type next_stamp_;
};

// Keeps the latest 30 lines for the failure message. An edit followed by an event logs two lines
// in one step, so 30 lines may cover fewer than 30 steps.
void Sequence::Log(const std::string& text) {
    log_.push_back("step " + std::to_string(step_) + ": " + text);
    if (log_.size() > 30) log_.pop_front();
}

// seed_ is this sequence's own seed, with its index already added. With a first seed of 500, the
// sequence at index 3 reports 503, and BANK_MODEL_RUNS=1 then goes straight to it.
bool Sequence::Fail(const std::string& what) {
    std::ostringstream out;
    out << "model and plug-in disagree at step " << step_ << " of the sequence with seed " << seed_
        << " (rerun: BANK_SEED=" << seed_ << " BANK_MODEL_RUNS=1 BANK_MODEL_STEPS=" << steps_
        << ")\n"
        << what << "\nlast steps:\n";
    for (const std::string& line : log_) out << "  " << line << "\n";
    *failure_ = out.str();
    return false;
}

// The new module is loaded before the assignment would release an old one, so a caller must reset
// module_ first to keep two from being loaded at once.
bool Sequence::Load_Module() {
    std::string error;
    module_ = standin::PluginModule::Load(BANK_MODULE_PATH, &error);
    return Check(module_ != nullptr, "the module did not load: " + error);
}

void Sequence::Write_Settings(const std::optional<std::string>& value) {
    const std::string path = dir_.File(BANK_SETTINGS_FILE);
    // Having no limit can mean a missing file or a file without the key, and both are tried. With
    // a database the file must stay, because it also carries the connection.
    if (!value && database_.empty() && Chance(50)) {
        std::error_code ignored;
        fs::remove(path, ignored);
    } else {
        std::string text = "[MirtBankSystem]\r\n";
        if (value) text += "MirtBankLimit=" + *value + "\r\n";
        if (!database_.empty()) {
            text += "MirtBankStore=postgresql\r\nMirtBankDatabase=" + database_ +
                    "\r\nMirtBankDatabaseTimeout=5000\r\n";
        }
        Write_File(path, text);
    }
    // The model is told the limit alone; the store and its connection stay the same for the whole
    // sequence.
    model_->Write_Settings(value);
}

// A data file as an operator might leave it: the accounts given with some
// balances changed, some removed, some added (keys of players or their case
// variants among them), in lines written in several ways, with stray lines.
std::string Sequence::Random_Data_File(std::vector<Account> accounts) {
    // The accounts come in by value because their balances are altered below, and the caller's
    // list must not change with them.
    static const std::vector<std::string> names = {"Carol", "Dave", "Zo\xC3\xAB", "100%s",
                                                   std::string(70, 'L')};
    static const std::vector<std::string> balances = {"0",     "abc", "",   "0042", "1e3",
                                                      "12abc", " 7",  "-0", "-20",  "3000"};
    std::vector<Account> edited;
    for (Account& account : accounts) {
        if (Chance(10)) continue;
        if (Chance(25)) {
            // The numeric case runs from -500 to 19999, so a small share of the edited balances is
            // negative; the other case takes one of the odd spellings above.
            account.balance = Chance(30) ? One_Of(balances) : std::to_string(Pick(20500) - 500);
        }
        edited.push_back(account);
    }
    if (Chance(5)) {
        // Many accounts at once, their keys in random case, for the key index.
        for (int added = 20 + Pick(300); added > 0; --added) {
            std::string key = "bulk" + std::to_string(Pick(400));
            for (char& c : key) {
                if (Chance(30)) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            }
            // The added 1 makes the end a possible place and keeps Pick's count above zero when
            // the list is still empty.
            edited.insert(edited.begin() + Pick(static_cast<int>(edited.size()) + 1),
                          Account{"Bulk", key, std::to_string(Pick(5000))});
        }
    }
    if (Chance(1)) {
        // A line longer than the loader's read block.
        edited.push_back(Account{std::string(70000, 'W'), "wide", "77"});
    }
    for (int added = Pick(4); added > 0; --added) {
        std::optional<std::string> key = One_Of(Serials());
        // A key that is absent, empty, or holds a tab or line break cannot stand as one field of a
        // line. It is replaced by one of key0 to key4, few enough that duplicates turn up.
        if (!key || key->empty() || key->find_first_of("\t\r\n") != std::string::npos) {
            key = "key" + std::to_string(Pick(5));
        }
        Account account{Chance(20) ? *key : One_Of(names), *key,
                        Chance(20) ? One_Of(balances) : std::to_string(Pick(20000))};
        edited.insert(edited.begin() + Pick(static_cast<int>(edited.size()) + 1), account);
    }
    std::string bytes;
    for (const Account& account : edited) {
        if (Chance(5)) bytes += One_Of(std::vector<std::string>{"\r\n", "OnlyName\r\n", "   \n"});
        // Drawn once per account, so a line uses the same gap before its key and before its
        // balance.
        const std::string tab = Chance(10) ? "\t\t" : "\t";
        std::string line = (Chance(5) ? "\t" : "") + account.name + tab + account.key;
        // An empty balance leaves out its tab too, giving a line of two fields. If the extra word
        // is then added as well, it lands where the balance would be.
        if (!account.balance.empty()) line += tab + account.balance;
        if (Chance(5)) line += "\tfourth";
        if (Chance(5)) line += "  ";
        bytes += line + (Chance(80) ? "\r\n" : "\n");
    }
    if (!bytes.empty() && Chance(20)) {
        // The last line without its end.
        while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    }
    return bytes;
}

std::string Sequence::Random_Line(int id) {
    // Repeats act as weights: of the 16 entries, three are the lower-case dp and three the
    // lower-case wd, so most lines move money while the longer words, other cases and unknown
    // words still appear.
    static const std::vector<std::string> firsts = {
        "dp",       "dp", "dp", "wd",   "wd",     "wd",       "info",  "depose",
        "withdraw", "DP", "Wd", "INFO", "Depose", "WITHDRAW", "hello", "all"};
    std::string line = Chance(95) ? "!bank" : (Chance(50) ? "!BANK" : "!Bank");
    if (Chance(3)) return line;
    line += " " + One_Of(firsts);
    // One roll shares out the second word: 20 percent have none, 8 percent say all, 27 percent
    // give 0 to 3599, 10 percent give 0 to 10, 15 percent aim near a real amount, and 20 percent
    // take an odd one.
    const int kind = Pick(100);
    if (kind < 20) return line;  // no second word
    std::string second;
    // The player must be present in the model, or at() throws; Command picks the id from those
    // present.
    const Player& player = model_->Players().at(id);
    if (kind < 28) {
        second = One_Of(std::vector<std::string>{"all", "ALL", "All"});
    } else if (kind < 55) {
        second = std::to_string(Pick(3600));
    } else if (kind < 65) {
        second = std::to_string(Pick(11));
    } else if (kind < 80) {
        // Near what the player holds, or near the balance.
        const float base = Chance(50) ? player.credits : model_->Balance_Of(id);
        // Lands from two below to two above the whole part. For a player holding 1000.5 credits
        // this gives 998 to 1002, so both enough and too much are tried; a base of 0 can give -2
        // or -1.
        second = std::to_string(static_cast<long>(base) + Pick(5) - 2);
    } else {
        second = One_Of(Odd_Amounts());
    }
    line += (Chance(5) ? "   " : " ") + second;
    if (Chance(5)) line += " extra words";
    return line;
}

bool Sequence::Say(int id, const std::string& line, Reply* reply) {
    // Records from earlier lines are dropped first, so that the pages and console text read below
    // belong to this line alone. The model is not asked here; callers compare the reply with its
    // answer.
    Host().Clear_Records();
    bool routed = false;
    reply->result = false;
    reply->pages.clear();
    // Both conditions count: the host must accept the line and must have routed it to a command.
    // Even a command that refuses the player has to pass this, since the refusal shows in the
    // pages and result instead.
    if (!Check(Host().Say(id, line, &routed, &reply->result) && routed,
               "the line " + Shown(line) + " did not reach the command")) {
        return false;
    }
    if (!Check(
            Host().Console_Text().empty(),
            "the line " + Shown(line) + " wrote to the console: " + Shown(Host().Console_Text()))) {
        return false;
    }
    for (const standin::Page& page : Host().All_Pages()) {
        if (!Check(page.player_id == id, "a page went to player " + std::to_string(page.player_id) +
                                             ": " + Shown(page.text))) {
            return false;
        }
        reply->pages.push_back(page.text);
    }
    return true;
}

// Asks the real bank for its balances through the same chat command a player would use, so the
// total does not depend on the model. It holds the credits and accounts of players now present, so
// two totals compare only while the same players are there.
bool Sequence::Check_State(double* total) {
    std::map<std::string, double> balances;  // by lowered key: one per account
    double credits = 0;
    for (const auto& [id, player] : model_->Players()) {
        standin::Player* real = Host().Find_Player(id);
        if (!Check(real != nullptr, "player " + std::to_string(id) + " is gone")) return false;
        const float money = real->object->Get_Money();
        // Exact equality is meant: both sides are floats that went through the same transactions,
        // and a rounding difference would be a disagreement too.
        if (!Check(money == player.credits, "player " + std::to_string(id) + " holds " +
                                                Shown_Float(money) + " credits, expected " +
                                                Shown_Float(player.credits))) {
            return false;
        }
        credits += money;
        Reply reply;
        if (!Say(id, "!bank info", &reply)) return false;
        // The model has to be asked as well, so that both sides have handled the same lines in the
        // same order.
        const Reply expected = model_->Say(id, "!bank info");
        if (!Check(reply.pages == expected.pages, "player " + std::to_string(id) +
                                                      "'s information: " + Shown(reply.pages) +
                                                      ", expected " + Shown(expected.pages))) {
            return false;
        }
        const std::string prefix = "Your account balance is: ";
        // Other replies, such as a refusal to a player the bank cannot identify, do not have this
        // form and add no balance. std::stod stops at the first character after the number.
        if (reply.pages.size() == 3 && reply.pages[2].rfind(prefix, 0) == 0) {
            std::string key = *real->serial;
            // Lowers A to Z and leaves other bytes alone, so the two Latin-1 serials stay two
            // accounts. Players with deadbeef and DEADbeef write the same map entry, and their
            // shared balance is counted once.
            for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            balances[key] = std::stod(reply.pages[2].substr(prefix.size()));
        }
    }
    const std::string path = dir_.File(BANK_DATA_FILE);
    // A missing data file and an empty one are different states here and must match the model as
    // such. For the rejected lines below, a missing file counts as empty.
    const std::optional<std::string> on_disk =
        fs::exists(path) ? std::optional<std::string>(Read_File(path)) : std::nullopt;
    if (!Check(on_disk == model_->Data_File(), "the data file holds " + Shown(on_disk) +
                                                   ", expected " + Shown(model_->Data_File()))) {
        return false;
    }
    const std::string rejected_path = dir_.File(BANK_REJECTED_FILE);
    const std::string rejected = fs::exists(rejected_path) ? Read_File(rejected_path) : "";
    if (!Check(rejected == model_->Rejected(), "the rejected lines are " + Shown(rejected) +
                                                   ", expected " + Shown(model_->Rejected()))) {
        return false;
    }
    for (const auto& entry : balances) credits += entry.second;
    *total = credits;
    return true;
}

// Each line starts as expected (a side file's line up to the time in its
// name, a banner whole).
bool Lines_Start_As(const std::vector<std::string>& lines,
                    const std::vector<std::string>& expected) {
    // The counts must match too, so an extra or a missing console line fails even when the others
    // agree.
    if (lines.size() != expected.size()) return false;
    for (size_t i = 0; i < lines.size(); ++i) {
        // With position 0, rfind tries just the start of the line, which makes this a prefix test.
        if (lines[i].rfind(expected[i], 0) != 0) return false;
    }
    return true;
}

// Both arguments are positions in the model's full lists, taken before an action, so the result
// covers just what that action added. Raise_Event and Restart build their expected console text
// from it.
std::vector<std::string> Sequence::Side_File_Lines(size_t first, size_t first_rejection) const {
    const std::string data = dir_.File(BANK_DATA_FILE);
    std::vector<std::string> lines;
    size_t rejection = first_rejection;
    // A load's line about the lines it kept aside follows the side file it
    // kept.
    auto say_rejections = [&](size_t side_files) {
        // after_side_files tells how many side files the model had when the load kept lines aside.
        // With a value of 2, the line comes after the side files at index 0 and 1 and before index
        // 2. The shared counter makes each rejection appear once.
        for (; rejection < model_->Rejections().size() &&
               model_->Rejections()[rejection].after_side_files <= side_files;
             ++rejection) {
            const bank_model::Rejection& r = model_->Rejections()[rejection];
            lines.push_back(
                "Bank System: " +
                (r.lines == 1 ? std::string("1 line") : std::to_string(r.lines) + " lines") +
                " of the data file \"" + data + "\" could not be loaded (" +
                (r.lines == 1 ? "line " : "the first is line ") + std::to_string(r.first_line) +
                (r.lines == 1 ? "); it is kept in \"" : "); they are kept in \"") +
                dir_.File(BANK_REJECTED_FILE) + "\"\n");
        }
    };
    for (size_t i = first; i < model_->Side_Files().size(); ++i) {
        say_rejections(i);
        const bank_model::SideFile& side = model_->Side_Files()[i];
        // The expected texts of the side files stop at the dash before the time, which cannot be
        // known beforehand; Lines_Start_As compares up to there.
        if (side.kind == "edited") {
            lines.push_back("Bank System: \"" + data +
                            "\" was changed outside the bank since the bank last read or wrote "
                            "it; it is kept as \"" +
                            data + ".edited-");
        } else if (side.kind == "unapplied") {
            lines.push_back(
                "Bank System: the data file was changed outside the bank; the journal's changes "
                "were not applied and it is kept as " +
                dir_.File(BANK_JOURNAL_FILE) + ".unapplied-");
        } else {
            const std::string of = " of " + std::to_string(side.held) +
                                   (side.held == 1 ? " account" : " accounts");
            // With 2 of 5 accounts removed, holding 300 credits, and 1 changed, this gives
            // "removes 2 of 5 accounts, 300 credits, and changes 1". With none removed it gives
            // "changes 1 of 5 accounts".
            std::string what =
                side.removed > 0
                    ? "removes " + std::to_string(side.removed) + of + ", " +
                          std::to_string(side.credits) + " credits" +
                          (side.changed > 0 ? ", and changes " + std::to_string(side.changed)
                                            : std::string())
                    : "changes " + std::to_string(side.changed) + of;
            lines.push_back("Bank System: took in \"" + data +
                            "\", changed outside the bank: the edit " + what +
                            (side.accounts == 1 ? "; it is kept in \"" : "; they are kept in \"") +
                            data + ".replaced-");
        }
    }
    // Adds the rejections that came after the last side file, or every new one when the action
    // kept no side file.
    say_rejections(model_->Side_Files().size());
    return lines;
}

bool Sequence::Raise_Event(int type) {
    Host().Clear_Records();
    // The counts are taken before the model handles the event, so that the expected lines are
    // those of this event and not of earlier ones.
    const size_t kept = model_->Side_Files().size();
    const size_t rejections = model_->Rejections().size();
    Host().Raise_Event(type);
    model_->Raise_Event(type);
    const std::vector<std::string> expected = Side_File_Lines(kept, rejections);
    const std::vector<std::string>& console = Host().Console_Text();
    return Check(Lines_Start_As(console, expected),
                 "event " + std::to_string(type) + " wrote " + Shown(console) +
                     " to the console, expected lines starting " + Shown(expected));
}

// File names contain a time the model cannot foretell, so files are compared by kind and content
// instead of by name.
bool Sequence::Check_Side_Files() {
    std::map<std::string, std::vector<std::string>> on_disk;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.Path())) {
        const std::string name = entry.path().filename().string();
        for (const char* kind : {"edited", "replaced"}) {
            if (name.rfind(std::string("mirt_bank.tsv.") + kind + "-", 0) == 0) {
                on_disk[kind].push_back(Read_File(entry.path().string()));
            }
        }
        if (name.rfind("mirt_bank.journal.unapplied-", 0) == 0) {
            // The journal's bytes are not read; a fixed marker takes their place, so for this kind
            // the comparison comes down to the number of files.
            on_disk["unapplied"].push_back(bank_model::JOURNAL_KEPT);
        }
    }
    std::map<std::string, std::vector<std::string>> kept;
    for (const bank_model::SideFile& side : model_->Side_Files()) {
        kept[side.kind].push_back(side.bytes);
    }
    // A directory is listed in no set order, so both sides are sorted. Files with equal content
    // stay separate entries, and a missing copy is noticed.
    for (auto* files : {&on_disk, &kept}) {
        for (auto& entry : *files) std::sort(entry.second.begin(), entry.second.end());
    }
    // The lookups in the message add missing kinds as empty lists, but to both maps alike, so the
    // comparison comes out the same whichever argument is evaluated first.
    return Check(on_disk == kept, "the side files hold " + Shown(on_disk["edited"]) + " edited, " +
                                      Shown(on_disk["replaced"]) + " replaced, " +
                                      std::to_string(on_disk["unapplied"].size()) +
                                      " unapplied journals; expected " + Shown(kept["edited"]) +
                                      ", " + Shown(kept["replaced"]) + " and " +
                                      std::to_string(kept["unapplied"].size()));
}

// Compares keys and balances in order, but not names. Run calls it after steps in which the model
// saved, when a data file must exist, since value() throws without one.
bool Sequence::Check_Saved_File() {
    std::vector<std::string> saved;
    for (const Account& account : model_->Saved_Accounts()) {
        saved.push_back(account.key + "\t" + account.balance);
    }
    std::vector<std::string> read;
    for (const Account& account : bank_model::Parse_Data_File(model_->Data_File().value())) {
        read.push_back(account.key + "\t" + account.balance);
    }
    return Check(read == saved,
                 "the saved file reads back as " + Shown(read) + ", saved were " + Shown(saved));
}

// Nothing is compared here because joining gives no reply; a difference shows in the Check_State
// that Run makes after the step.
bool Sequence::Join() {
    const int id = next_id_++;
    Player player;
    player.serial = One_Of(Serials());
    player.name = One_Of(Names());
    player.credits = One_Of(Credit_Amounts());
    Log("player " + std::to_string(id) + " joins: serial " + Shown(player.serial) + ", name " +
        Shown(player.name) + ", " + Shown_Float(player.credits) + " credits");
    Host().Add_Player(id, player.serial, player.credits, player.name);
    model_->Join(id, player);
    return true;
}

bool Sequence::Leave() {
    // Needs at least one player, or Pick would get a count of 0. Step sees to that by joining
    // whenever nobody is present.
    auto it = model_->Players().begin();
    std::advance(it, Pick(static_cast<int>(model_->Players().size())));
    const int id = it->first;
    Log("player " + std::to_string(id) + " leaves");
    Host().Remove_Player(id);
    model_->Leave(id);
    return true;
}

bool Sequence::Command() {
    // Mostly the player who joined last, so that one player makes runs of
    // transactions; otherwise anyone present.
    int id = next_id_ - 1;
    if (model_->Players().count(id) == 0 || Chance(40)) {
        auto it = model_->Players().begin();
        std::advance(it, Pick(static_cast<int>(model_->Players().size())));
        id = it->first;
    }
    const std::string line = Random_Line(id);
    Log("player " + std::to_string(id) + " says " + Shown(line));
    double before = 0;
    // Besides measuring the total, this confirms that both sides agree before the command, so a
    // failure after it belongs to the command itself.
    if (!Check_State(&before)) return false;
    Reply reply;
    if (!Say(id, line, &reply)) return false;
    const Reply expected = model_->Say(id, line);
    if (!Check(reply.pages == expected.pages && reply.result == expected.result,
               "pages " + Shown(reply.pages) + " (result " + std::to_string(reply.result) +
                   "), expected " + Shown(expected.pages) + " (result " +
                   std::to_string(expected.result) + ")")) {
        return false;
    }
    double after = 0;
    if (!Check_State(&after)) return false;
    // Nothing but the one command lies between the two measurements, so credits given by the game
    // or balances changed by an outside edit do not disturb the comparison.
    return Check(before == after, "the credits plus balances went from " + std::to_string(before) +
                                      " to " + std::to_string(after));
}

bool Sequence::Outside_Edit() {
    const std::string path = dir_.File(BANK_DATA_FILE);
    // Keeping the old time needs an existing file to read it from. Such an edit cannot be told
    // from the bank's own last write by time, and the model is told so through same_stamp.
    const bool same_stamp = fs::exists(path) && Chance(15);
    // Kept to the file system's own grain, which std::filesystem may round
    // (to whole seconds with MinGW).
    FileVersionClass kept;
    if (same_stamp) {
        DiskFileClass file;
        if (!Check(file.Open_Named(path.c_str(), RIGHTS_READ) && file.Get_File_Version(&kept),
                   "the data file's time cannot be read")) {
            return false;
        }
    }
    // Starts either from the accounts the bank holds or from those in the file on disk, which can
    // differ after an earlier edit. Without a data file, the bank's accounts are the one source.
    const std::string bytes = Random_Data_File(
        Chance(50) || !model_->Data_File() ? model_->Accounts()
                                           : bank_model::Parse_Data_File(*model_->Data_File()));
    Log(std::string("outside edit") + (same_stamp ? " keeping the stamp" : "") + ": " +
        Shown(bytes));
    Write_File(path, bytes);
    if (same_stamp) {
        DiskFileClass file;
        // The null argument leaves the creation time alone; last access and last write are both
        // set to the kept write time.
        if (!Check(file.Open_Named(path.c_str(), RIGHTS_READ_WRITE) &&
                       SetFileTime(file.Get_Handle(), nullptr, &kept.Write_Time, &kept.Write_Time),
                   "the data file's time cannot be put back")) {
            return false;
        }
    } else {
        // A stamp far from the ledger's own saves, a few seconds past the
        // last one, so that each edit has a stamp of its own.
        fs::last_write_time(path, next_stamp_);
        next_stamp_ += std::chrono::seconds(4);
    }
    // The model learns of the edit once the real file has its final bytes and time, so both sides
    // meet the same file at the next step.
    model_->Write_Data_File(bytes, same_stamp);
    return true;
}

std::string Sequence::Unshared_File_Line() const {
    const std::optional<std::string>& bytes = model_->Data_File();
    // Counts the accounts the parser finds, not the lines, so a file with nothing but stray lines
    // gives no message.
    const size_t count = bytes ? bank_model::Parse_Data_File(*bytes).size() : 0;
    if (database_.empty() || count == 0) return std::string();
    return "Mirt Bank: mirt_bank.tsv holds " + std::to_string(count) +
           " accounts that are not in the shared bank; the database store leaves the file as "
           "it is.\n";
}

bool Sequence::Restart() {
    Log("restart");
    Host().Clear_Records();
    // Unloading must come first, because the module may save at unload and the next load has to
    // read that file. The records were cleared just before, so the console holds the unload and
    // the load together.
    module_.reset();
    const size_t kept = model_->Side_Files().size();
    const size_t rejections = model_->Rejections().size();
    model_->Restart();
    if (!Load_Module()) return false;
    // The banners, what the saves at unload kept, what the load kept aside,
    // the old data file beside a database, and no word of a missing ledger.
    std::vector<std::string> banners = {UNLOAD_BANNER};
    // The model reports a restart as one action, so its lines are split by wording: side files go
    // before the load banner, as the unload kept them, and rejected lines go after it, as the load
    // found them.
    const std::vector<std::string> kept_lines = Side_File_Lines(kept, rejections);
    for (const std::string& line : kept_lines) {
        if (line.find(" could not be loaded (") == std::string::npos) banners.push_back(line);
    }
    banners.push_back(LOAD_BANNER);
    for (const std::string& line : kept_lines) {
        if (line.find(" could not be loaded (") != std::string::npos) banners.push_back(line);
    }
    if (!Unshared_File_Line().empty()) banners.push_back(Unshared_File_Line());
    banners.push_back(std::string("Bank System: data directory identity ") +
                      testing_support::TEST_IDENTITY_SHORT + "\n");
    return Check(Lines_Start_As(Host().Console_Text(), banners),
                 "the console shows " + Shown(Host().Console_Text()) + " across a restart");
}

// One roll picks the action: 8 percent joins, 3 leaves, 1 credits from the game, 52 commands, 4
// settings, 22 events, 3 restarts, 6 outside edits and 1 deletion. An empty server always gets a
// join. With eight players present, the rolls for a join fall through to a leave, making that 11
// percent.
bool Sequence::Step() {
    const int roll = Pick(100);
    const size_t present = model_->Players().size();
    if (present == 0 || (roll < 8 && present < 8)) return Join();
    if (roll < 11) return Leave();
    if (roll < 12) {
        auto it = model_->Players().begin();
        std::advance(it, Pick(static_cast<int>(model_->Players().size())));
        const int id = it->first;
        const float credits = One_Of(Credit_Amounts());
        Log("the game gives player " + std::to_string(id) + " " + Shown_Float(credits) +
            " credits");
        Host().Find_Player(id)->object->Set_Money(credits);
        model_->Set_Credits(id, credits);
        return true;
    }
    if (roll < 64) return Command();
    if (roll < 68) {
        const std::optional<std::string> value = One_Of(Limit_Values());
        Log("settings file: limit " + Shown(value));
        // No event is raised here, so the following steps run with a changed file on disk, and the
        // model has to agree on when the new limit begins to count.
        Write_Settings(value);
        return true;
    }
    if (roll < 90) {
        // Rolls 68 to 73 raise event 0, 74 to 79 event 12, 80 to 87 event 16, and 88 or 89 any
        // type from 1 to 18, so less usual events are met now and then.
        const int type = roll < 74 ? 0 : roll < 80 ? 12 : roll < 88 ? 16 : 1 + Pick(18);
        Log("event " + std::to_string(type));
        return Raise_Event(type);
    }
    if (roll < 93) return Restart();
    if (roll < 99) {
        Outside_Edit();
        // Four edits in five are followed at once by event 12. After the others, the next step,
        // perhaps a command or a restart, is the first to act on the edited file.
        if (Chance(80)) {
            Log("event 12");
            return Raise_Event(12);
        }
        return true;
    }
    Log("data file deleted");
    std::error_code ignored;
    fs::remove(dir_.File(BANK_DATA_FILE), ignored);
    model_->Delete_Data_File();
    return true;
}

bool Sequence::Run(std::string* failure) {
    failure_ = failure;
    // Stamps for outside edits start 30 days ahead, where the time of a save made during the test
    // cannot coincide with them.
    next_stamp_ = fs::file_time_type::clock::now() + std::chrono::hours(24 * 30);
    Host().Reset();
    Host().Set_Data_Directory(dir_.Path());
    // A known identity, so that the start-up line is known too.
    testing_support::Give_Identity(dir_.Path());
    // Taken before the module loads and compared at the very end, after it is gone, so blocks it
    // allocated from the host and did not free show up.
    const long blocks = Host().Live_Allocations();

    std::optional<std::string> data_file;
    if (Chance(50)) {
        data_file = Random_Data_File({});
        Write_File(dir_.File(BANK_DATA_FILE), data_file.value());
    }
    const std::optional<std::string> limit = One_Of(Limit_Values());
    // The model must exist before Write_Settings, which passes the limit on to it. Both come
    // before Load_Module, so the module finds its files in place.
    model_ = std::make_unique<BankModel>(data_file, limit, !database_.empty());
    Write_Settings(limit);
    Log("start: data file " + Shown(data_file) + ", limit " + Shown(limit));
    if (!Load_Module()) return false;

    for (step_ = 1; step_ <= steps_; ++step_) {
        const int saves = model_->Saves();
        if (!Step()) return false;
        ++steps_run_;
        double total = 0;
        if (!Check_State(&total)) return false;
        // A save is recognised by the model's counter moving during the step; reading the file
        // back is pointless when nothing was written.
        if (model_->Saves() != saves && !Check_Saved_File()) return false;
        if (!Check_Side_Files()) return false;
    }
    Log("unload");
    module_.reset();
    // The model treats unloading and loading as one restart. Here the module stays unloaded, and
    // what is compared is the data file and side files its unload left.
    model_->Restart();
    const std::string path = dir_.File(BANK_DATA_FILE);
    const std::optional<std::string> left =
        fs::exists(path) ? std::optional<std::string>(Read_File(path)) : std::nullopt;
    if (!Check(left == model_->Data_File(), "after unloading the data file holds " + Shown(left) +
                                                ", expected " + Shown(model_->Data_File()))) {
        return false;
    }
    if (!Check_Side_Files()) return false;
    return Check(Host().Live_Allocations() == blocks, "host blocks were left allocated");
}

TEST(BankModelTest, RandomSequencesAgreeWithTheModel) {
    // By default the seed is random, so repeated runs explore different sequences; the summary and
    // the failure message both print the seed needed to repeat one.
    const unsigned long long runs = Env_Number("BANK_MODEL_RUNS", 40);
    const int steps = static_cast<int>(Env_Number("BANK_MODEL_STEPS", 120));
    const unsigned long long seed = Env_Number("BANK_SEED", std::random_device{}());
    const auto start = std::chrono::steady_clock::now();
    long checks = 0;
    long steps_run = 0;
    unsigned long long run = 0;
    for (; run < runs; ++run) {
        Sequence sequence(seed + run, steps);
        std::string failure;
        const bool agreed = sequence.Run(&failure);
        checks += sequence.Checks();
        steps_run += sequence.Steps_Run();
        if (!agreed) {
            ADD_FAILURE() << failure;
            // Leaves the loop before run is increased, so the summary counts the sequences that
            // agreed. The sequence is destroyed, and its module with it, before the host is reset
            // below.
            break;
        }
    }
    Host().Reset();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "bank model: " << run << " sequences of " << steps << " steps from seed " << seed
              << ", " << steps_run << " steps, " << checks << " checks, " << seconds << " s\n";
}

#ifdef BANK_MODEL_DATABASE
// The same sequences with the bank on a throwaway database, each on an empty
// database of its own: a quarter as many by default, each command being a
// round trip or two.
TEST(BankModelTest, RandomSequencesOnTheDatabaseAgreeWithTheModel) {
    SKIP_WITHOUT_DATABASE();
    testing_support::PostgresServer* server = testing_support::PostgresEnvironment::Server();
    // The added 1 keeps at least one sequence when fewer than four are asked for: 40 gives 11, and
    // 3 gives 1.
    const unsigned long long runs = Env_Number("BANK_MODEL_RUNS", 40) / 4 + 1;
    const int steps = static_cast<int>(Env_Number("BANK_MODEL_STEPS", 120));
    const unsigned long long seed = Env_Number("BANK_SEED", std::random_device{}());
    const auto start = std::chrono::steady_clock::now();
    long checks = 0;
    long steps_run = 0;
    unsigned long long run = 0;
    for (; run < runs; ++run) {
        std::string error;
        const std::string database = server->Create_Database(&error);
        // Without a database there is nothing to run on; the assertion leaves the test at once, so
        // no summary is printed.
        ASSERT_FALSE(database.empty()) << error;
        Sequence sequence(seed + run, steps, server->Connection(database));
        std::string failure;
        const bool agreed = sequence.Run(&failure);
        checks += sequence.Checks();
        steps_run += sequence.Steps_Run();
        if (!agreed) {
            ADD_FAILURE() << "on the database: " << failure;
            break;
        }
    }
    Host().Reset();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "bank model on the database: " << run << " sequences of " << steps
              << " steps from seed " << seed << ", " << steps_run << " steps, " << checks
              << " checks, " << seconds << " s\n";
}
#endif

// Short fixed sequences from random runs that once found a fault, each run
// against the module and the model alike.
class ModelReplayTest : public PluginTest {
protected:
    // May be called before Load_Module, as the tests below do; the module then starts with the
    // players already present.
    void Join(int id, std::optional<std::string> serial, const std::string& name, float credits) {
        host().Add_Player(id, serial, credits, name);
        model.Join(id, Player{serial, name, credits});
    }
    // Checks pages and credits against the model and returns the real pages, so a test can also
    // hold them to literal text. That catches a mistake the model and the module share.
    std::vector<std::string> Say_Both(int id, const std::string& line) {
        const std::vector<std::string> pages = Say(id, line);
        EXPECT_EQ(pages, model.Say(id, line).pages) << line;
        EXPECT_EQ(Credits(id), model.Players().at(id).credits) << line;
        return pages;
    }
    void Restart() {
        Unload_Module();
        model.Restart();
        // Compared between unload and load, so the file is seen just as the unload left it. The
        // model must have a data file by then, or value() throws.
        EXPECT_EQ(Read_File(Data_File()), model.Data_File().value());
        Load_Module();
    }

    // Starts with no data file and no limit set.
    BankModel model{std::nullopt, std::nullopt};
};

// "-0" passes as an amount and reads as minus zero, which "%.0f" shows as
// "-0": pages said "-0 credits" and a new account held the balance "-0".
TEST_F(ModelReplayTest, AnAmountOfMinusZeroShowsAndStoresZero) {
    Join(1, std::string("deadbeef"), "Alice", 100);
    Load_Module();
    std::vector<std::string> pages = Say_Both(1, "!bank dp -0");
    // Stops the test if pages are missing, since the indexing below would read past the end of the
    // list.
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(pages[0], "Your deposit of 0 credits will be made");
    EXPECT_EQ(pages[1], "Your new account balance is: 0 credits");
    // Leaves 5 credits in the account, so the withdrawal of minus zero acts on a real balance and
    // the file at the end shows that it took nothing.
    Say_Both(1, "!bank dp 5");
    pages = Say_Both(1, "!bank wd -0");
    ASSERT_GE(pages.size(), 1u);
    EXPECT_EQ(pages[0], "Your withdrawal of 0 credits will be made");
    Restart();
    EXPECT_EQ(Read_File(Data_File()), "Alice\tdeadbeef\t5\r\n");
}

// A serial of white space alone, with a blank name, made an account line
// that a load trims to nothing: the deposit was gone after a restart.
TEST_F(ModelReplayTest, ASerialOfWhiteSpaceAloneCannotBank) {
    const std::string refused = "The bank cannot identify you; no transaction was made.";
    Join(1, std::string("   "), "", 100);
    Join(2, std::string("\v"), "\t", 100);
    Load_Module();
    for (int id : {1, 2}) {
        const std::vector<std::string> pages = Say_Both(id, "!bank dp 50");
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages[0], refused);
    }
    Restart();
    for (int id : {1, 2}) {
        // Without an amount and after a restart, there must be nothing to pay out: credits still
        // at 100 show that the refused deposit took nothing and that no account came back from the
        // file.
        Say_Both(id, "!bank wd");
        EXPECT_EQ(Credits(id), 100.0f);
    }
}

}  // namespace
