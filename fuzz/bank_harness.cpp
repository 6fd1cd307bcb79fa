#include "fuzz/bank_harness.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <system_error>

#include "ledger/balance_text.h"
#include "ledger/bank_account.h"
#include "ledger/bank_list.h"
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
        if (system == nullptr || system->bankList == nullptr) Fail("the module built no ledger", "");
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
    fprintf(stderr, "fuzz check failed: %s\n  input: %s\n", what.c_str(), Shown(input).c_str());
    fflush(stderr);
    abort();
}

const std::string& Data_Folder() {
    static const std::string* folder = [] {
        std::error_code error;
        const fs::path base = fs::temp_directory_path(error);
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = base / ("bank-fuzz-" + std::to_string(random()));
            if (fs::create_directory(candidate, error)) {
                static std::string path = candidate.string();
                atexit([] {
                    std::error_code ignored;
                    fs::remove_all(path, ignored);
                });
                return &path;
            }
        }
        Fail("cannot make a scratch folder under " + base.string(), "");
    }();
    return *folder;
}

BankListClass& Bank() { return *Module().ledger; }

void Reset_Bank(const std::string& settings, const std::string& data) {
    BankListClass& bank = Bank();
    for (const standin::Player* player : Host().Players()) Host().Remove_Player(player->id);
    Host().Clear_Records();

    const fs::path folder(Data_Folder());
    const fs::path settings_file = folder / "mirt_bank.ini";
    std::error_code error;
    if (settings.empty()) {
        fs::remove(settings_file, error);
    } else {
        Write(settings_file, settings);
    }
    Host().Raise_Event(0);

    // Stamps counting back from well before the run began, two seconds (the
    // stamp's resolution) apart: never one the ledger saw, never one of its
    // own saves.
    static fs::file_time_type next_stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    const fs::path data_file = folder / "mirt_bank.tsv";
    Write(data_file, data);
    fs::last_write_time(data_file, next_stamp, error);
    if (error) Fail("cannot set the data file's time: " + error.message(), data);
    next_stamp -= std::chrono::seconds(2);
    const unsigned int stamp_before = bank.Stamp;
    Host().Raise_Event(12);
    if (bank.Stamp == stamp_before) Fail("event 12 did not read the data file", data);
    Host().Clear_Records();
}

Total Bank_Total() {
    Total total;
    double magnitude = 0;
    bool whole = true;
    for (const standin::Player* player : Host().Players()) {
        const float credits = player->object->Get_Money();
        total.sum += credits;
        magnitude += fabs(static_cast<double>(credits));
        if (fabsf(credits) > total.largest_credits || credits != credits) {
            total.largest_credits = fabsf(credits);
        }
    }
    BankListClass& bank = Bank();
    for (int i = 0; i < bank.Get_Account_Count(); ++i) {
        const float balance = Balance_Value(Field_Text(bank.Get_Account(i)->Balance));
        total.sum += balance;
        magnitude += fabs(static_cast<double>(balance));
        if (balance != truncf(balance)) whole = false;
    }
    total.exact = whole && magnitude < 16777216.0;  // false for NaN too
    return total;
}

void Check_Conserved(const Total& before, const Total& after, const std::string& command,
                     const std::string& input) {
    if (!before.exact) return;
    const float largest =
        before.largest_credits > after.largest_credits ? before.largest_credits : after.largest_credits;
    const double slack = static_cast<double>(nextafterf(largest, INFINITY) - largest);
    if (fabs(after.sum - before.sum) <= slack) return;
    char numbers[128];
    snprintf(numbers, sizeof numbers, "credits plus balances went from %.6f to %.6f", before.sum,
             after.sum);
    Fail(std::string(numbers) + " through \"" + command + "\"", input);
}

void Check_Pages(size_t first, const std::string& input) {
    const auto& pages = Host().All_Pages();
    for (size_t i = first; i < pages.size(); ++i) {
        bool known = false;
        for (const char* message : MESSAGES) known = known || Matches(pages[i].text.c_str(), message);
        if (!known) Fail("a page that is none of the bank's messages: \"" + pages[i].text + "\"", input);
    }
}

}  // namespace fuzzing
