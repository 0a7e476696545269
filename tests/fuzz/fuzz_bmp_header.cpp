// The completeness check of template and mask files: any bytes as the file's head, any size.
#include "view/bmpcheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first 8 bytes choose the file size; the rest is the file's head.
    qint64 fileSize = 0;
    if (size >= 8) {
        std::memcpy(&fileSize, data, 8);
        data += 8;
        size -= 8;
    }
    const QByteArray head(reinterpret_cast<const char*>(data), int(size < 64 ? size : 64));
    bmpPixelDataComplete(head, fileSize);
    return 0;
}
