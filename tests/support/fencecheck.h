#pragma once
// Every test program starts with this: a test runs only inside scripts/fence-run.sh, where the
// host's file systems are read-only and /tmp is private, so that a broken (or deliberately
// mutated) path check can never remove or overwrite anything of the machine's. Started by hand
// outside the fence, the program says so and runs nothing.

namespace testfence {
// Exits the process (status 96, after a message naming the way in) unless the fence's token is
// set and / is read-only. Then makes the station code's default shell the recording one unless
// the caller chose a log already: a test that wants a real command constructs a SystemShellRunner
// itself.
void requireInside(const char* program);
}
