// Fuzzes the ledger's data-file loader: any bytes as "mirt_bank.tsv", loaded
// by a new BankListClass over the stand-in host.
//
// Checked, besides no crash, sanitizer finding or leaked host block:
// - a file that starts with a UTF-16 byte order mark and a first line with a
//   NUL byte, or holds no line feed but text after a carriage return, is not
//   read: the bank is not available, and neither its saves nor its deletion
//   touch the file;
// - otherwise the accounts loaded are those that reading the file line by
//   line with Read_Line and splitting each line with Next_Field gives, less
//   the lines that do not load (a NUL byte, no name and key, a balance that
//   does not load), and those lines (not blank) are in "mirt_bank.rejected"
//   byte for byte, in order: nothing of the file is dropped unseen;
// - a Save of them leaves no temporary file, and a new ledger loading the
//   saved file gets the same accounts, less those whose balance truncates to
//   0 (a save drops them), each balance losing at most trailing white space
//   (a load trims each line), and rejects no line of it;
// - the ledger's own save at its deletion writes the same bytes again;
// - every loaded balance reads (Read_Balance) as a plain reference reading of
//   its exact decimal or hexadecimal value truncated toward zero, and the
//   load's console line counts those that a 32-bit float read otherwise;
// - an edit taken in at a reload (the file cut to its first half) leaves no
//   account without a copy: each account the bank held that the edit does
//   not hold alike, and that a save would keep, is in the replaced file
//   "mirt_bank.tsv.replaced-..." as the bank held it, and nothing else is.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "file/disk_file.h"
#include "host/console.h"
#include "fuzz/check_failure.h"
#include "fuzz/scratch_folder.h"
#include "ledger/account_line.h"
#include "ledger/balance_text.h"
#include "ledger/bank_account.h"
#include "ledger/bank_list.h"
#include "ledger/bank_names.h"
#include "server/stand_in_host.h"

namespace fs = std::filesystem;

