/*
 * Decides, call by call, whether a file operation fails, comes up short or ends the process, by
 * comparing running counts with the numbers set when a fault was armed. Posix_Fault_Fails has to
 * come first for a counted call, since it advances the counts that the short-write, short-read and
 * late-move checks then compare with. Fsyncs and the kill have counts of their own. One mutex
 * guards this state; the power cut is kept in posix/power_loss.cpp, whose lock is taken while this
 * one is held.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>

#include "posix/fault_points.h"
#include "posix/handle_table.h"
#include "posix/power_loss.h"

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
// The failing fsync, of files [0] and folders [1], counted apart.
Trigger sync_failure[2];
unsigned int syncs[2];
int injected = 0;
unsigned int all_calls = 0;  // of every kind, for the power cut
// The kill: armed at the call numbered At of Kill_Call, counted from the
// start of the process; Value the bytes a killed write still writes.
Trigger kill_trigger;
// Matches no real call, so nothing counts toward a kill until one is armed.
PosixFaultCall kill_call = FAULT_CALL_COUNT;
unsigned int kill_calls = 0;
bool kill_after_write = false;
bool kill_read = false;  // BANK_FAULT_KILL was looked at

// Called with fault_mutex held. (No std::call_once: the module would
// export its symbols.)
void Read_Kill_From_Environment() {
    if (kill_read) return;
    kill_read = true;
    const char* text = getenv("BANK_FAULT_KILL");
    int call = 0;
    int nth = 0;
    unsigned long bytes = 0;
    // All three numbers are needed; "1 3 512" arms the third WriteFile to write at most 512 bytes
    // and then die.
    if (text == nullptr || sscanf(text, "%d %d %lu", &call, &nth, &bytes) != 3) return;
    if (call < 0 || call >= FAULT_CALL_COUNT || nth < 1) return;
    kill_call = static_cast<PosixFaultCall>(call);
    kill_trigger =
        Trigger{true, kill_calls + static_cast<unsigned int>(nth), static_cast<DWORD>(bytes)};
}

void Die() {
    // SIGKILL cannot be caught, so no destructor, exit handler or buffer flush tidies up first.
    raise(SIGKILL);
    _exit(137);  // not reached
}

// Sets trigger off at the nth call of that kind from now.
void Arm(Trigger* trigger, PosixFaultCall call, int nth, DWORD value) {
    trigger->Armed = nth > 0;
    // With 5 calls counted, nth 2 gives 7. When nth is below 1 the number is never looked at, as
    // Armed is false.
    trigger->At = calls[call] + static_cast<unsigned int>(nth);
    trigger->Value = value;
}

// True when the latest call of that kind is the one trigger waits for; the
// trigger is spent then.
bool Is_Due(Trigger* trigger, PosixFaultCall call) {
    // The test is for equality, so ask after the call has been counted and before the next of its
    // kind is.
    if (!trigger->Armed || calls[call] != trigger->At) return false;
    trigger->Armed = false;
    return true;
}

bool Shortens(Trigger* trigger, PosixFaultCall call, DWORD* size) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    if (!Is_Due(trigger, call)) return false;
    // The trigger is already spent here: a limit of 100 on a request for 40 bytes cuts nothing and
    // is not counted as injected.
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

void Posix_Fault_Fail_Sync(bool folder, int nth) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    Trigger& trigger = sync_failure[folder ? 1 : 0];
    trigger.Armed = nth > 0;
    trigger.At = syncs[folder ? 1 : 0] + static_cast<unsigned int>(nth);
    trigger.Value = 0;
}

bool Posix_Fault_Sync_Fails(bool folder) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    const int kind = folder ? 1 : 0;
    // Fsyncs are counted here alone, not in calls or all_calls, so they never bring a power cut
    // nearer.
    ++syncs[kind];
    Trigger& trigger = sync_failure[kind];
    if (!trigger.Armed || syncs[kind] != trigger.At) return false;
    trigger.Armed = false;
    ++injected;
    return true;
}

void Posix_Fault_Kill(PosixFaultCall call, int nth, DWORD bytes) {
    if (call < 0 || call >= FAULT_CALL_COUNT) return;
    std::lock_guard<std::mutex> lock(fault_mutex);
    // Keeps a later first call from replacing this kill with the one in the environment.
    kill_read = true;
    kill_call = call;
    kill_calls = 0;
    kill_trigger = Trigger{nth > 0, static_cast<unsigned int>(nth), bytes};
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
    for (int kind = 0; kind < 2; ++kind) {
        sync_failure[kind] = Trigger{false, 0, 0};
        syncs[kind] = 0;
    }
    injected = 0;
    all_calls = 0;
    // The cut is an absolute call number, so it has to go when all_calls restarts. The kill's
    // state is left alone, and its separate count keeps its aim across a reset.
    Posix_Power_Cut_At(0);
}

void Posix_Fault_Power_Cut(int nth) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    // With 10 calls counted, nth 3 cuts the power at call 13 and it stays off from there on; 0
    // means the power is on.
    Posix_Power_Cut_At(nth > 0 ? all_calls + static_cast<unsigned int>(nth) : 0);
}

bool Posix_Fault_Fails(PosixFaultCall call, DWORD* error) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    Read_Kill_From_Environment();
    ++calls[call];
    ++all_calls;
    // Checked before the kill and the armed failures: with the power off, a call neither advances
    // kill_calls nor spends a trigger.
    if (Posix_Power_Is_Cut(all_calls, error)) {
        ++injected;
        return true;
    }
    if (call == kill_call) {
        ++kill_calls;
        if (kill_trigger.Armed && kill_calls == kill_trigger.At) {
            kill_trigger.Armed = false;
            // A WriteFile must first write its share, so its death waits for
            // Posix_Fault_After_Write.
            if (call != FAULT_WRITE_FILE) Die();
            kill_after_write = true;
        }
    }
    if (!Is_Due(&failures[call], call)) return false;
    *error = failures[call].Value;
    ++injected;
    return true;
}

bool Posix_Fault_Shortens_Write(DWORD* size) {
    {
        // The lock ends with this block because Shortens takes the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> lock(fault_mutex);
        if (kill_after_write) {
            if (kill_trigger.Value < *size) *size = kill_trigger.Value;
            // True even when the size was not cut; a pending kill also takes precedence over an
            // armed short write, which stays unspent.
            return true;
        }
    }
    return Shortens(&short_write, FAULT_WRITE_FILE, size);
}

void Posix_Fault_After_Write() {
    std::lock_guard<std::mutex> lock(fault_mutex);
    if (kill_after_write) Die();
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
