// The deadline a player's command shares across every call it makes to the
// database store: its settlements, its tries, a reconnect. Between Start and
// End each call waits until the one deadline; outside a command each call
// has a deadline of its own. Flushes of the server's own disk do not count:
// the time they took is added back.
#pragma once

#include <stdint.h>

class CommandDeadlineClass {
public:
    explicit CommandDeadlineClass(int timeout);

    // A command starts at now: its calls together wait at most the timeout.
    void Start(int64_t now);
    // The command is over; later calls have deadlines of their own.
    void End();
    bool Is_Open() const { return Open; }

    // Until when a call made at now may wait.
    int64_t Until(int64_t now) const;
    // Until when a settlement started at now may wait: half of what is left
    // of the command, so that the command keeps the rest; outside a command
    // the whole timeout. Not after now when nothing is left.
    int64_t Settlement_Until(int64_t now) const;
    // A flush of the server's own disk took this long: it is not the
    // database's time.
    void Add_Flush(int64_t milliseconds);

private:
    int Timeout;
    bool Open;
    int64_t Command_Until;
};
