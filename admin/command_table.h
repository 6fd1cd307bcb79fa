// bank-admin's commands: for each its name, how it is called, its help, the
// options it takes, the stores it runs on and its entry point. The runner
// (run.h) checks a command line against its entry and dispatches through it.
#pragma once

#include <string>
#include <vector>

namespace admin {

struct Context;

// The stores a command runs on; on the other it is refused, saying so.
enum class Stores { FILE_ONLY, DATABASE_ONLY, BOTH };

struct CommandEntry {
    const char* name;
    const char* synopsis;
    const char* help;
    int least_operands;
    int most_operands;  // -1: any number
    bool takes_why;     // --why TEXT, required
    bool takes_name;    // --name NAME
    Stores stores;
    // A change: it announces itself in mirt_bank.admin.log first, and holds
    // the stop signals while it runs.
    bool changes;
    int (*run)(Context&);

    bool Runs_On(bool database) const {
        return stores == Stores::BOTH || (stores == Stores::DATABASE_ONLY) == database;
    }
};

// The commands in the order the help lists them.
const std::vector<CommandEntry>& Commands();

// The command of that name; null when there is none.
const CommandEntry* Find_Command(const std::string& name);

}  // namespace admin
