/*
 * Serves still pictures from a folder as camera frames; without a folder the devices open but
 * deliver nothing. openCamera settles the frame size, and each grabFrame then looks for the marker
 * files, rereads the picture if its file changed and copies it out as grey or RGBA. The folder is
 * consulted afresh on every call, so a running station reacts when files appear or vanish. The
 * zero-based index that enumeration puts in a record reaches the new object through createCamera
 * and picks its file names: index 0 reads cam1.png.
 */
#include "camera/simulatecamera.h"

#include "camera/framearrival.h"
#include "platform/overrides.h"
#include "platform/stationclock.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <cstring>

namespace {
constexpr int kMaxSimulated = 8;

QString framesFolder() { return overrides::simulatedCameraFrames(); }

// Counting stops at the first gap: with cam1.png, cam2.png and cam4.png the result is 2.
int picturesInFolder()
{
    int n = 0;
    while (n < kMaxSimulated && QFileInfo::exists(QDir(framesFolder()).filePath(QStringLiteral("cam%1.png").arg(n + 1)))) ++n;
    return n;
}
}  // namespace

QString SimulateCamera::picturePath() const
{
    return QDir(framesFolder()).filePath(QStringLiteral("cam%1.png").arg(deviceIndex + 1));
}

bool SimulateCamera::cableOut() const
{
    return !framesFolder().isEmpty() &&
           QFileInfo::exists(QDir(framesFolder()).filePath(QStringLiteral("cam%1.lost").arg(deviceIndex + 1)));
}

bool SimulateCamera::stalled() const
{
    return !framesFolder().isEmpty() &&
           QFileInfo::exists(QDir(framesFolder()).filePath(QStringLiteral("cam%1.stall").arg(deviceIndex + 1)));
}

// True means a picture is held, not that it was read just now: when the file is missing, the last
// one read stays in use.
bool SimulateCamera::reloadPicture()
{
    const QFileInfo info(picturePath());
    if (!info.exists()) return !picture.isEmpty();
    if (!picture.isEmpty() && info.lastModified() == pictureStamp && info.size() == pictureSize) return true;
    const QImage image = QImage(info.filePath()).convertToFormat(QImage::Format_Grayscale8);
    // A picture of another size than the one the camera reported would not fit the view's buffer:
    // keep the old one (or none).
    if (image.isNull() || (sizeReported && (image.width() != width || image.height() != height)))
        return !picture.isEmpty();
    width = image.width();
    height = image.height();
    picture.resize(width * height);
    // QImage pads each line to a multiple of four bytes while picture is packed, so rows are
    // copied singly: a width of 1922 takes 1924 bytes per line in the image.
    for (int y = 0; y < height; ++y) std::memcpy(picture.data() + y * width, image.constScanLine(y), std::size_t(width));
    pictureStamp = info.lastModified();
    pictureSize = info.size();
    return true;
}

bool SimulateCamera::openCamera()
{
    width = 1920;
    height = 1080;
    if (!framesFolder().isEmpty()) reloadPicture();
    sizeReported = true;
    return true;
}

bool SimulateCamera::grabFrame(uchar* destination)
{
    if (cableOut() || stalled()) return false;
    if (!framesFolder().isEmpty() && destination && reloadPicture()) {
        grabbedMs_ = stationClock::nowMs();
        const uchar* grey = reinterpret_cast<const uchar*>(picture.constData());
        const int pixels = width * height;
        if (!rgbaOutput) {
            std::memcpy(destination, grey, std::size_t(pixels));
        } else {
            for (int i = 0; i < pixels; ++i) {
                // A grey value of 90 becomes 90, 90, 90, 255, so destination must hold four bytes
                // per pixel here.
                destination[4 * i] = destination[4 * i + 1] = destination[4 * i + 2] = grey[i];
                destination[4 * i + 3] = 255;
            }
        }
        // Captured when grabbed, so a newer picture can be had from the next millisecond on. No
        // grab thread says so; without this a pass waiting for a picture taken after it fell due
        // (one grabbed in the same millisecond is not) would wait for its whole time-out.
        if (!wakePending_ && QAbstractEventDispatcher::instance()) {
            wakePending_ = true;
            // The camera is the timer's context, so the lambda no longer runs once the camera is
            // deleted.
            QTimer::singleShot(1, this, [this] {
                wakePending_ = false;
                frameArrival::announce();
            });
        }
        return true;
    }
    const bool had = newFrame;
    newFrame = false;
    return had;
}

int SimulateCamera::deviceCount()
{
    // A folder without cam1.png counts as no pictures and also gives the four empty devices.
    const int pictures = framesFolder().isEmpty() ? 0 : picturesInFolder();
    return pictures > 0 ? pictures : 4;
}

QList<CameraDeviceRecord> SimulateCamera::enumerateDevices()
{
    QList<CameraDeviceRecord> list;
    for (int i = 0; i < deviceCount(); ++i) {
        CameraDeviceRecord r;
        r.index = i;
        r.pluginId = QString::fromLatin1(kSimulateCameraId);
        list.append(r);
    }
    return list;
}

CameraInterface* SimulateCamera::createCamera(const CameraDeviceRecord& record)
{
    auto* cam = new SimulateCamera;
    cam->deviceIndex = record.index;
    cam->deviceName = QString::fromLatin1(record.name);
    return cam;
}
