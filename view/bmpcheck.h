#pragma once
// A BMP file that was cut short (power lost while a template or mask was being saved, a full
// disk) still loads in the image library: the missing rows come back as whatever memory held.
// The station's templates and masks are uncompressed BMP files, so their header says how long
// the file must be; a shorter one is treated as unreadable.
#include <QByteArray>

// The first bytes of a file (at least the 54 of the BMP headers) and the file's size. True unless
// the file is an uncompressed BMP whose pixel rows end beyond the file, or whose header is
// impossible. Files that are not BMP, or are compressed, are left to the image library.
bool bmpPixelDataComplete(const QByteArray& head, qint64 fileSize);

// The same for a file on disk; true when it cannot be opened (the loader then fails by itself).
bool bmpFileComplete(const QString& path);
