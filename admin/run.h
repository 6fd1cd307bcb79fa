// bank-admin: the operator's tool on a bank's data directory. Parses the
// command line, prints help, runs one command and gives its exit status
// (exit_status.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace admin {

// Runs bank-admin with its arguments (without the program name).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace admin
