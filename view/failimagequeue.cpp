/*
 * Passes result pictures between two threads by packing them into preallocated entries and
 * unpacking them into the receiver's image. Buffers are allocated per camera first; then a picture
 * is put into an entry, the entry is marked pending, and the writer polls a snapshot and takes it,
 * which clears the mark. An entry holds one picture, so a newer one replaces an older one not yet
 * taken. Entries are looked up through one bounds-checked helper that expects the mutex to be held
 * already.
 */
#include "view/failimagequeue.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>


namespace {
// Alpha is ignored: only equal red, green and blue count.
bool isGrey(quint32 p) { return ((p >> 16) & 0xff) == (p & 0xff) && ((p >> 8) & 0xff) == (p & 0xff); }
} // namespace

// Tries the grey form first and starts over in the colour form once too many pixels are coloured.
// The buffer must hold three bytes a pixel, as allocateCamera provides, and the image must have
// the size allocated for the camera.
void FailImageQueue::pack(const QImage& image, Entry& e)
{
    const int w = image.width(), h = image.height();
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    e.runs.clear();
    e.colours.clear();
    e.colour = false;
    uchar* grey = e.pixels.data();
    // Past this many coloured pixels the grey form is no smaller than the colour form.
    const std::size_t colourLimit = pixels / 2;
    // A coloured pixel costs 4 bytes on top of its grey byte. For 1000 pixels the limit is 500:
    // 1000 + 500 * 4 = 3000 bytes, just what the colour form takes, so the 501st coloured pixel
    // ends the attempt.
    for (int y = 0; y < h && !e.colour; ++y) {
        const quint32* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        uchar* out = grey + std::size_t(y) * std::size_t(w);
        const quint32 base = quint32(y) * quint32(w);
        for (int x = 0; x < w; ++x) {
            const quint32 p = row[x];
            // Coloured pixels get a byte too, their blue value; unpack overwrites it from the
            // runs.
            out[x] = uchar(p);
            if (isGrey(p)) continue;
            // Indices count through the whole picture, so a run may continue over a row end: at
            // width 100, the last pixel of row 0 (99) and the first of row 1 (100) share one run.
            if (!e.runs.empty() && e.runs.back().start + e.runs.back().count == base + quint32(x))
                ++e.runs.back().count;
            else
                e.runs.push_back(Run{base + quint32(x), 1, quint32(e.colours.size())});
            e.colours.push_back(p & 0xffffff);
            if (e.colours.size() > colourLimit) {
                e.colour = true;
                break;
            }
        }
    }
    if (!e.colour) {
        // The runs hold what a colour picture needs; the grey form keeps only what it uses.
        if (e.colours.capacity() > 4 * e.colours.size() + 4096) {
            e.colours.shrink_to_fit();
            e.runs.shrink_to_fit();
        }
        return;
    }
    // The grey bytes written so far are simply overwritten; the rows are read again from the
    // source image.
    e.runs.clear();
    e.colours.clear();
    e.runs.shrink_to_fit();
    e.colours.shrink_to_fit();
    uchar* rgb = e.pixels.data();
    for (int y = 0; y < h; ++y) {
        const quint32* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        uchar* out = rgb + std::size_t(y) * std::size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = uchar(row[x] >> 16);
            out[3 * x + 1] = uchar(row[x] >> 8);
            out[3 * x + 2] = uchar(row[x]);
        }
    }
}

// Width and height come from the target image, so callers must first give it the camera's size and
// a 32-bit format.
void FailImageQueue::unpack(const Entry& e, QImage& image)
{
    const int w = image.width(), h = image.height();
    const uchar* src = e.pixels.data();
    if (e.colour) {
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uchar* in = src + std::size_t(y) * std::size_t(w) * 3;
            for (int x = 0; x < w; ++x) row[x] = qRgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* in = src + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) row[x] = qRgb(in[x], in[x], in[x]);
    }
    // Colours go on after the grey pass, which would otherwise erase them. Each index is split
    // back into row and column: 250 at width 100 is row 2, column 50. Alpha, dropped in pack, is
    // set to opaque.
    uchar* bits = image.bits();
    const std::size_t line = std::size_t(image.bytesPerLine());
    for (const Run& r : e.runs) {
        const quint32* c = e.colours.data() + r.first;
        for (quint32 i = 0; i < r.count; ++i) {
            const quint32 at = r.start + i;
            reinterpret_cast<QRgb*>(bits + line * (at / quint32(w)))[at % quint32(w)] = 0xff000000u | c[i];
        }
    }
}

