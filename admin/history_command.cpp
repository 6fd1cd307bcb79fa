/*
 * Answers the history command with a failure message and EXIT_UNREACHABLE.
 */
#include "admin/admin_program.h"
#include "admin/exit_status.h"

namespace admin {

int History_Command(Context& context) {
    context.Fail("not built yet");
    return EXIT_UNREACHABLE;
}

}  // namespace admin
