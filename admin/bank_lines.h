// The bank's console lines in bank-admin. The parts of the ledger the tool
// runs (the bank, its data file, journal and lock, the settings) report here
// instead of to a console: the tool passes them on to standard error where
// a server's operator would have read them, or decides by them. One list per
// run, which every command context of the run shares.
#pragma once

#include <string>
#include <vector>

#include "ledger/bank_report.h"

namespace admin {

class BankLines {
public:
    // A report that appends each line here, as it is (with its line end).
    BankReportClass Report() { return BankReportClass(&Take, this); }

    // The lines reported since the last Clear, in order.
    const std::vector<std::string>& Lines() const { return lines_; }
    void Clear() { lines_.clear(); }

    // line without the line feed and carriage returns it ends in.
    static std::string Text_Of(std::string line);

private:
    static void Take(void* context, const char* line);

    std::vector<std::string> lines_;
};

}  // namespace admin
