#include "view/viewbuffers.h"

#include "view/bmpcheck.h"
#include "view/cammerviewdata.h"
#include "view/viewglobals.h"

#include "app/stationport.h"
#include "app/storefiles.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cstring>

bool ViewBuffers::allocate(CammerViewData& data, int w, int h, bool isColour, int passCount, int slotCount)
{
    width = w;
    height = h;
    colour = isColour;
    pixelCount = w * h;
    frameBytes = pixelCount * (colour ? 4 : 1);
    passes = std::max(0, std::min(passCount, 8));
    templateSlots = std::max(1, std::min(slotCount, kMaxTemplates));
    const std::size_t frame = std::size_t(frameBytes), pixels = std::size_t(pixelCount);

    // The blank frame shown until the first grab. A camera that hands over frames of its own never
    // takes from this pool; one that writes into the view's frames makes the rest of what it needs
    // at its first grab (camera/camerainterface.cpp). A pool that runs short makes one more and
    // keeps it.
    framePool.resize(frame, 1);
    grabbed = framePool.acquire();
    bool ok = grabbed && displayFrame.allocate(frame) && displayRgb.allocate(pixels * 4) &&
              alignedFrame.allocate(frame) && positionedFrame.allocate(frame) &&
              scratchBuffer.allocate(pixels) && (!colour || greyFrame.allocate(frame));
    for (int p = 0; ok && p < passes; ++p) {
        ok = ignoreMasks[p].allocate(pixels);
        templates[p].resize(std::size_t(templateSlots));
        for (ZeroBuffer& t : templates[p]) ok = ok && t.allocate(frame);
        for (ZeroBuffer& s : sourceFrames[p]) ok = ok && s.allocate(frame);
    }
    if (!ok) {
        qCritical() << "camera view: no memory for frames of" << w << "x" << h;
        return false;
    }
    displayImage = QImage(displayRgb.data(), w, h, w * 4, QImage::Format_RGB32);

    const int type = colour ? CV_8UC4 : CV_8UC1;
    data.imageWidth = w;
    data.imageHeight = h;
    data.frameBytes = frameBytes;
    detect(data, grabbed);
    data.registeredFrame = cv::Mat(h, w, type, alignedFrame.data());
    data.positionedFrame = cv::Mat(h, w, type, positionedFrame.data());
    data.greyWorkBuffer = colour ? cv::Mat(h, w, type, greyFrame.data()) : cv::Mat();
    data.defectOverlay = cv::Mat(h, w, CV_8UC1, scratchBuffer.data());
    for (int p = 0; p < kViewPasses; ++p) {
        data.templateImages[p].clear();
        data.ignorePointImages[p] = cv::Mat();
        if (p >= passes) continue;
        data.ignorePointImages[p] = cv::Mat(h, w, CV_8UC1, ignoreMasks[p].data());
        for (ZeroBuffer& t : templates[p]) data.templateImages[p].push_back(cv::Mat(h, w, type, t.data()));
    }
    return true;
}

void ViewBuffers::detect(CammerViewData& data, const SharedFrame& frame)
{
    if (!frame) return;
    detected = frame;
    // The engine only reads its newest frame; the header needs a mutable pointer.
    data.newestFrame = cv::Mat(height, width, colour ? CV_8UC4 : CV_8UC1, const_cast<uchar*>(detected->data()));
}

uchar* ViewBuffers::templateBuffer(int pass, int slot)
{
    if (pass < 0 || pass >= passes || slot < 0 || slot >= int(templates[pass].size())) return nullptr;
    return templates[pass][std::size_t(slot)].data();
}

QString viewFilePath(int camera, int pass, const QString& file)
{
    return QStringLiteral("./cammer%1%2/%3").arg(camera + 1).arg(pass + 1).arg(file);
}

bool loadFrameImage(const QString& path, uchar* out, int width, int height, int bytesPerPixel)
{
    QImage image;
    if (!QFileInfo::exists(path) || !bmpFileComplete(path) || !image.load(path)) return false;
    if (image.width() != width || image.height() != height || image.depth() != bytesPerPixel * 8) return false;
    // The image library pads each row to 4 bytes; the station's frames have none.
    const std::size_t row = std::size_t(width) * std::size_t(bytesPerPixel);
    for (int y = 0; y < height; ++y) std::memcpy(out + std::size_t(y) * row, image.constScanLine(y), row);
    return true;
}

