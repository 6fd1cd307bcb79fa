/*
 * Spaces connection attempts by the caller's clock: failures in a row wait 250, 500, then 1000 ms
 * each, until Lost or Connected zeroes the delay.
 */
#include "postgresql/reconnect_backoff.h"

ReconnectBackoffClass::ReconnectBackoffClass() : Next_Attempt(0), Current_Delay(0) {}

void ReconnectBackoffClass::Lost(int64_t now) {
    Next_Attempt = now;
    Current_Delay = 0;
}

void ReconnectBackoffClass::Failed(int64_t now) {
    Current_Delay = Current_Delay == 0 ? static_cast<int64_t>(FIRST_DELAY) : Current_Delay * 2;
    if (Current_Delay > LONGEST_DELAY) Current_Delay = LONGEST_DELAY;
    Next_Attempt = now + Current_Delay;
}

// Next_Attempt stays as it was; only the doubling starts over.
void ReconnectBackoffClass::Connected() { Current_Delay = 0; }
