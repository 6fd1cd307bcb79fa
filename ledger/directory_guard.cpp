/*
 * One lock and three flags work together here: Guarding (a directory was given), Held, and Refused
 * (a refusal was printed and no success has followed). Take resets the flags and passes a real
 * directory on to Retake, which does the locking. Retake hands a failure to Say_Refused, which
 * decides whether it is worth a line.
 */
#include "ledger/directory_guard.h"

#include <string.h>

#include "file/console_text.h"

DirectoryGuardClass::DirectoryGuardClass(const BankReportClass& report)
    : Report(report), Guarding(false), Held(false), Refused(false) {}

bool DirectoryGuardClass::Take(const char* directory) {
    Guarding = directory != nullptr;
    Directory = directory;
    Refused = false;
    Said.Free();
    Held = false;
    if (!Guarding) {
        // Held becomes true without any lock, so a later Retake returns true at its first test.
        Lock.Release();
        Held = true;
        return true;
    }
    return Retake();
}

bool DirectoryGuardClass::Retake() {
    if (Held) return true;
    // Reached before the first Take, when there is no directory to try.
    if (!Guarding) return false;
    Held = Lock.Take(Directory.Peek_Buffer());
    if (!Held) {
        Say_Refused();
        return false;
    }
    // Only a success after a printed refusal is announced; a first take that succeeds stays quiet.
    if (Refused) {
        StringClass line("Bank System: data directory \"");
        Append_Escaped(&line, Directory.Is_Empty() ? "." : Directory.Peek_Buffer());
        const char tail[] = "\" is free again and locked for this bank; the bank is available";
        line.Append(tail, static_cast<int>(sizeof tail - 1));
        Report.Say_Line(line.Peek_Buffer());
        Refused = false;
        Said.Free();
    }
    return true;
}

void DirectoryGuardClass::Say_Refused() {
    StringClass reason;
    Lock.Describe_Failure(&reason);
    // A different reason is printed even during the same refusal.
    if (Refused && strcmp(reason.Peek_Buffer(), Said.Peek_Buffer()) == 0) return;
    Refused = true;
    Said = reason;
    StringClass line("Bank System: ");
    if (Lock.Is_Taken_By_Other()) {
        line.Append(reason.Peek_Buffer(), reason.Get_Length());
    } else {
        const char head[] = "the data directory cannot be locked (";
        line.Append(head, static_cast<int>(sizeof head - 1));
        line.Append(reason.Peek_Buffer(), reason.Get_Length());
        line.Append(")", 1);
    }
    const char tail[] =
        "; this bank reads and writes nothing and is not available, and tries again at the "
        "next level load (event 12)";
    line.Append(tail, static_cast<int>(sizeof tail - 1));
    Report.Say_Line(line.Peek_Buffer());
}