bool saveFrameImage(const QString& path, const uchar* frame, int width, int height, bool isColour, QString* error)
{
    if (!frame || width < 1 || height < 1) {
        if (error) *error = QStringLiteral("no picture");
        return false;
    }
    const int bpl = width * (isColour ? 4 : 1);
    QImage image(frame, width, height, bpl, isColour ? QImage::Format_RGB32 : QImage::Format_Indexed8);
    if (!isColour) image.setColorTable(greyColourTable());
    // Encoded in memory and put in place whole: written straight over the old file, a full disk
    // left half a template where a whole one was.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString cause;
    if (!image.save(&buffer, QFileInfo(path).suffix().toLatin1().constData())) cause = QStringLiteral("cannot encode the picture");
    // The main window makes the per-view folders at start; one removed since must not cost the file.
    if (cause.isEmpty()) QDir().mkpath(QFileInfo(path).path());
    if (cause.isEmpty()) writeFileWhole(path, bytes, &cause);
    if (cause.isEmpty()) return true;
    qWarning().noquote() << "image not saved:" << path << ":" << cause;
    if (error) *error = cause;
    return false;
}

void reportStoredPicture(const QString& path, const QString& cause)
{
    QString file = QDir::cleanPath(path);
    stationPort().storeFault(file, cause);
}

void writeCentrePattern(uchar* buffer, int w, int h)
{
    const int x0 = w / 4, x1 = 3 * (w / 4), y0 = h / 4, y1 = 3 * (h / 4);
    for (int y = 0; y < h; ++y) {
        uchar* row = buffer + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) row[x] = (x >= x0 && x <= x1 && y >= y0 && y <= y1) ? 255 : 0;
    }
}

void loadTemplates(CammerViewData& data, ViewBuffers& b, int camera)
{
    const int bytesPerPixel = b.colour ? 4 : 1;
    for (int p = 0; p < b.passes; ++p) {
        data.passTemplateCount[p] = 0;
        for (int k = 0; k < b.templateSlots; ++k) {
            uchar* buffer = b.templateBuffer(p, k);
            const QString path = viewFilePath(camera, p, QStringLiteral("template%1.bmp").arg(k));
            if (loadFrameImage(path, buffer, b.width, b.height, bytesPerPixel)) {
                data.templateEnabled[p][k] = 1;
                ++data.passTemplateCount[p];
            } else {
                // A slot that never held a template is still zero from allocate(): writing the
                // zeros again would make its pages resident for nothing.
                if (data.templateEnabled[p][k]) std::memset(buffer, 0, std::size_t(b.frameBytes));
                data.templateEnabled[p][k] = 0;
            }
        }
        if (!data.templateEnabled[p][0]) {
            // Without template 0 the pass still has a reference: the centre of the picture.
            writeCentrePattern(b.templateBuffer(p, 0), b.width, b.height);
            data.templateEnabled[p][0] = 1;
            ++data.passTemplateCount[p];
        }
    }
}

void loadIgnoreMasks(ViewBuffers& b, int camera)
{
    for (int p = 0; p < b.passes; ++p) {
        const QString path = viewFilePath(camera, p, QStringLiteral("ignorepoint.bmp"));
        if (loadFrameImage(path, b.ignoreMasks[p].data(), b.width, b.height, 1)) continue;
        // Fresh masks are zero already (see loadTemplates).
        if (b.masksLoaded) std::memset(b.ignoreMasks[p].data(), 0, b.ignoreMasks[p].size());
    }
    b.masksLoaded = true;
}

bool saveIgnoreMask(const ViewBuffers& b, int camera, int pass, QString* error)
{
    if (pass < 0 || pass >= b.passes) return false;
    return saveFrameImage(viewFilePath(camera, pass, QStringLiteral("ignorepoint.bmp")), b.ignoreMasks[pass].data(),
                          b.width, b.height, false, error);
}
