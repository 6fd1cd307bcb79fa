// Windows share modes over POSIX open-file-description locks. Each open that
// reads, writes or denies something holds a shared lock on one marker byte
// per fact (far beyond any real data), and a new open first tests the markers
// that would refuse it. The kernel keeps the locks per open, so opens in one
// process and in different processes see each other alike, and closing the
// descriptor drops them. Where the file system has no locks, nothing is
// refused.
#pragma once

#include "posix/windows_file.h"

// Holds an exclusive flock on descriptor's file while alive, so that testing
// the markers and taking them happen as one step for every user of this
// layer. Gives up after about a second of waiting, and does nothing where
// flock is not available.
class ShareGateClass {
public:
    explicit ShareGateClass(int descriptor);
    ~ShareGateClass();
    ShareGateClass(const ShareGateClass&) = delete;
    ShareGateClass& operator=(const ShareGateClass&) = delete;

private:
    int Descriptor;
    bool Held;
};

// Under a ShareGateClass on descriptor (a fresh open of the file, readable):
// checks an open with access (GENERIC_READ/GENERIC_WRITE) and share mode
// against every other open of the file and, when they agree, records it on
// descriptor. Returns NO_ERROR, or ERROR_SHARING_VIOLATION with nothing
// recorded. Opens with neither read nor write access are neither checked nor
// recorded, as on Windows.
DWORD Share_Lock_Acquire(int descriptor, DWORD access, DWORD share);

// Under a ShareGateClass on descriptor: true when some other open of the file
// does not share deletion, so the file may not be deleted or renamed.
bool Share_Lock_Forbids_Delete(int descriptor);
