/*
 * Lets a test program go on only when the environment token is "1" and the root file system is
 * read-only, then points shell commands at a dry-run log before other code reads the environment.
 */
#include "tests/support/fencecheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/statvfs.h>
#include <unistd.h>

namespace testfence {
void requireInside(const char* program)
{
    const char* token = std::getenv("MOLDEYE_FENCED");
    struct statvfs root {};
    // A failed statvfs counts as a writable root, so doubt ends in refusal.
    const bool rootReadOnly = ::statvfs("/", &root) == 0 && (root.f_flag & ST_RDONLY);
    if (!token || std::strcmp(token, "1") != 0 || !rootReadOnly) {
        std::fprintf(stderr,
                     "%s: refusing to run outside the fence (%s); nothing was run.\n"
                     "Run it through ctest in the build directory, or by hand as\n"
                     "  ME_BINARY_DIR=$PWD/build scripts/fence-run.sh scripts/netns-run.sh %s\n",
                     program, rootReadOnly ? "MOLDEYE_FENCED is not set" : "the root file system is writable",
                     program);
        std::fflush(stderr);
        // Ends at once, without atexit handlers or static destructors.
        std::_Exit(96);
    }
    const char* log = std::getenv("MOLDEYE_SHELL_DRYRUN");
    if (!log || !*log) {
        // An empty value counts as unset. The process id keeps programs running side by side from
        // sharing a log.
        const std::string mine = "/tmp/shell-commands-" + std::to_string(::getpid()) + ".txt";
        ::setenv("MOLDEYE_SHELL_DRYRUN", mine.c_str(), 1);
    }
    ::unsetenv("MOLDEYE_RUN_REAL");
}
}  // namespace testfence
