#include "camera/camerainterface.h"

#include <cstring>
#include <vector>

const char* const kSimulateCameraId = "simulateCamera_IID";
const char* const kMindCameraId = "mindCamera_IID";
const char* const kHKHotCameraId = "HKHotCamera_IID";
const char* const kTavCameraId = "tavCamera_IID";

namespace {
template <size_t N>
void copyText(char (&dst)[N], const QByteArray& text)
{
    const size_t n = std::min(static_cast<size_t>(text.size()), N - 1);
    std::memset(dst, 0, N);
    std::memcpy(dst, text.constData(), n);
}
}

void CameraDeviceRecord::setName(const QByteArray& text) { copyText(name, text); }
void CameraDeviceRecord::setAddress(const QByteArray& text) { copyText(address, text); }

bool operator==(const CameraDeviceRecord& a, const CameraDeviceRecord& b)
{
    return a.index == b.index && a.pluginId == b.pluginId && std::strncmp(a.name, b.name, sizeof a.name) == 0 &&
           std::strncmp(a.address, b.address, sizeof a.address) == 0;
}

bool CameraInterface::grabSharedFrame(FramePool& pool, SharedFrame& out)
{
    // The view's pool starts with one blank frame: a back-end with frames of its own never takes
    // from it. Writing into it, this one needs its working set (the frame being written, the
    // newest, the one judged and the one on screen): made at the first grab, pages and all,
    // rather than one at a time while the cycle runs.
    constexpr int kWorkingFrames = 4;
    for (std::vector<WritableFrame> made; pool.buffersMade() < kWorkingFrames;) {
        made.push_back(pool.acquire());
        if (!made.back()) break;
    }
    WritableFrame f = pool.acquire();
    if (!f || !grabFrame(f->data())) return false;
    f->capturedMs = grabbedCaptureMs();
    out = std::move(f);
    return true;
}
