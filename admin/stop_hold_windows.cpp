// Windows stop events for bank-admin: the console control handler runs on a
// thread of its own; before a change it ends the process at once, during one
// it records the event and, for a closing console, waits for the run to end
// before Windows ends the process.
#include <windows.h>

#include "admin/stop_hold.h"

namespace admin {

namespace {

// Windows ends a process five seconds after a close, logoff or shutdown
// event reaches it; the handler gives the change most of that.
const DWORD CLOSE_GRACE_MS = 4500;
// The numbers the POSIX build reports for the same ways of stopping.
const int SIGNAL_HANGUP = 1;
const int SIGNAL_INTERRUPT = 2;
const int SIGNAL_BREAK = 21;

volatile LONG holding = 0;
volatile LONG held = 0;
// Made once and never closed: a handler thread may still be waiting on it.
HANDLE finished_event = nullptr;

void Stop(int signal) {
    if (InterlockedCompareExchange(&holding, 0, 0) == 0) {
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + signal));
    }
    InterlockedCompareExchange(&held, signal, 0);
}

BOOL WINAPI On_Control(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
            Stop(SIGNAL_INTERRUPT);
            return TRUE;
        case CTRL_BREAK_EVENT:
            Stop(SIGNAL_BREAK);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            Stop(SIGNAL_HANGUP);
            // Returning lets Windows end the process: not before the change ends.
            if (finished_event != nullptr) WaitForSingleObject(finished_event, CLOSE_GRACE_MS);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

bool StopHold::Catch() {
    if (finished_event == nullptr) finished_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return SetConsoleCtrlHandler(On_Control, TRUE) != 0;
}

void StopHold::Hold() { InterlockedExchange(&holding, 1); }

int StopHold::Held() { return static_cast<int>(InterlockedCompareExchange(&held, 0, 0)); }

void StopHold::Finished() {
    if (finished_event != nullptr) SetEvent(finished_event);
}

}  // namespace admin