bool FailImageQueue::allocateCamera(int camera, int width, int height, int passCount)
{
    if (camera < 0 || camera >= kCameras || width < 1 || height < 1) return false;
    QMutexLocker lock(&mutex);
    Camera& c = cameras_[camera];
    c.width = width;
    c.height = height;
    // Clamped to 0..kPasses, so the array bounds hold for any count passed in.
    c.passes = std::max(0, std::min(passCount, int(kPasses)));
    // Room for the colour form; the grey form uses the first third, and untouched pages cost nothing.
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 3;
    for (int p = 0; p < kPasses; ++p) {
        c.ngRoi[p] = 0;
        for (Entry& e : c.entry[p]) {
            e.pending = false;
            if (p < c.passes) {
                if (!e.pixels.allocate(bytes)) {
                    qCritical() << "fail-image queue: no memory for camera" << camera;
                    // Lowering the pass count to p makes entry() refuse this pass and those after
                    // it, while the passes already allocated stay usable.
                    c.passes = p;
                    return false;
                }
            } else {
                e.pixels.release();
            }
        }
    }
    return true;
}

int FailImageQueue::passes(int camera) const
{
    return camera >= 0 && camera < kCameras ? cameras_[camera].passes : 0;
}

QSize FailImageQueue::imageSize(int camera) const
{
    if (camera < 0 || camera >= kCameras) return QSize();
    return QSize(cameras_[camera].width, cameras_[camera].height);
}

// Does not lock, since the mutex is not recursive and the callers hold it. The pointer is to be
// used only under that lock.
FailImageQueue::Entry* FailImageQueue::entry(int camera, int pass, int slot)
{
    if (camera < 0 || camera >= kCameras || slot < 0 || slot > 1) return nullptr;
    Camera& c = cameras_[camera];
    if (pass < 0 || pass >= c.passes) return nullptr;
    return &c.entry[pass][slot];
}

// Size and format must match exactly because pack reads rows as 32-bit pixels and fills a buffer
// sized for the camera.
bool FailImageQueue::putImage(int camera, int pass, int slot, const QImage& image)
{
    const QSize size = imageSize(camera);
    if (image.size() != size || image.format() != QImage::Format_RGB32) return false;
    QMutexLocker lock(&mutex);
    Entry* e = entry(camera, pass, slot);
    if (!e) return false;
    pack(image, *e);
    return true;
}

bool FailImageQueue::copyImage(int camera, int pass, int slot, QImage& image)
{
    const QSize size = imageSize(camera);
    // The target is allocated before locking, which keeps the mutex free during the allocation. A
    // camera without a size yields a null image, refused below.
    if (image.size() != size || image.format() != QImage::Format_RGB32) image = QImage(size, QImage::Format_RGB32);
    QMutexLocker lock(&mutex);
    Entry* e = entry(camera, pass, slot);
    if (!e || image.isNull()) return false;
    unpack(*e, image);
    return true;
}

void FailImageQueue::noteNgRoi(int camera, int pass, int roi)
{
    QMutexLocker lock(&mutex);
    if (!entry(camera, pass, 0)) return;
    int& r = cameras_[camera].ngRoi[pass];
    // 0 means none recorded. If ROI 3 is noted and then ROI 1, 3 stays until clearNgRoi.
    if (r == 0) r = roi;
}

int FailImageQueue::ngRoi(int camera, int pass)
{
    QMutexLocker lock(&mutex);
    return entry(camera, pass, 0) ? cameras_[camera].ngRoi[pass] : 0;
}

// The picture must have been put in before this call, as the writer may take the entry as soon as
// the lock is released.
void FailImageQueue::markPending(int camera, int pass, int slot, const ImageLimits& limits)
{
    QMutexLocker lock(&mutex);
    if (Entry* e = entry(camera, pass, slot)) {
        e->pending = true;
        e->limits = limits;
    }
}

bool FailImageQueue::pending(int camera, int pass, int slot)
{
    QMutexLocker lock(&mutex);
    Entry* e = entry(camera, pass, slot);
    return e && e->pending;
}

// All three values are read under one lock, so they belong to the same moment. An entry in slot 0
// implies one in slot 1, hence the single check.
FailImageQueue::Snapshot FailImageQueue::snapshot(int camera, int pass)
{
    QMutexLocker lock(&mutex);
    Snapshot s;
    if (Entry* ng = entry(camera, pass, 0)) {
        s.ngPending = ng->pending;
        s.okPending = cameras_[camera].entry[pass][1].pending;
        s.ngRoi = cameras_[camera].ngRoi[pass];
    }
    return s;
}

bool FailImageQueue::take(int camera, int pass, int slot, QImage& image, ImageLimits& limits)
{
    const QSize size = imageSize(camera);
    if (image.size() != size || image.format() != QImage::Format_RGB32) image = QImage(size, QImage::Format_RGB32);
    QMutexLocker lock(&mutex);
    Entry* e = entry(camera, pass, slot);
    // The flag is tested again here because the lock was released between a snapshot and this
    // call.
    if (!e || !e->pending || image.isNull()) return false;
    unpack(*e, image);
    // Cleared before the file is written: a new result may take the entry meanwhile. The image is
    // the writer's now; its pages go back until the next result is composed into the entry.
    e->pending = false;
    e->pixels.discard();
    e->runs = {};
    e->colours = {};
    limits = e->limits;
    return true;
}

void FailImageQueue::clearNgRoi(int camera, int pass)
{
    QMutexLocker lock(&mutex);
    if (entry(camera, pass, 0)) cameras_[camera].ngRoi[pass] = 0;
}
