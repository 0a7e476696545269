// The camera picture at the size it is painted, and the tint patches of the NG blink.
#include "view/viewpicture.h"

#include <QPainter>

#include <algorithm>

namespace {

// The byte goes into all three channels under opaque alpha, so 0x80 gives 0xff808080.
inline QRgb greyPixel(unsigned char g) { return 0xff000000u | (QRgb(g) << 16) | (QRgb(g) << 8) | g; }

// The frame's fourth byte is ignored and alpha is forced to opaque.
inline QRgb colourPixel(const unsigned char* p)
{
    return 0xff000000u | (QRgb(p[2]) << 16) | (QRgb(p[1]) << 8) | p[0];
}

// Destination pixel d of `to` shows source pixel (2d + 1) * from / (2 * to): the centre of the
// destination pixel, as Qt samples when it scales without smoothing.
void sampleMap(int from, int to, QVector<int>& map)
{
    // The map never decreases, which the binary search in baseRange relies on. Shrinking 9 pixels
    // to 3 gives 1, 4, 7; enlarging 2 to 4 gives 0, 0, 1, 1.
    map.resize(to);
    for (int d = 0; d < to; ++d)
        map[d] = std::min(from - 1, int((2LL * d + 1) * from / (2LL * to)));
}

// Base pixels [first, last) whose image pixel lies in [lo, hi).
void baseRange(const QVector<int>& map, int lo, int hi, int& first, int& last)
{
    // With map 1, 4, 7 the image range [4, 7) gives base range [1, 2). The range [2, 4) falls
    // between two samples and gives first == last, an empty range.
    first = int(std::lower_bound(map.begin(), map.end(), lo) - map.begin());
    last = int(std::lower_bound(map.begin(), map.end(), hi) - map.begin());
}

} // namespace

void convertPicture(const PictureSource& src, QImage& full)
{
    // The caller must have allocated `full` at the frame's size; otherwise it is left untouched.
    if (!src.valid() || full.width() != src.width || full.height() != src.height) return;
    for (int y = 0; y < src.height; ++y) {
        QRgb* out = reinterpret_cast<QRgb*>(full.scanLine(y));
        if (src.colour) {
            // Frame rows are packed without padding, while the image's rows are found through
            // scanLine.
            const unsigned char* in = src.frame + std::size_t(y) * std::size_t(src.width) * 4;
            for (int x = 0; x < src.width; ++x) out[x] = colourPixel(in + 4 * x);
        } else {
            const unsigned char* in = src.frame + std::size_t(y) * std::size_t(src.width);
            for (int x = 0; x < src.width; ++x) out[x] = greyPixel(in[x]);
        }
    }
}

const QImage& screenPicture(ViewPicture& picture, const PictureSource& src, QSize size)
{
    // The source is not looked at here, so a new frame shows only after invalidate().
    if (picture.screenValid && picture.screen.size() == size) return picture.screen;
    if (!src.valid() || size.isEmpty()) {
        picture.screen = QImage();
        return picture.screen;
    }
    // A buffer of the right size is reused; the loop below overwrites every pixel, so its old
    // contents do not matter.
    if (picture.screen.size() != size) picture.screen = QImage(size, QImage::Format_RGB32);
    // The maps are remade together with the picture, so they keep matching it when
    // drawPictureTints reads them.
    sampleMap(src.width, size.width(), picture.mapX);
    sampleMap(src.height, size.height(), picture.mapY);
    const int* mx = picture.mapX.constData();
    for (int y = 0; y < size.height(); ++y) {
        QRgb* out = reinterpret_cast<QRgb*>(picture.screen.scanLine(y));
        const std::size_t row = std::size_t(picture.mapY[y]) * std::size_t(src.width);
        if (src.colour) {
            const unsigned char* in = src.frame + row * 4;
            for (int x = 0; x < size.width(); ++x) out[x] = colourPixel(in + 4 * std::size_t(mx[x]));
        } else {
            const unsigned char* in = src.frame + row;
            for (int x = 0; x < size.width(); ++x) out[x] = greyPixel(in[mx[x]]);
        }
    }
    picture.screenValid = true;
    return picture.screen;
}

void identityMaps(int width, int height, QVector<int>& mapX, QVector<int>& mapY)
{
    mapX.resize(std::max(width, 0));
    mapY.resize(std::max(height, 0));
    for (int x = 0; x < width; ++x) mapX[x] = x;
    for (int y = 0; y < height; ++y) mapY[y] = y;
}

void drawPictureTints(QPainter& painter, const QImage& base, const QVector<int>& mapX, const QVector<int>& mapY,
                      int imageWidth, const QVector<PictureTint>& tints)
{
    // The maps are indexed by base pixel, so their lengths must equal the base's size.
    if (base.isNull() || mapX.size() != base.width() || mapY.size() != base.height()) return;
    // Each tint's box in base pixels.
    QVector<QRect> spans(tints.size());
    for (int k = 0; k < tints.size(); ++k) {
        const QRect& b = tints[k].box;
        // A tint skipped here keeps an empty span, so neither loop below reads its null mask.
        if (!tints[k].mask || b.isEmpty()) continue;
        int x0, x1, y0, y1;
        baseRange(mapX, b.left(), b.left() + b.width(), x0, x1);
        baseRange(mapY, b.top(), b.top() + b.height(), y0, y1);
        if (x1 > x0 && y1 > y0) spans[k] = QRect(x0, y0, x1 - x0, y1 - y0);
    }
    for (int k = 0; k < tints.size(); ++k) {
        const QRect patchArea = spans[k];
        if (patchArea.isEmpty()) continue;
        // The copy is detached from the base, which therefore stays untinted for the next paint.
        QImage patch = base.copy(patchArea);
        bool changed = false;
        // Every patch applies the tints in list order, its own included. Where two overlap, the
        // later one wins in both patches, so the order in which the patches are drawn does not
        // matter.
        for (int j = 0; j < tints.size(); ++j) {
            const QRect part = spans[j] & patchArea;
            if (part.isEmpty()) continue;
            const PictureTint& t = tints[j];
            for (int y = part.top(); y <= part.bottom(); ++y) {
                // The mask covers the whole image, so it is indexed by image pixel through the
                // maps, while the patch is indexed from its own corner.
                const unsigned char* m = t.mask + std::size_t(mapY[y]) * std::size_t(imageWidth);
                QRgb* out = reinterpret_cast<QRgb*>(patch.scanLine(y - patchArea.top()));
                for (int x = part.left(); x <= part.right(); ++x)
                    if (m[mapX[x]]) {
                        out[x - patchArea.left()] = t.colour;
                        changed = true;
                    }
            }
        }
        // A patch with no mask pixel set would only repeat the base already on screen.
        if (changed) painter.drawImage(patchArea.topLeft(), patch);
    }
}
