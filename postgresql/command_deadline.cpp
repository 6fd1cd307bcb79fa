/*
 * Keeps one absolute end time while a command is open and measures each wait against it, or from
 * now when none is open.
 */
#include "postgresql/command_deadline.h"

CommandDeadlineClass::CommandDeadlineClass(int timeout)
    : Timeout(timeout), Open(false), Command_Until(0) {}

void CommandDeadlineClass::Start(int64_t now) {
    Open = true;
    Command_Until = now + Timeout;
}

void CommandDeadlineClass::End() { Open = false; }

int64_t CommandDeadlineClass::Until(int64_t now) const {
    return Open ? Command_Until : now + Timeout;
}

int64_t CommandDeadlineClass::Settlement_Until(int64_t now) const {
    if (!Open) return now + Timeout;
    int64_t left = Command_Until - now;
    // With 300 ms left a settlement gets 150.
    return left > 0 ? now + left / 2 : now;
}

void CommandDeadlineClass::Add_Flush(int64_t milliseconds) {
    if (Open && milliseconds > 0) Command_Until += milliseconds;
}
