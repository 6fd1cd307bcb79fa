// The balances of one load that read otherwise than earlier builds read them:
// those read a balance text other than plain digits through a 32-bit float
// ("1e18" as 999999984306749440), this one reads its exact value truncated
// toward zero. Counted, with the first few kept, for one console line.
#pragma once

#include <stdint.h>

#include "host/memory.h"
#include "host/string_class.h"
#include "ledger/bank_report.h"

class FloatReadingsClass : public HostObjectClass {
public:
    FloatReadingsClass() : Count(0) {}

    // Looks at one loaded balance text (not plain digits) on line number.
    void Consider(const char* text, int number);

    int Get_Count() const { return Count; }

    // The line for the data file at path ("Bank System: ..."), naming the
    // first SHOWN balances, to report; nothing when none read otherwise.
    void Report(const char* path, const BankReportClass& report) const;

    static const int SHOWN = 3;

private:
    struct SampleClass {
        StringClass Text;
        int Line;
        int64_t Exact;
        bool Float_Loads;
        int64_t Float;
    };
    int Count;
    SampleClass Samples[SHOWN];
};
