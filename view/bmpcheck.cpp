/*
 * Works out from a BMP header how long an uncompressed file must be and compares that with its
 * real size; one function judges the bytes, the other fetches them from disk.
 */
#include "view/bmpcheck.h"

#include <QFile>
#include <QString>

#include <cstdint>

namespace {
quint32 u32(const QByteArray& b, int at)
{
    // Without the uchar cast, a byte of 0x80 or more could sign-extend into the higher bits.
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16 |
           quint32(uchar(b[at + 3])) << 24;
}
quint32 u16(const QByteArray& b, int at) { return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8; }
} // namespace

bool bmpPixelDataComplete(const QByteArray& head, qint64 fileSize)
{
    if (head.size() < 26 || head[0] != 'B' || head[1] != 'M') return true;
    const qint64 pixelOffset = u32(head, 10);
    const quint32 headerSize = u32(head, 14);
    qint64 width = 0, height = 0, bitsPerPixel = 0, compression = 0;
    if (headerSize == 12) {  // the old core header: 16-bit sizes
        width = u16(head, 18);
        height = u16(head, 20);
        bitsPerPixel = u16(head, 24);
    } else {
        if (head.size() < 34) return true;
        width = qint32(u32(head, 18));
        height = qint32(u32(head, 22));
        bitsPerPixel = u16(head, 28);
        compression = u32(head, 30);
    }
    // 0 plain rows, 3 plain rows with colour masks; the others are compressed.
    if (compression != 0 && compression != 3) return true;
    if (width <= 0 || height == 0 || bitsPerPixel < 1 || bitsPerPixel > 32) return false;
    // Negative height means rows stored top-down; 64 bits can negate even -2^31.
    const qint64 rows = height < 0 ? -height : height;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits make 120 bits, so 16 bytes.
    const qint64 stride = ((width * bitsPerPixel + 31) / 32) * 4;
    // Dividing avoids overflow in the product below; stride is at least 4 here.
    if (rows > (INT64_MAX - pixelOffset) / stride) return false;
    return fileSize >= pixelOffset + stride * rows;
}

bool bmpFileComplete(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return true;
    return bmpPixelDataComplete(f.read(54), f.size());
}
