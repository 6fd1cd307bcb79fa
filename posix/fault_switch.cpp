#include <mutex>

#include "posix/fault_points.h"
#include "posix/handle_table.h"

namespace {

// A switch goes off at the call whose number, counted since the reset, is
// At. Counts wrap rather than overflow in a long-running server.
struct Trigger {
    bool Armed;
    unsigned int At;
    DWORD Value;
};

std::mutex fault_mutex;
unsigned int calls[FAULT_CALL_COUNT];
Trigger failures[FAULT_CALL_COUNT];
Trigger short_write;
Trigger short_read;
Trigger late_move;
int injected = 0;

// Sets trigger off at the nth call of that kind from now.
void Arm(Trigger* trigger, PosixFaultCall call, int nth, DWORD value) {
    trigger->Armed = nth > 0;
    trigger->At = calls[call] + static_cast<unsigned int>(nth);
    trigger->Value = value;
}

// True when the latest call of that kind is the one trigger waits for; the
// trigger is spent then.
bool Is_Due(Trigger* trigger, PosixFaultCall call) {
    if (!trigger->Armed || calls[call] != trigger->At) return false;
    trigger->Armed = false;
    return true;
}

bool Shortens(Trigger* trigger, PosixFaultCall call, DWORD* size) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    if (!Is_Due(trigger, call)) return false;
    if (trigger->Value >= *size) return false;
    *size = trigger->Value;
    ++injected;
    return true;
}

}  // namespace

void Posix_Fault_Arm(PosixFaultCall call, int nth, DWORD error) {
    if (call < 0 || call >= FAULT_CALL_COUNT) return;
    std::lock_guard<std::mutex> lock(fault_mutex);
    Arm(&failures[call], call, nth, error);
}

void Posix_Fault_Short_Write(int nth, DWORD bytes) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    Arm(&short_write, FAULT_WRITE_FILE, nth, bytes);
}

void Posix_Fault_Short_Read(int nth, DWORD bytes) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    Arm(&short_read, FAULT_READ_FILE, nth, bytes);
}

void Posix_Fault_Late_Move(int nth, DWORD error) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    Arm(&late_move, FAULT_MOVE_FILE, nth, error);
}

int Posix_Fault_Calls(PosixFaultCall call) {
    if (call < 0 || call >= FAULT_CALL_COUNT) return 0;
    std::lock_guard<std::mutex> lock(fault_mutex);
    return static_cast<int>(calls[call]);
}

int Posix_Fault_Injected() {
    std::lock_guard<std::mutex> lock(fault_mutex);
    return injected;
}

void Posix_Fault_Reset() {
    std::lock_guard<std::mutex> lock(fault_mutex);
    for (int call = 0; call < FAULT_CALL_COUNT; ++call) {
        calls[call] = 0;
        failures[call] = Trigger{false, 0, 0};
    }
    short_write = Trigger{false, 0, 0};
    short_read = Trigger{false, 0, 0};
    late_move = Trigger{false, 0, 0};
    injected = 0;
}

bool Posix_Fault_Fails(PosixFaultCall call, DWORD* error) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    ++calls[call];
    if (!Is_Due(&failures[call], call)) return false;
    *error = failures[call].Value;
    ++injected;
    return true;
}

bool Posix_Fault_Shortens_Write(DWORD* size) {
    return Shortens(&short_write, FAULT_WRITE_FILE, size);
}

bool Posix_Fault_Shortens_Read(DWORD* size) { return Shortens(&short_read, FAULT_READ_FILE, size); }

bool Posix_Fault_Fails_Late_Move(DWORD* error) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    if (!Is_Due(&late_move, FAULT_MOVE_FILE)) return false;
    *error = late_move.Value;
    ++injected;
    return true;
}

int Posix_Fault_Open_Handles() { return Handle_Table_Open_Count(); }
