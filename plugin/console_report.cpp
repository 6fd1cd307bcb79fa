#include "plugin/console_report.h"

#include "host/console.h"

namespace {

// The lines are plain text: never a format.
void Report_To_Console(void*, const char* line) { Console_Output("%s", line); }

}  // namespace

BankReportClass Console_Report() { return BankReportClass(&Report_To_Console, nullptr); }
