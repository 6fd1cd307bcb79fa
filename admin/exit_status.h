// What bank-admin's exit status tells a script.
#pragma once

namespace admin {

enum ExitStatus {
    EXIT_DONE = 0,        // success
    EXIT_PROBLEMS = 1,    // check found problems; show or history matched nothing
    EXIT_BAD_USE = 2,     // a bad option, command or argument
    EXIT_REFUSED = 3,     // refused: a server holds the directory, a change the rules forbid
    EXIT_UNREACHABLE = 4  // the store cannot be reached, read or written
};

}  // namespace admin
