#include <mutex>

#include "posix/fault_points.h"

namespace {

struct Countdown {
    int Calls_Left;  // 0: not armed
    DWORD Value;
};

std::mutex fault_mutex;
Countdown failures[FAULT_CALL_COUNT];
Countdown short_write;

// Counts one call against countdown; true on the armed one.
bool Count(Countdown* countdown, DWORD* value) {
    if (countdown->Calls_Left <= 0) return false;
    if (--countdown->Calls_Left > 0) return false;
    *value = countdown->Value;
    return true;
}

}  // namespace

void Posix_Fault_Arm(PosixFaultCall call, int nth, DWORD error) {
    if (call < 0 || call >= FAULT_CALL_COUNT) return;
    std::lock_guard<std::mutex> lock(fault_mutex);
    failures[call].Calls_Left = nth > 0 ? nth : 0;
    failures[call].Value = error;
}

void Posix_Fault_Short_Write(int nth, DWORD bytes) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    short_write.Calls_Left = nth > 0 ? nth : 0;
    short_write.Value = bytes;
}

void Posix_Fault_Reset() {
    std::lock_guard<std::mutex> lock(fault_mutex);
    for (Countdown& countdown : failures) countdown = Countdown{0, 0};
    short_write = Countdown{0, 0};
}

bool Posix_Fault_Fails(PosixFaultCall call, DWORD* error) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    return Count(&failures[call], error);
}

bool Posix_Fault_Shortens_Write(DWORD* bytes) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    return Count(&short_write, bytes);
}
