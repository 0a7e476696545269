/* Preloaded into a program to show it the station's clock being set while it runs: once the file
 * named by ME_WALLCLOCK_STEP_FILE exists, every read of the wall clock is ME_WALLCLOCK_STEP_MS off
 * (negative: set back). The monotonic clock is untouched, as it is when the operator sets the
 * date. Nothing of the machine's own clock changes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static int (*realClockGettime)(clockid_t, struct timespec*);
static long long stepMs;
static const char* stepFile;
static pthread_once_t once = PTHREAD_ONCE_INIT;

static void setUp(void)
{
    realClockGettime = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    const char* step = getenv("ME_WALLCLOCK_STEP_MS");
    stepMs = step ? atoll(step) : 0;
    stepFile = getenv("ME_WALLCLOCK_STEP_FILE");
}

static long long offsetNowMs(void)
{
    return stepFile && access(stepFile, F_OK) == 0 ? stepMs : 0;
}

int clock_gettime(clockid_t id, struct timespec* ts)
{
    pthread_once(&once, setUp);
    const int r = realClockGettime(id, ts);
    if (r != 0 || (id != CLOCK_REALTIME && id != CLOCK_REALTIME_COARSE))
        return r;
    long long ns = (long long)ts->tv_sec * 1000000000LL + ts->tv_nsec + offsetNowMs() * 1000000LL;
    ts->tv_sec = (time_t)(ns / 1000000000LL);
    ts->tv_nsec = (long)(ns % 1000000000LL);
    return 0;
}

int gettimeofday(struct timeval* tv, void* tz)
{
    (void)tz;
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

time_t time(time_t* out)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}
