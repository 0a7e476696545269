#include "relay/cnt_semaphore.h"

#include <QByteArray>
#include <QDebug>
#include <cerrno>
#include <ctime>
#include <sys/ipc.h>
#include <sys/sem.h>

int CNT_Semaphore::stationWaitMs = 2000;

namespace {
union SemArg {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};
}

CNT_Semaphore::CNT_Semaphore(int k, Side side) : key(k), side_(side) {}

CNT_Semaphore::~CNT_Semaphore()
{
    // A plain V: an undo-carrying release here would be taken back when the station exits and
    // leave the frame locked for the relay.
    if (side_ == StationSide && held_) V_sem();
}

int CNT_Semaphore::create_sem(int n)
{
    const int r = semget(key, n, IPC_CREAT | 0666);
    if (r < 0) return r;
    SemArg arg;
    arg.val = 1;
    if (semctl(r, 0, SETVAL, arg) == 0) id = r;
    return r;
}

int CNT_Semaphore::get_sem()
{
    const int r = semget(key, 0, 0);
    if (r >= 0) id = r;
    return r;
}

int CNT_Semaphore::op(int delta, short flags, int timeoutMs)
{
    if (id == -1) return -1;
    struct sembuf b;
    b.sem_num = 0;
    b.sem_op = static_cast<short>(delta);
    b.sem_flg = flags;
    for (;;) {
        int r;
        if (timeoutMs >= 0) {
            struct timespec ts;
            ts.tv_sec = timeoutMs / 1000;
            ts.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
            r = semtimedop(id, &b, 1, &ts);
        } else {
            r = semop(id, &b, 1);
        }
        if (r == 0) return 0;
        if (errno == EINTR) continue;
        return -1;
    }
}

int CNT_Semaphore::P_sem()
{
    const bool relay = side_ == RelaySide;
    const int r = op(-1, relay ? SEM_UNDO : 0, relay ? -1 : stationWaitMs);
    if (r == 0) held_ = true;
    return r;
}

int CNT_Semaphore::P_semFor(int timeoutMs)
{
    const int r = op(-1, side_ == RelaySide ? SEM_UNDO : 0, timeoutMs < 0 ? 0 : timeoutMs);
    if (r == 0) held_ = true;
    return r;
}

int CNT_Semaphore::V_sem()
{
    if (!held_) return -1;  // a V without P would raise the value to 2 and let both sides in
    const int r = op(+1, side_ == RelaySide ? SEM_UNDO : 0, -1);
    if (r == 0) held_ = false;
    return r;
}

int CNT_Semaphore::retInitPV()
{
    if (!held_) return -1;
    const int r = op(+1, SEM_UNDO, -1);
    if (r == 0) held_ = false;
    return r;
}

QString sharedFrameKeyPath()
{
    // Same variable as the station's overrides: both programs must compute the same keys.
    const QByteArray v = qgetenv("MOLDEYE_SYSV_KEY_PATH");
    return v.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(v);
}

int sharedFrameSegmentKey(int camera)
{
    return ftok(sharedFrameKeyPath().toLocal8Bit().constData(), 1000 + camera);
}

int sharedFrameSemaphoreKey(int camera)
{
    return ftok(sharedFrameKeyPath().toLocal8Bit().constData(), 2000 + camera);
}
