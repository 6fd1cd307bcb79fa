// What check found, and how it is printed, whichever store it looked at:
// facts, the side files, then the problems.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "admin/change_log/change_intent.h"
#include "admin/file_store/side_files.h"

namespace admin {

struct Context;

struct Problem {
    long long line;  // 0: not about one line
    std::string kind;
    std::string text;
};

struct Report {
    std::vector<std::pair<std::string, std::string>> facts;  // what, as tsv word and text
    std::vector<Problem> problems;
    bool unreadable = false;  // something the bank needs could not be read
};

void Add_Problem(Report* report, long long line, const char* kind, const std::string& text);

// Prints the report (problems sorted by line) for people or, with --tsv, for
// scripts.
void Print_Check_Report(Context& context, Report* report, const std::vector<SideFile>& sides);

// Every change of mirt_bank.admin.log whose intent has no outcome (a kill or
// a power loss cut it off) is a problem, told with whether it took effect;
// judge is asked only when there is one.
void Check_Intents(Context& context, Report* report, const IntentJudge& judge);

// The end of check on either store: the directory's side files listed, the
// report printed, and check's exit status.
int Finish_Check(Context& context, Report* report);

}  // namespace admin
