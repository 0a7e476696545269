// An update package as a server or a USB stick may hand it over. The first byte picks the kind
// (tar, tar.gz, tar.xz), the second how the bytes are cut into pieces; the verdict must not depend
// on the pieces (the download feeds whatever arrives), and nothing may crash, hang or grow.
#include <cstdint>
#include <cstdlib>

#include "remote/packagecheck.h"

using updatepackage::PackageCheck;
using updatepackage::PackageKind;

namespace {

bool verdict(PackageKind kind, const char* p, size_t n, size_t piece)
{
    PackageCheck check(kind, qint64(64) << 20);
    while (n > 0) {
        const size_t k = piece < n ? piece : n;
        if (!check.feed(p, qint64(k))) return false;
        p += k;
        n -= k;
    }
    return check.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    static const PackageKind kinds[] = {PackageKind::Tar, PackageKind::TarGz, PackageKind::TarXz};
    const PackageKind kind = kinds[data[0] % 3];
    const size_t piece = 1 + data[1] * 7;
    const char* p = reinterpret_cast<const char*>(data + 2);
    const size_t n = size - 2;
    if (verdict(kind, p, n, n ? n : 1) != verdict(kind, p, n, piece)) abort();
    return 0;
}
