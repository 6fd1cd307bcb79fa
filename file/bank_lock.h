// One bank per data directory: the lock file "mirt_bank.lock" in it, held
// open without sharing through the Windows file functions, so a second bank
// (in this process or another) cannot open it while the first lives. The
// system drops the lock with the process however it ends, so a crashed or
// killed holder leaves at most the file, never a lock.
#pragma once

#include "file/win32.h"
#include "host/memory.h"
#include "host/string_class.h"
#include "ledger/bank_names.h"

class BankLockClass : public HostObjectClass {
public:
    BankLockClass();   // holds nothing
    ~BankLockClass();  // Release()

    // Takes the lock of directory, given as the host gives its data path:
    // ending in its separator ("" is the current folder). Opens
    // "<directory>mirt_bank.lock" for reading and writing with share mode 0,
    // creating or emptying it, and writes this process's id into it as
    // decimal text and "\r\n". True when held; already holding that
    // directory's lock is true at once, holding another's releases it first.
    // On failure nothing is held and Get_Error tells why:
    // ERROR_SHARING_VIOLATION when another holder has it (Is_Taken_By_Other),
    // any other code for another reason (a read-only directory: access
    // denied). The lock file's content is advice for people; the lock is
    // the open itself.
    bool Take(const char* directory);
    // Tells whether another holder has directory's lock, without taking it
    // and without creating or changing any file: opens an existing lock file
    // for reading, sharing reading and writing, and closes it at once. True
    // when that open is refused for sharing: Is_Taken_By_Other, Get_Holder,
    // Get_Path and Describe_Failure then tell as after a refused Take. False
    // when nobody holds it (no lock file is nobody) or the open failed for
    // another reason (Get_Error). Holding nothing before is required.
    bool Probe(const char* directory);
    // Lets the lock go; the file stays, so nobody's open of it is ever
    // deleted from under them. Harmless when nothing is held.
    void Release();

    bool Is_Held() const;
    // The last Take failed because another holder has the lock.
    bool Is_Taken_By_Other() const;
    // The Windows error of the last failed Take; 0 after a successful one.
    unsigned int Get_Error() const;
    // After a Take refused by another holder, that holder's process id where
    // the platform can tell, else 0. POSIX reads it from the lock file
    // (the share modes there are advisory underneath); Windows cannot, as a
    // file opened without sharing cannot be read by anyone else, and nor can
    // a POSIX reader whose holder has not written its id yet.
    unsigned int Get_Holder() const;
    // The lock file's path as last taken or tried; empty before.
    const char* Get_Path() const;
    // After a failed Take, a console-ready piece without line end, its names
    // escaped (print it as an argument, never as a format):
    //   data directory "/srv/game/" is in use by another bank (process 1234)
    //   data directory "/srv/game/" is in use by another bank
    //   cannot open "/srv/game/mirt_bank.lock": Windows error 5: Access is denied.
    void Describe_Failure(StringClass* text) const;

private:
    BankLockClass(const BankLockClass&) = delete;
    BankLockClass& operator=(const BankLockClass&) = delete;

    HANDLE Handle;
    StringClass Directory;
    StringClass Path;
    unsigned int Error;
    unsigned int Holder;
};
