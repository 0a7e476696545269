// The agent client's screen-sharing side: the shared-memory frame it offers to the agent and the
// thread that keeps it filled.
#include "remote/kdz_netmn.h"

#include "platform/shellrunner.h"

void KDZ_NETMN::createSharedFrame(int camera, int width, int height)
{
    // The writer may be inside its semaphore bracket: re-initialising the semaphore under it would
    // let the station and the relay touch the frame at once. End the writer first.
    startVideoThreads(false);
    // Each restart attaches the segment again; without detaching, every restart leaks a mapping.
    for (auto& r : sharedFrames) detachSharedFrameRecord(r);
    sharedFrames.clear();
    sharedFrames.insert(camera, createSharedFrameRecord(camera, width, height));
}

void KDZ_NETMN::removeSharedFrames()
{
    for (auto it = sharedFrames.constBegin(); it != sharedFrames.constEnd(); ++it) {
        ShellRunner::instance().run(QStringLiteral("ipcrm -m %1").arg(it->shmid));
        ShellRunner::instance().run(QStringLiteral("ipcrm -s %1").arg(it->semid));
    }
}

void KDZ_NETMN::startVideoThreads(bool on)
{
    if (videoThread) {
        videoThread->stop();
        delete videoThread;
        videoThread = nullptr;
    }
    if (on) videoThread = new VideoThread(sharedFrames, this, [this] { return linkState(); });
}
