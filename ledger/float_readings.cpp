/*
 * Compares two readings of a balance text, the exact one and the one through a float, and collects
 * those that differ. Consider is called per balance during a load and fills Samples in file order;
 * Report then turns the count and samples into a single console line. Count runs on past the
 * samples kept, so it must never serve as an index without a check against SHOWN.
 */
#include "ledger/float_readings.h"

#include <string.h>

#include "file/console_text.h"
#include "ledger/balance_text.h"
#include "ledger/whole_credits.h"

namespace {

void Append_Credits(StringClass* line, int64_t value) {
    char text[CREDITS_TEXT_SIZE];
    const int length = Format_Credits(value, text);
    line->Append(text, length);
}

// A text of this file's own, as it is.
void Append_Plain(StringClass* line, const char* text) {
    line->Append(text, static_cast<int>(strlen(text)));
}

}  // namespace

void FloatReadingsClass::Consider(const char* text, int number) {
    int64_t exact = 0;
    if (!Read_Balance(text, &exact)) return;  // not loaded at all
    int64_t old = 0;
    const bool old_loads = Read_Balance_As_Float(text, &old);
    // Equal readings are no news. A text the float reading rejects is counted even though there is
    // no older number to compare.
    if (old_loads && old == exact) return;
    // Samples has room for the first three; later ones only raise Count.
    if (Count < SHOWN) {
        SampleClass& sample = Samples[Count];
        sample.Text = text;
        sample.Line = number;
        sample.Exact = exact;
        sample.Float_Loads = old_loads;
        sample.Float = old;
    }
    ++Count;
}

void FloatReadingsClass::Report(const char* path, const BankReportClass& report) const {
    if (Count == 0) return;
    StringClass line;
    StringClass number;
    number.Format("Bank System: %d ", Count);
    line.Append(number.Peek_Buffer(), number.Get_Length());
    Append_Plain(&line, Count == 1 ? "balance of the data file \"" : "balances of the data file \"");
    // The path and the balance texts come from outside, so they are escaped and never used as a
    // format.
    Append_Escaped(&line, path);
    Append_Plain(&line, Count == 1
                            ? "\" reads otherwise than earlier versions read it (through a 32-bit "
                              "float); it now reads as its exact value truncated toward zero:"
                            : "\" read otherwise than earlier versions read them (through a "
                              "32-bit float); they now read as their exact values truncated "
                              "toward zero:");
    // With a Count of 5, three samples are shown and the line goes on with ", and 2 more"; with a
    // Count of 2, both are shown and that part is left out.
    const int shown = Count < SHOWN ? Count : SHOWN;
    for (int i = 0; i < shown; ++i) {
        const SampleClass& sample = Samples[i];
        // The comma belongs to the start of every sample but the first, so none is left trailing.
        number.Format(i == 0 ? " line %d \"" : ", line %d \"", sample.Line);
        line.Append(number.Peek_Buffer(), number.Get_Length());
        Append_Escaped(&line, sample.Text.Peek_Buffer());
        Append_Plain(&line, "\" as ");
        Append_Credits(&line, sample.Exact);
        if (sample.Float_Loads) {
            Append_Plain(&line, " (earlier ");
            Append_Credits(&line, sample.Float);
            Append_Plain(&line, ")");
        } else {
            Append_Plain(&line, " (earlier not loaded)");
        }
    }
    if (Count > shown) {
        number.Format(", and %d more", Count - shown);
        line.Append(number.Peek_Buffer(), number.Get_Length());
    }
    Append_Plain(&line, "; bank-admin check lists every one");
    report.Say_Line(line.Peek_Buffer());
}
