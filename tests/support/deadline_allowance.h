// What the database tests allow a call or a command beyond its deadline for
// scheduling on a busy machine (the test program, the server process and
// PostgreSQL all wait for a core): a call that waited twice the deadline, or
// blocked on the network, takes longer than the deadline and this.
#pragma once

namespace testing_support {

const long long SCHEDULING_ALLOWANCE_MS = 100;

}  // namespace testing_support
