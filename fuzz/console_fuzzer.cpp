// Fuzzes the bank-server console's command lines (join, leave, say, credits,
// event, players, quit, and anything else) against the stand-in host with
// the real module loaded. Each input is a script, one command a line, run
// over an empty ledger with no settings file.
//
// Checked: no crash or sanitizer finding; a line that fails says why; every
// page is one of the bank's own messages; and over the script the players'
// credits plus the bank's balances change only by what join, leave and
// credits lines hand out or take (where floats hold them exactly).
#include <stddef.h>
#include <stdint.h>

#include <sstream>
#include <string>

#include "fuzz/bank_harness.h"
#include "server/console.h"
#include "server/stand_in_host.h"

namespace {

const int MOST_LINES = 64;

// The command word, split off as the console splits it (at blanks and tabs).
std::string Command_Word(const std::string& line) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    const size_t end = line.find_first_of(" \t", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool Moves_Credits_By_Design(const std::string& line) {
    const std::string command = Command_Word(line);
    return command == "join" || command == "leave" || command == "credits";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::Bank();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzzing::Reset_Bank("", "");
    standin::Host& host = standin::Host::Get();

    std::ostringstream out;
    std::ostringstream err;
    standin::Console console(out, err);
    // Lines as Console::Run reads them.
    std::istringstream script(input);
    fuzzing::CreditAudit audit(input);
    std::string line;
    for (int number = 1;
         number <= MOST_LINES && !console.Quit_Requested() && std::getline(script, line);
         ++number) {
        const bool by_host = Moves_Credits_By_Design(line);
        const double credits = fuzzing::Players_Credits();
        const size_t pages = host.All_Pages().size();
        const size_t errors = err.str().size();
        const bool done = console.Execute(line, number);
        if (!done && err.str().size() == errors) {
            fuzzing::Fail("a line failed without an error line: " + line, input);
        }
        if (by_host) {
            audit.Host_Moved(credits, fuzzing::Players_Credits());
        } else {
            audit.Command_Ran();
        }
        fuzzing::Check_Pages(pages, input);
    }
    audit.Check("the script");
    return 0;
}
