// Stop signals while bank-admin changes a bank: SIGINT, SIGTERM and SIGHUP
// on POSIX; Ctrl-C, Ctrl-Break and closing the console on Windows. Before a
// change begins, one ends the tool at once with 128 + its number, as the
// default action would; from Hold on it is held (and told by Held), so a
// change its intent line announced runs to its end and says what it did.
// Each platform's code is in its own file (stop_hold_posix.cpp,
// stop_hold_windows.cpp).
#pragma once

namespace admin {

class StopHold {
public:
    // Catches the stop signals for the rest of the run; a signal ignored from
    // the start stays ignored. False when they cannot be caught (the default
    // action stays).
    static bool Catch();
    // From now on a stop signal is held, not acted on.
    static void Hold();
    // The first stop signal held (on Windows Ctrl-C counts as 2, Ctrl-Break
    // as 21, closing the console as 1); 0 when none came.
    static int Held();
    // The run is over: a console-close handler waiting on it may let Windows
    // end the process.
    static void Finished();
};

}  // namespace admin
