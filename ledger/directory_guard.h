// The bank's hold on its data directory: one bank per directory, through the
// lock file (BankLockClass), with the console lines an operator needs (handed
// to its report) when another bank has the directory or the lock cannot be
// taken. A bank without the hold neither loads nor saves, and tries again at
// each reload.
#pragma once

#include "file/bank_lock.h"
#include "host/string_class.h"
#include "ledger/bank_report.h"

class DirectoryGuardClass {
public:
    // Guards nothing, holds nothing; its lines go to report.
    explicit DirectoryGuardClass(const BankReportClass& report);
    DirectoryGuardClass(const DirectoryGuardClass&) = delete;
    DirectoryGuardClass& operator=(const DirectoryGuardClass&) = delete;

    // Takes the lock of directory, given as the host gives its data path
    // (ending in its separator). Null: there is no directory to guard, and
    // the hold counts as held. True when held. A failure is a console line
    // saying which directory is taken (and by which process where the
    // platform tells) or why the lock cannot be taken; the same failure
    // again says nothing more.
    bool Take(const char* directory);
    // When not held, tries the directory of the last Take again; a lock
    // that comes after a refusal is a console line. True when held.
    bool Retake();
    // Whether the bank may read and write its data directory.
    bool Is_Held() const { return Held; }

private:
    void Say_Refused();

    BankReportClass Report;
    BankLockClass Lock;
    StringClass Directory;
    bool Guarding;  // a directory was given
    bool Held;
    // A take failed since the last success, and how it was printed, so
    // that each retry that fails alike stays quiet.
    bool Refused;
    StringClass Said;
};
