#include "fuzz/bank_harness.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "fuzz/check_failure.h"
#include "fuzz/scratch_folder.h"
#include "ledger/bank_list.h"
#include "ledger/bank_names.h"
#include "plugin/bank_system.h"
#include "server/module_loader.h"
#include "server/stand_in_host.h"

namespace fuzzing {

namespace fs = std::filesystem;

namespace {

standin::Host& Host() { return standin::Host::Get(); }

// Printable form of an input for failure reports.
std::string Shown(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c == '\n') {
            shown += "\\n\n    ";
        } else if (c < 0x20 || c >= 0x7F || c == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) Fail("cannot write " + path.string(), bytes);
}

struct Loaded {
    std::unique_ptr<standin::PluginModule> module;
    BankListClass* ledger = nullptr;
};

Loaded& Module() {
    static Loaded* loaded = [] {
        Host().Set_Data_Directory(Data_Folder());
        auto* result = new Loaded();
        std::string error;
        result->module = standin::PluginModule::Load(BANK_MODULE_PATH, &error);
        if (!result->module) Fail("cannot load " BANK_MODULE_PATH ": " + error, "");
        auto* system = static_cast<BankSystemClass*>(result->module->Plugin_Init());
        if (system == nullptr || system->bankList == nullptr)
            Fail("the module built no ledger", "");
        result->ledger = system->bankList;
        // Unloaded ahead of the folder's removal, so its last save lands there.
        atexit([] {
            Module().module.reset();
            Host().Reset();
        });
        return result;
    }();
    return *loaded;
}

// Messages the bank pages, "%.0f" standing for a number.
const char* const MESSAGES[] = {
    "use !bank dp|wd [CREDITS] to depose or withdraw credits from bank",
    "The current limit is: %.0f credits.",
    "Your account balance is: %.0f credits",
    "You don't have enough credits!",
    "Nice try ;)",
    "Your balance of %.0f credits is over the currently limit of %.0f credits. ",
    "Your maximum deposit of %.0f credits will be made",
    "Your deposit of %.0f credits will be made",
    "Your new account balance is: %.0f credits",
    "You don't have an account yet. For more information type: !bank info",
    "Your withdrawal of %.0f credits will be made",
    "Your balance is 0 credits",
    "Your maximum withdrawal of %.0f credits will be made",
    "The bank cannot identify you; no transaction was made.",
    "The bank cannot record this transaction now; no credits were moved.",
    "The bank is not available right now.",
};

// A number as "%.0f" prints a double: digits with an optional sign, or an
// infinity or NaN as glibc and MinGW's C99 printf spell them.
const char* Skip_Number(const char* text) {
    if (*text == '-') ++text;
    if (strncmp(text, "inf", 3) == 0 || strncmp(text, "nan", 3) == 0) return text + 3;
    const char* start = text;
    while (*text >= '0' && *text <= '9') ++text;
    return text == start ? nullptr : text;
}

bool Matches(const char* page, const char* message) {
    while (*message != '\0') {
        if (strncmp(message, "%.0f", 4) == 0) {
            page = Skip_Number(page);
            if (page == nullptr) return false;
            message += 4;
        } else if (*page++ != *message++) {
            return false;
        }
    }
    return *page == '\0';
}

}  // namespace

void Fail(const std::string& what, const std::string& input) {
    Report_Check_Failure(what, "input: " + Shown(input));
}

const std::string& Data_Folder() { return Scratch_Folder("bank-fuzz-"); }

BankListClass& Bank() { return *Module().ledger; }

namespace {

// Writes the data file with a stamp of its own and has the ledger read it
// (event 12). Stamps count back from well before the run began, two seconds
// (the stamp's resolution) apart: never one the ledger saw, never one of its
// own saves.
void Load_Data(const std::string& data, const std::string& input) {
    static fs::file_time_type next_stamp =
        fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    const fs::path data_file = fs::path(Data_Folder()) / BANK_DATA_FILE;
    Write(data_file, data);
    std::error_code error;
    fs::last_write_time(data_file, next_stamp, error);
    if (error) Fail("cannot set the data file's time: " + error.message(), input);
    next_stamp -= std::chrono::seconds(2);
    const unsigned int stamp_before = Bank().Get_File().Stamp;
    Host().Raise_Event(12);
    if (Bank().Get_File().Stamp == stamp_before) Fail("event 12 did not read the data file", input);
}

}  // namespace

