// bank-admin's command line: the arguments parsed, the help texts, and a
// command's options and operands checked against its entry in the table.
#pragma once

#include <string>
#include <vector>

#include "admin/command_table.h"
#include "admin/context.h"

namespace admin {

// Parses the arguments (without the program name); false with *error for
// bad use.
bool Parse(const std::vector<std::string>& args, Invocation* invocation, std::string* error);

// bank-admin --help.
std::string Usage_Text();

// bank-admin COMMAND --help.
std::string Command_Help(const CommandEntry& command);

// What is wrong with the options and operands given to command, told after
// "bank-admin: COMMAND: "; empty when nothing is.
std::string Use_Error(const Invocation& invocation, const CommandEntry& command);

// Why command is refused on the store of the directory (database or the
// data file); empty when it runs there.
std::string Store_Refusal(const CommandEntry& command, bool database);

}  // namespace admin
