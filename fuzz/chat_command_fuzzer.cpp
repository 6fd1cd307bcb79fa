// Fuzzes the "!bank" chat command through the real module: any player
// credits, any existing balance and limit, any serial and name, any words.
//
// The input is text, one field a line:
//   1  the player's credits (read with strtof; anything, "nan" and "1e30" too)
//   2  the balance of the player's account in the data file; empty for none
//   3  the MirtBankLimit value in the settings file; empty for no key
//   4  the player's serial hash; "-" for none
//   5  the player's name
//   6+ chat lines the player types, e.g. "!bank dp 100" (at most 16)
// Checked: every page is one of the bank's own messages, nothing goes to the
// console, and over all the chat lines the player's credits plus the bank's
// balances stay the same (where floats hold them exactly).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzz/bank_harness.h"
#include "server/stand_in_host.h"

namespace {

const int PLAYER = 1;
const size_t MOST_LINES = 16;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Field(const std::vector<std::string>& lines, size_t index) {
    return index < lines.size() ? lines[index] : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::Bank();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = Lines(input);
    const float credits = strtof(Field(lines, 0).c_str(), nullptr);
    const std::string balance = Field(lines, 1);
    const std::string limit = Field(lines, 2);
    const std::string serial_text = Field(lines, 3);
    const std::string name = Field(lines, 4);

    std::optional<std::string> serial;
    if (serial_text != "-") serial = serial_text;
    // The account in the data file is the player's own (its key the serial),
    // as a player who banked in an earlier session finds it.
    std::string ledger;
    if (!balance.empty())
        ledger = "Earlier\t" + (serial ? *serial : "nobody") + "\t" + balance + "\r\n";
    std::string settings = "[MirtBankSystem]\r\n";
    if (!limit.empty()) settings += "MirtBankLimit=" + limit + "\r\n";
    fuzzing::Reset_Bank(settings, ledger);

    standin::Host& host = standin::Host::Get();
    if (!host.Add_Player(PLAYER, serial, credits, name))
        fuzzing::Fail("cannot add the player", input);
    fuzzing::CreditAudit audit(input);
    std::string said;
    for (size_t i = 5; i < lines.size() && i < 5 + MOST_LINES; ++i) {
        const size_t pages = host.All_Pages().size();
        host.Say(PLAYER, lines[i]);
        audit.Command_Ran();
        said += "\n  " + lines[i];
        fuzzing::Check_Pages(pages, input);
    }
    // Before the audit, whose save and reload may rightly speak (a balance
    // text that reads otherwise than a float read it, say).
    if (!host.Console_Text().empty()) {
        fuzzing::Fail("a chat command wrote to the console: " + host.Console_Text().front(), input);
    }
    audit.Check(said);
    host.Remove_Player(PLAYER);
    return 0;
}
