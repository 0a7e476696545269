// Loaded (LD_PRELOAD) into the programs a test watches: every XGrabServer they call is written to
// the file GRABSPY_LOG names, then passed on. A client that holds the X server stops every other
// client's requests, the station's too.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" int XGrabServer(void* display)
{
    if (const char* log = std::getenv("GRABSPY_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fputs("XGrabServer\n", f);
            std::fclose(f);
        }
    }
    using Grab = int (*)(void*);
    const auto real = reinterpret_cast<Grab>(dlsym(RTLD_NEXT, "XGrabServer"));
    return real ? real(display) : 0;
}
