// Test peer: takes the screen-frame semaphore of camera 0 the way the other program would, says
// "held", and gives it back when a line arrives on standard input (or dies holding it when killed).
// Usage: semholder relay|station
#include "relay/cnt_semaphore.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool relay = argc > 1 && std::strcmp(argv[1], "relay") == 0;
    CNT_Semaphore sem(sharedFrameSemaphoreKey(0), relay ? CNT_Semaphore::RelaySide : CNT_Semaphore::StationSide);
    if (sem.get_sem() < 0) return 2;
    if (sem.P_sem() != 0) return 3;
    std::printf("held\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return 4;
    sem.V_sem();
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}
