/*
 * Joins text and line feed in one buffer, so one call delivers both.
 */
#include "ledger/bank_report.h"

#include <string.h>

#include "host/string_class.h"

void BankReportClass::Say_Line(const char* text) const {
    // Empty text passes, as a bare line feed.
    if (Function == nullptr || text == nullptr) return;
    StringClass line;
    line.Append(text, static_cast<int>(strlen(text)));
    line.Append("\n", 1);
    Say(line.Peek_Buffer());
}
