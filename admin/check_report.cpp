/*
 * Sorts what a check found, writes it with the facts and the side files, and turns the outcome
 * into an exit status. Finish_Check lists the side files first, because a failed listing becomes
 * one more problem, which has to be in the report before it is printed and before the status is
 * chosen. The two output forms draw on the same data, but only the one for people says so when
 * there are no problems.
 */
#include "admin/check_report.h"

#include <algorithm>

#include "admin/display_text.h"
#include "admin/exit_status.h"
#include "admin/table.h"

namespace admin {

void Add_Problem(Report* report, long long line, const char* kind, const std::string& text) {
    report->problems.push_back({line, kind, text});
}

void Print_Check_Report(Context& context, Report* report, const std::vector<SideFile>& sides) {
    // Problems about no single line carry 0 and so come first; std::sort promises no order among
    // problems of the same line.
    std::sort(report->problems.begin(), report->problems.end(),
              [](const Problem& a, const Problem& b) { return a.line < b.line; });
    std::ostream& out = context.out;
    if (context.invocation.tsv) {
        for (const auto& fact : report->facts)
            out << "fact\t" << fact.first << '\t' << fact.second << '\n';
        for (const Problem& problem : report->problems) {
            out << "problem\t" << problem.line << '\t' << problem.kind << '\t' << problem.text
                << '\n';
        }
        for (const SideFile& side : sides) {
            out << "side-file\t" << Escaped(side.name) << '\t' << side.count << '\t' << side.unit
                << '\n';
        }
    } else {
        for (const auto& fact : report->facts) {
            std::string what = fact.first;
            // The fact's word is hyphenated for scripts, so "a-b" is shown to people as "a b".
            std::replace(what.begin(), what.end(), '-', ' ');
            out << what << ": " << fact.second << '\n';
        }
        if (!sides.empty()) {
            out << "side files:\n";
            Table table({"FILE", "HOLDS", ""}, {false, true, false});
            for (const SideFile& side : sides) {
                table.Add({Escaped(side.name), std::to_string(side.count), side.unit});
            }
            table.Print(out, false);
        }
        if (report->problems.empty()) {
            out << "no problems found\n";
        } else {
            out << report->problems.size() << " problem(s):\n";
            for (const Problem& problem : report->problems) {
                out << "  ";
                if (problem.line > 0) out << "line " << problem.line << ": ";
                out << problem.text << '\n';
            }
        }
    }
}

int Finish_Check(Context& context, Report* report) {
    std::vector<SideFile> sides;
    std::string error;
    if (!List_Side_Files(context.directory, &sides, &error)) {
        Add_Problem(report, 0, "side-files", error);
    }
    Print_Check_Report(context, report, sides);
    // Tested before the problems, so an unreadable bank gives EXIT_UNREACHABLE even when problems
    // were also found.
    if (report->unreadable) return EXIT_UNREACHABLE;
    return report->problems.empty() ? EXIT_DONE : EXIT_PROBLEMS;
}

}  // namespace admin