namespace {

// The bank's lines go to the stand-in host's console, as the plug-in hands
// them there, where the checks read them.
void To_Console(void*, const char* line) { Console_Output("%s", line); }
const BankReportClass CONSOLE_REPORT(&To_Console, nullptr);

struct Account {
    std::string name, key, balance;
    bool operator==(const Account& other) const {
        return name == other.name && key == other.key && balance == other.balance;
    }
};

const std::string& Folder() { return fuzzing::Scratch_Folder("bank-fuzz-data-"); }

std::string Data_File() { return (fs::path(Folder()) / BANK_DATA_FILE).string(); }

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void Fail(const std::string& what, const std::string& input) {
    fuzzing::Report_Check_Failure(what, "input of " + std::to_string(input.size()) + " bytes");
}

std::string Shown(const Account& account) {
    std::string text;
    for (const std::string* field : {&account.name, &account.key, &account.balance}) {
        if (!text.empty()) text += " | ";
        for (unsigned char c : *field) {
            char byte[8];
            snprintf(byte, sizeof byte, (c < 0x20 || c >= 0x7F) ? "\\x%02x" : "%c", c);
            text += byte;
        }
    }
    return text;
}

void Expect_Same(const std::vector<Account>& expected, const std::vector<Account>& got,
                 const char* what, const std::string& input) {
    if (expected == got) return;
    std::string report = std::string(what) + ": expected " + std::to_string(expected.size()) +
                         " accounts, got " + std::to_string(got.size());
    for (size_t i = 0; i < expected.size() || i < got.size(); ++i) {
        if (i < expected.size() && i < got.size() && expected[i] == got[i]) continue;
        report += "\n  first difference at " + std::to_string(i) + ": expected " +
                  (i < expected.size() ? Shown(expected[i]) : "none") + ", got " +
                  (i < got.size() ? Shown(got[i]) : "none");
        break;
    }
    Fail(report, input);
}

std::string Rejected_File() { return (fs::path(Folder()) / BANK_REJECTED_FILE).string(); }
std::string Plain_File() { return (fs::path(Folder()) / "plain.tsv").string(); }

bool Is_Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A file the loader must refuse whole: UTF-16, or lines that end in carriage
// returns alone.
bool Unreadable(const std::string& input) {
    if (input.size() >= 2 && ((input[0] == '\xFF' && input[1] == '\xFE') ||
                              (input[0] == '\xFE' && input[1] == '\xFF'))) {
        // UTF-16 text shows a NUL in its first line; a mark and a line feed
        // alone count as UTF-16 too. Without either, the two bytes are the
        // first letters of an ANSI name.
        const size_t feed = input.find('\n');
        const std::string first = input.substr(0, feed == std::string::npos ? input.size() : feed + 1);
        if (first.find('\0') != std::string::npos || (first.size() == 3 && first[2] == '\n')) {
            return true;
        }
    }
    std::string text = input.compare(0, 3, "\xEF\xBB\xBF") == 0 ? input.substr(3) : input;
    if (text.find('\n') != std::string::npos) return false;
    const size_t at = text.find('\r');
    if (at == std::string::npos) return false;
    for (size_t i = at; i < text.size(); ++i) {
        if (!Is_Space(text[i])) return true;
    }
    return false;
}

// The file as the plain line reader sees it (after a UTF-8 byte order mark):
// every line with a name, a key and a balance that loads (or none) is an
// account; every other line but a blank one is rejected as its bytes stand.
std::vector<Account> Read_Plainly(const std::string& input, std::string* rejected) {
    const std::string text = input.compare(0, 3, "\xEF\xBB\xBF") == 0 ? input.substr(3) : input;
    {
        std::ofstream out(Plain_File(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::vector<Account> accounts;
    DiskFileClass file;
    if (!file.Open_Named(Plain_File().c_str(), RIGHTS_READ)) Fail("cannot open the plain file", input);
    StringClass line;
    size_t start = 0;
    while (BankListClass::Read_Line(file, line)) {
        const size_t feed = text.find('\n', start);
        const size_t end = feed == std::string::npos ? text.size() : feed + 1;
        const std::string raw = text.substr(start, end - start);
        start = end;
        char* position = line.Peek_Buffer();
        const char* name = BankListClass::Next_Field(position);
        const char* key = BankListClass::Next_Field(position);
        const char* balance = BankListClass::Next_Field(position);
        const bool nul = raw.find('\0') != std::string::npos;
        if (!nul && name != nullptr && key != nullptr &&
            (balance == nullptr || Balance_Text_Loads(balance))) {
            accounts.push_back(Account{name, key, balance != nullptr ? balance : ""});
        } else if (nul || name != nullptr) {
            *rejected += raw + (feed == std::string::npos ? "\r\n" : "");
        }
    }
    file.Close();
    line.Free();
    if (start != text.size()) Fail("Read_Line read fewer lines than the file has", input);
    return accounts;
}

std::string Balance_Text(const BankAccountClass* account) {
    char text[CREDITS_TEXT_SIZE];
    return account->Get_Balance_Text(text);
}

std::vector<Account> Accounts_Of(const BankListClass& ledger) {
    std::vector<Account> accounts;
    for (int i = 0; i < ledger.Get_Account_Count(); ++i) {
        const BankAccountClass* account = ledger.Get_Account(i);
        accounts.push_back(
            Account{std::string(account->Name), std::string(account->Key), Balance_Text(account)});
    }
    return accounts;
}

std::string Without_Trailing_Space(std::string text) {
    while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) {
        text.pop_back();
    }
    return text;
}

// The reference reading of a balance text: the number at its start (white
// space skipped) as its exact value truncated toward zero, by digit strings.
// *value is set when it is a balance (within 2^63 - 1 in size); false when
// it is none (infinite, NaN, too large). Text that is no number reads as 0.
bool Reference_Balance(const std::string& text, long long* value) {
    size_t at = 0;
    while (at < text.size() && Is_Space(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    auto lower = [&](size_t i) {
        return i < text.size() ? static_cast<char>(tolower(static_cast<unsigned char>(text[i])))
                               : '\0';
    };
    if (lower(at) == 'i' && lower(at + 1) == 'n' && lower(at + 2) == 'f') return false;
    if (lower(at) == 'n' && lower(at + 1) == 'a' && lower(at + 2) == 'n') return false;
    const bool hex = lower(at) == '0' && lower(at + 1) == 'x' &&
                     (isxdigit(static_cast<unsigned char>(lower(at + 2))) ||
                      (lower(at + 2) == '.' && isxdigit(static_cast<unsigned char>(lower(at + 3)))));
    if (hex) at += 2;
    auto is_digit = [&](size_t i) {
        const unsigned char c = static_cast<unsigned char>(lower(i));
        return hex ? isxdigit(c) != 0 : (c >= '0' && c <= '9');
    };
    std::string whole, fraction;
    while (is_digit(at)) whole += lower(at++);
    if (lower(at) == '.') {
        size_t after = at + 1;
        while (is_digit(after)) fraction += lower(after++);
        if (!whole.empty() || !fraction.empty()) at = after;
    }
    if (whole.empty() && fraction.empty()) {
        *value = 0;
        return true;
    }
    long long exponent = 0;
    if (lower(at) == (hex ? 'p' : 'e')) {
        size_t e = at + 1;
        bool minus = false;
        if (lower(e) == '-' || lower(e) == '+') minus = lower(e++) == '-';
        if (lower(e) >= '0' && lower(e) <= '9') {
            for (; lower(e) >= '0' && lower(e) <= '9'; ++e) {
                if (exponent < 100000) exponent = exponent * 10 + (lower(e) - '0');
            }
            if (minus) exponent = -exponent;
        }
    }
    // Digits of one place each: decimal digits, or the bits of hex digits.
    std::string places;
    long long point = 0;
    if (hex) {
        for (const std::string* part : {&whole, &fraction}) {
            for (char c : *part) {
                const int digit = isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10;
                for (int bit = 3; bit >= 0; --bit) places += ((digit >> bit) & 1) ? '1' : '0';
            }
        }
        point = 4 * static_cast<long long>(whole.size()) + exponent;
    } else {
        places = whole + fraction;
        point = static_cast<long long>(whole.size()) + exponent;
    }
    const size_t first = places.find_first_not_of('0');
    if (first == std::string::npos) {
        *value = 0;
        return true;
    }
    // The whole part: the places before the point, zeros past the last.
    if (point <= static_cast<long long>(first)) {
        *value = 0;
        return true;
    }
    if (point - static_cast<long long>(first) > (hex ? 63 : 19)) return false;
    std::string integer = places.substr(first, static_cast<size_t>(std::min<long long>(
                                                    point, static_cast<long long>(places.size())) -
                                                static_cast<long long>(first)));
    integer.append(static_cast<size_t>(std::max<long long>(
                       0, point - static_cast<long long>(places.size()))),
                   '0');
    unsigned long long magnitude = 0;
    if (hex) {
        for (char c : integer) magnitude = magnitude * 2 + static_cast<unsigned long long>(c - '0');
    } else {
        if (integer.size() == 19 && integer > "9223372036854775807") return false;
        magnitude = std::stoull(integer);
    }
    if (magnitude > 9223372036854775807ull) return false;
    *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

// A save keeps an account when its balance, read exactly and truncated
// toward zero, is not 0; a text that is no number reads as 0.
bool Kept_By_Save(const Account& account) {
    long long value = 0;
    return !Reference_Balance(account.balance, &value) || value != 0;
}

// Every loaded balance reads as the reference says; the count of those the
// float reading read otherwise, as the load's console line should give it.
int Check_Balances(const std::vector<Account>& accounts, const std::string& input) {
    int otherwise = 0;
    for (const Account& account : accounts) {
        if (account.balance.empty()) continue;
        long long expected = 0;
        int64_t got = 0;
        if (!Reference_Balance(account.balance, &expected)) {
            Fail("a balance beyond the range loaded: " + Shown(account), input);
        }
        if (!Read_Balance(account.balance.c_str(), &got) || got != expected) {
            Fail("balance read as " + std::to_string(got) + ", not " + std::to_string(expected) +
                     ": " + Shown(account),
                 input);
        }
        int64_t earlier = 0;
        if (!Is_Plain_Balance(account.balance.c_str()) &&
            (!Read_Balance_As_Float(account.balance.c_str(), &earlier) || earlier != got)) {
            ++otherwise;
        }
    }
    return otherwise;
}

// The number a console line starting "Bank System: N balance" gives; 0 when
// there is none.
int Said_Otherwise(const standin::Host& host) {
    for (const std::string& line : host.Console_Text()) {
        int count = 0;
        char word[16] = {0};
        if (sscanf(line.c_str(), "Bank System: %d %15s of the data file", &count, word) == 2 &&
            (std::string(word) == "balance" || std::string(word) == "balances")) {
            return count;
        }
    }
    return 0;
}

bool Same_Key(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The accounts of every replaced file in the folder, in the data file's
// format, and the files removed.
std::vector<Account> Take_Replaced(const std::string& input) {
    std::vector<Account> accounts;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("mirt_bank.tsv.replaced-", 0) != 0) continue;
        std::string rejected;
        for (const Account& account : Read_Plainly(Read(entry.path().string()), &rejected)) {
            accounts.push_back(account);
        }
        if (!rejected.empty()) Fail("the replaced file holds a line that does not load", input);
        fs::remove(entry.path(), error);
    }
    return accounts;
}

// Takes in the file cut to its first half, as an outside edit at event 12:
// every account held that the edit does not hold alike, and that a save
// would keep, is kept in the replaced file as it was held, and only those.
void Check_Reload(BankListClass* ledger, const std::string& input) {
    const std::string edit = input.substr(0, input.size() / 2);
    if (Unreadable(edit)) return;
    const std::vector<Account> held = Accounts_Of(*ledger);
    {
        std::ofstream out(Data_File(), std::ios::binary | std::ios::trunc);
        out.write(edit.data(), static_cast<std::streamsize>(edit.size()));
    }
    std::error_code error;
    fs::last_write_time(Data_File(), fs::last_write_time(Data_File()) - std::chrono::hours(48),
                        error);
    if (error) Fail("cannot set the edit's time", input);
    std::string rejected;
    const std::vector<Account> edited = Read_Plainly(edit, &rejected);
    ledger->Load();
    Expect_Same(edited, Accounts_Of(*ledger), "taking in the edit", input);
    std::vector<Account> expected;
    for (const Account& account : held) {
        const Account* other = nullptr;
        for (const Account& candidate : edited) {
            if (Same_Key(candidate.key, account.key)) {
                other = &candidate;
                break;
            }
        }
        long long mine = 0, theirs = 0;
        const bool same =
            other != nullptr && other->name == account.name &&
            (other->balance == account.balance ||
             (Reference_Balance(account.balance, &mine) &&
              Reference_Balance(other->balance, &theirs) && mine == theirs));
        if (same || (other == nullptr && !Kept_By_Save(account))) continue;
        expected.push_back(account);
        // Read back, the last field loses trailing white space, as a load trims.
        expected.back().balance = Without_Trailing_Space(account.balance);
    }
    Expect_Same(expected, Take_Replaced(input), "the accounts the edit replaced", input);
}


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    standin::Host::Get().Reset();
    standin::Host::Get().Set_Data_Directory(Folder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    standin::Host& host = standin::Host::Get();
    host.Reset();
    host.Set_Data_Directory(Folder());
    const long baseline = host.Live_Allocations();
    {
        std::ofstream out(Data_File(), std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }

    std::error_code error;
    fs::remove(Rejected_File(), error);

    if (Unreadable(input)) {
        BankListClass* ledger = new BankListClass(CONSOLE_REPORT);
        if (ledger == nullptr) Fail("no ledger", input);
        if (ledger->Is_Available()) Fail("a file it cannot read left the bank available", input);
        if (ledger->Get_Account_Count() != 0) Fail("a file it cannot read gave accounts", input);
        ledger->Save();
        delete ledger;
        if (Read(Data_File()) != input) Fail("a file it cannot read was written over", input);
        if (fs::exists(Rejected_File(), error)) Fail("a file it cannot read left rejects", input);
    } else {
        std::string rejected;
        const std::vector<Account> plain = Read_Plainly(input, &rejected);
        Take_Replaced(input);
        BankListClass* ledger = new BankListClass(CONSOLE_REPORT);
        if (ledger == nullptr) Fail("no ledger", input);
        if (!ledger->Is_Available()) Fail("a readable file left the bank not available", input);
        Expect_Same(plain, Accounts_Of(*ledger), "loading", input);
        const int otherwise = Check_Balances(plain, input);
        if (Said_Otherwise(host) != otherwise) {
            Fail("the load said " + std::to_string(Said_Otherwise(host)) +
                     " balances read otherwise than the float reading, not " +
                     std::to_string(otherwise),
                 input);
        }
        const std::string kept_aside =
            fs::exists(Rejected_File(), error) ? Read(Rejected_File()) : "";
        if (kept_aside != rejected) {
            Fail("the rejected lines are " + std::to_string(kept_aside.size()) +
                     " bytes, not the " + std::to_string(rejected.size()) +
                     " of the lines that did not load",
                 input);
        }

        ledger->Save();
        std::vector<Account> kept;
        for (const Account& account : plain) {
            if (Kept_By_Save(account)) kept.push_back(account);
        }
        Expect_Same(kept, Accounts_Of(*ledger), "saving (in memory)", input);
        if (fs::exists(Data_File() + ".tmp", error))
            Fail("the save left its temporary file", input);
        const std::string saved = Read(Data_File());
        delete ledger;
        if (Read(Data_File()) != saved) Fail("the second save wrote other bytes", input);

        ledger = new BankListClass(CONSOLE_REPORT);
        if (ledger == nullptr) Fail("no ledger", input);
        std::vector<Account> reloaded = Accounts_Of(*ledger);
        delete ledger;
        for (Account& account : kept) account.balance = Without_Trailing_Space(account.balance);
        Expect_Same(kept, reloaded, "loading the saved file", input);
        const std::string after = fs::exists(Rejected_File(), error) ? Read(Rejected_File()) : "";
        if (after != kept_aside) Fail("loading the saved file rejected lines of it", input);

        // The file as a bank holds it, then cut short from outside.
        {
            std::ofstream out(Data_File(), std::ios::binary | std::ios::trunc);
            out.write(input.data(), static_cast<std::streamsize>(input.size()));
        }
        ledger = new BankListClass(CONSOLE_REPORT);
        if (ledger == nullptr) Fail("no ledger", input);
        Check_Reload(ledger, input);
        delete ledger;
        fs::remove(Rejected_File(), error);
    }

    if (host.Live_Allocations() != baseline) {
        Fail("the ledgers kept " + std::to_string(host.Live_Allocations() - baseline) +
                 " host blocks",
             input);
    }
    return 0;
}
