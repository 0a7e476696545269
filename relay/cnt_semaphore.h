#pragma once
// The System V semaphore that guards one shared-memory screen frame between the station (writer)
// and the relay (reader). Value 1: free; 0: one side is reading or writing. Both programs use this
// one class; the side decides how P and V behave:
// - the relay's P and V carry SEM_UNDO, so a relay that dies inside the bracket gives it back;
// - the station's P waits at most stationWaitMs, so a reader that hangs or dies without undo
//   never blocks the station for good (the frame is then skipped).
#include <QString>

class CNT_Semaphore {
public:
    enum Side { StationSide, RelaySide };

    explicit CNT_Semaphore(int key, Side side = StationSide);
    // Station side: gives back a semaphore this object still holds, so it never rises above what
    // this object took. Relay side: nothing (its undo gives it back when the relay ends).
    ~CNT_Semaphore();
    CNT_Semaphore(const CNT_Semaphore&) = delete;
    CNT_Semaphore& operator=(const CNT_Semaphore&) = delete;

    // semget(key, n, IPC_CREAT | 0666) then SETVAL 1; id is stored only when both succeed.
    // Returns semget's result.
    int create_sem(int n);
    // semget(key, 0, 0); stores and returns the id (negative on failure, id unchanged).
    int get_sem();
    // P: takes the semaphore. 0 on success, -1 on failure or (station side) time-out.
    int P_sem();
    // P that waits at most timeoutMs: 0 when taken, -1 on failure or time-out.
    int P_semFor(int timeoutMs);
    // V: gives it back. 0 on success, -1 on failure.
    int V_sem();
    // +1 with SEM_UNDO, only when this object holds the semaphore.
    int retInitPV();

    int key;
    int id = -1;

    // How long the station's P waits before it gives up on a frame.
    static int stationWaitMs;

private:
    int op(int delta, short flags, int timeoutMs);
    Side side_;
    bool held_ = false;
};

// IPC keys of the screen frame of camera c (0..9): segment ftok(dir, 1000 + c), semaphore
// ftok(dir, 2000 + c), dir "/tmp" unless MOLDEYE_SYSV_KEY_PATH moves it (tests).
int sharedFrameSegmentKey(int camera);
int sharedFrameSemaphoreKey(int camera);
QString sharedFrameKeyPath();