void Reset_Bank(const std::string& settings, const std::string& data) {
    for (const standin::Player* player : Host().Players()) Host().Remove_Player(player->id);
    Host().Clear_Records();
    const fs::path settings_file = fs::path(Data_Folder()) / BANK_SETTINGS_FILE;
    std::error_code error;
    if (settings.empty()) {
        fs::remove(settings_file, error);
    } else {
        Write(settings_file, settings);
    }
    Host().Raise_Event(0);
    Load_Data(data, data);
    Host().Clear_Records();
}

double Players_Credits(bool magnitudes) {
    double sum = 0;
    for (const standin::Player* player : Host().Players()) {
        const double credits = player->object->Get_Money();
        sum += magnitudes ? fabs(credits) : credits;
    }
    return sum;
}

namespace {

struct Saved {
    std::string bytes;
    std::vector<std::string> accounts;  // "KEY TAB BALANCE" of each line
    double sum = 0;
    double magnitude = 0;
    bool whole = true;
};

// Saves the ledger (event 16) and reads the balances back from the file:
// one "name TAB key TAB balance CR LF" line per account.
Saved Save_And_Read(const std::string& input) {
    Host().Raise_Event(16);
    std::ifstream file(fs::path(Data_Folder()) / BANK_DATA_FILE, std::ios::binary);
    if (!file) Fail("event 16 left no data file", input);
    Saved saved;
    saved.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    std::istringstream in(saved.bytes);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t', line.find('\t') + 1);
        if (tab == std::string::npos || line.back() != '\r') {
            Fail("a saved line is not name, key, balance: " + line, input);
        }
        // The key and the balance; a load trims the line, so white space
        // at the balance's end does not come back (it holds no credit).
        std::string account = line.substr(line.find('\t') + 1, line.size() - line.find('\t') - 2);
        while (!account.empty() &&
               (account.back() == ' ' || (account.back() >= '\t' && account.back() <= '\r'))) {
            account.pop_back();
        }
        saved.accounts.push_back(account);
        // A text that is no number holds 0 credits.
        float balance = strtof(line.substr(tab + 1, line.size() - tab - 2).c_str(), nullptr);
        if (balance != balance) balance = 0;
        saved.sum += balance;
        saved.magnitude += fabs(static_cast<double>(balance));
        if (balance != truncf(balance)) saved.whole = false;
    }
    return saved;
}

const double EXACT_BELOW = 16777216.0;  // 2^24

}  // namespace

CreditAudit::CreditAudit(const std::string& input) : input_(input) {
    const Saved saved = Save_And_Read(input);
    expected_ = Players_Credits() + saved.sum;
    bound_ = Players_Credits(true) + saved.magnitude;
    exact_ = saved.whole && bound_ < EXACT_BELOW;  // false for NaN too
}

void CreditAudit::Host_Moved(double before, double after) {
    expected_ += after - before;
    // Transfers never raise the sum of magnitudes; what the host hands out may.
    bound_ += Players_Credits(true);
    exact_ = exact_ && bound_ < EXACT_BELOW;
}

void CreditAudit::Check(const std::string& commands) {
    const Saved saved = Save_And_Read(input_);
    // The saved file, read at the next start, gives the same accounts (a
    // name may lose white space ahead of it and a balance after it, which
    // the load trims).
    Load_Data(saved.bytes, input_);
    if (Save_And_Read(input_).accounts != saved.accounts) {
        Fail("the saved ledger reads back with other accounts:\n" + saved.bytes, input_);
    }
    if (!exact_) return;
    const double now = Players_Credits() + saved.sum;
    // Whole credits move exactly; fractional credits may round once per
    // command, by at most one float step at the largest value in play.
    const float largest = static_cast<float>(bound_);
    const double step = static_cast<double>(nextafterf(largest, INFINITY) - largest);
    if (fabs(now - expected_) <= step * commands_) return;
    char numbers[160];
    snprintf(numbers, sizeof numbers, "credits in play went from %.6f to %.6f over %d commands",
             expected_, now, commands_);
    Fail(std::string(numbers) + ": " + commands, input_);
}

void Check_Pages(size_t first, const std::string& input) {
    const auto& pages = Host().All_Pages();
    for (size_t i = first; i < pages.size(); ++i) {
        bool known = false;
        for (const char* message : MESSAGES)
            known = known || Matches(pages[i].text.c_str(), message);
        if (!known)
            Fail("a page that is none of the bank's messages: \"" + pages[i].text + "\"", input);
    }
}

}  // namespace fuzzing
