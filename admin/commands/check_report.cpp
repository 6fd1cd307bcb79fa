/*
 * Gathers the problems of a check into one report, prints it as tab-separated rows or as text for
 * people, and turns it into an exit status. The store's part fills the report first, then
 * Check_Intents adds the interrupted changes, and Finish_Check comes last because it adds the side
 * files' problems, prints and picks the status. A problem added after that would be neither
 * printed nor counted.
 */
#include "admin/commands/check_report.h"

#include <algorithm>

#include "admin/context.h"
#include "admin/exit_status.h"
#include "admin/output/display_text.h"
#include "admin/output/table.h"

namespace admin {

void Add_Problem(Report* report, long long line, const char* kind, const std::string& text) {
    report->problems.push_back({line, kind, text});
}

void Print_Check_Report(Context& context, Report* report, const std::vector<SideFile>& sides) {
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
            // Facts are stored under their tsv word, so for people a word like "a-b" is shown as
            // "a b".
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

void Check_Intents(Context& context, Report* report, const IntentJudge& judge) {
    std::vector<Intent> intents;
    std::string error;
    // A log that cannot be read becomes a problem itself, so check still goes on to its report and
    // cannot end in EXIT_DONE.
    if (!Read_Intents(context.directory, &intents, &error)) {
        Add_Problem(report, 0, "admin-log", error);
        return;
    }
    for (size_t i = 0; i < intents.size(); ++i) {
        const Intent& intent = intents[i];
        if (intent.finished) continue;
        // The judge gets the whole list and an index, so it can weigh this intent against the
        // others.
        Add_Problem(report, 0, "interrupted",
                    "a change was cut off before its outcome was logged: " + Intent_Text(intent) +
                        "; " + Effect_Text(judge(intents, i)) +
                        " (bank-admin handled " + intent.id + " --why TEXT once it is seen to)");
    }
}

int Finish_Check(Context& context, Report* report) {
    std::vector<SideFile> sides;
    std::string error;
    // A failed listing does not stop the report: it is printed with whatever sides holds.
    if (!List_Side_Files(context.directory, &sides, &error)) {
        Add_Problem(report, 0, "side-files", error);
    }
    // What a side file keeps aside is not in the bank until someone takes
    // it in: a script checking after a crash must notice.
    for (const SideFile& side : sides) {
        if (!side.set_aside) continue;
        Add_Problem(report, 0, "set-aside",
                    Escaped(side.name) + " holds " + side.holds +
                        "; the bank does not have it: take it in with " + Escaped(side.take_in) +
                        ", then run bank-admin handled " + Escaped(side.name) + " --why TEXT");
    }
    Print_Check_Report(context, report, sides);
    // Unreadable outranks problems: with both, the status is EXIT_UNREACHABLE, though the problems
    // were printed.
    if (report->unreadable) return EXIT_UNREACHABLE;
    return report->problems.empty() ? EXIT_DONE : EXIT_PROBLEMS;
}

}  // namespace admin
