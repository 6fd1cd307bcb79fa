// The plug-in's report: every line the bank, its data file, journal, lock,
// settings and database store report goes to the host's console as it is.
#pragma once

#include "ledger/bank_report.h"

BankReportClass Console_Report();
