#pragma once
// The check every update package passes before it may become the pending "newupdate…" that the
// installation's start-up unpacks as root: the archive must unpack whole (every compressed byte
// and every tar block accounted for, the compressor's own checksums right, the end-of-archive
// marker there), and each member must be a plain file or a directory whose name stays inside the
// installation (not absolute, no ".." component) whichever of its names a reader takes. Links,
// devices, sparse members and anything else the start-up has no business creating are refused. The check streams: memory stays small whatever the size.
// The check reads the archive as GNU tar unpacks it only where that reading is plain: a member
// that tar could take for something else than its header says (a file named like a directory, a
// directory with a size, a pax record the check does not read or one with a NUL, two pax headers
// for one member) is refused, not interpreted. What tar really makes of each refused and each
// passed kind of package is compared in the tests.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

namespace updatepackage {

enum class PackageKind { Unknown, Tar, TarGz, TarXz };

// The kind of a pending package from its name ("newupdate.tar.gz" and the like). A ".rar" is
// Unknown: there is nothing here that could prove one whole, so it is never let through.
PackageKind packageKind(const QString& pendingName);

// Unpacked bytes a package may hold at most; a compressed bomb ends the check there.
constexpr qint64 kMaxUnpackedBytes = qint64(4) << 30;

class PackageCheck {
public:
    PackageCheck(PackageKind kind, qint64 maxUnpacked = kMaxUnpackedBytes);
    ~PackageCheck();
    PackageCheck(const PackageCheck&) = delete;
    PackageCheck& operator=(const PackageCheck&) = delete;

    // Feeds the next bytes of the package; false once the package is known to be bad.
    bool feed(const char* data, qint64 size);
    // True when everything fed was a whole, acceptable package.
    bool finish();
    // Why the package was refused (empty while it is good).
    QString error() const;
    // A flag another thread may set to end the check early (refused as "check cancelled").
    void setCancel(const std::atomic<bool>* cancel);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Checks the file `path` as a package of `kind`; `why` gets the reason when it is refused.
bool checkPackageFile(const QString& path, PackageKind kind, QString* why = nullptr, qint64 maxUnpacked = kMaxUnpackedBytes,
                      const std::atomic<bool>* cancel = nullptr);

} // namespace updatepackage
