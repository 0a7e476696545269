#include "remote/packagecheck.h"

#include <QFile>
#include <QStringList>

#include <lzma.h>
#include <zlib.h>

#include <cstring>

namespace updatepackage {

namespace {

constexpr int kBlock = 512;
// A GNU long name or a pax header larger than this is no name the installation ever carried.
constexpr qint64 kMaxExtension = 64 * 1024;
// The xz decoder's memory; packages are made with the default presets, which need far less.
constexpr uint64_t kXzMemLimit = 256u << 20;

// Reads a tar header's octal field; false when it holds anything but octal digits, blanks and NULs
// (the base-256 form for huge values included: no package member is that large).
bool octal(const char* field, int len, qint64* value)
{
    qint64 v = 0;
    int i = 0;
    while (i < len && field[i] == ' ') ++i;
    bool digits = false;
    for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (v > (qint64(1) << 56)) return false;
        v = v * 8 + (field[i] - '0');
        digits = true;
    }
    for (; i < len; ++i)
        if (field[i] != ' ' && field[i] != '\0') return false;
    *value = v;
    return digits;
}

QByteArray cString(const char* field, int len)
{
    const void* nul = std::memchr(field, '\0', size_t(len));
    return QByteArray(field, nul ? int(static_cast<const char*>(nul) - field) : len);
}

// A member name the start-up may unpack into the installation directory.
bool safeName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/')) return false;
    for (const QByteArray& part : name.split('/'))
        if (part == "..") return false;
    return true;
}

// A name that can only name a directory. GNU tar unpacks a member typed as a file under such a
// name as a directory, and then reads the member's data as the members that follow: a package
// could hide a link there from any reader that goes by the type.
bool namesDirectory(const QByteArray& name) { return name.endsWith('/') || name == "." || name.endsWith("/."); }

// The pax records this check reads, and the ones it may let pass because they change nothing of
// what a member is or where it goes (its times and owner). tar acts on others (a link's target,
// extended attributes such as file capabilities, sparse maps, a character set for names): a
// record the check has no reading of is refused rather than guessed at.
bool knownPaxKey(const QByteArray& key)
{
    static const char* const keys[] = {"path", "size", "mtime", "atime", "ctime", "uid", "gid", "uname", "gname", "comment"};
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

// The tar stream as the start-up's tar reads it, block by block.
class TarWalk {
public:
    QString error;

    bool feed(const char* p, qint64 n)
    {
        while (n > 0 && error.isEmpty()) {
            if (skip_ > 0) {
                const qint64 k = qMin(skip_, n);
                if (collecting_) {
                    if (extension_.size() + k > kMaxExtension) return fail(QStringLiteral("extended header too large"));
                    extension_.append(p, int(k));
                }
                skip_ -= k;
                p += k;
                n -= k;
                if (skip_ == 0 && padding_ > 0) {
                    skip_ = padding_;
                    padding_ = 0;
                    if (collecting_) finishExtension();
                } else if (skip_ == 0 && collecting_) {
                    finishExtension();
                }
                continue;
            }
            const qint64 k = qMin<qint64>(kBlock - filled_, n);
            std::memcpy(block_ + filled_, p, size_t(k));
            filled_ += int(k);
            p += k;
            n -= k;
            if (filled_ == kBlock) {
                filled_ = 0;
                header();
            }
        }
        return error.isEmpty();
    }

    bool finish()
    {
        if (!error.isEmpty()) return false;
        if (skip_ > 0 || filled_ != 0) return fail(QStringLiteral("archive cut short"));
        if (zeroBlocks_ < 2) return fail(QStringLiteral("no end-of-archive marker"));
        return true;
    }

private:
    bool fail(const QString& why)
    {
        if (error.isEmpty()) error = why;
        return false;
    }

    void header()
    {
        bool zero = true;
        for (char c : block_)
            if (c != 0) {
                zero = false;
                break;
            }
        if (zeroBlocks_ > 0) {
            // tar stops reading at the end marker: whatever hides behind it is never unpacked, so a
            // package with anything but padding there is not the package it claims to be.
            if (!zero) fail(QStringLiteral("data after the end-of-archive marker"));
            ++zeroBlocks_;
            return;
        }
        if (zero) {
            if (pendingExtension_) {
                fail(QStringLiteral("extended header without a member"));
                return;
            }
            zeroBlocks_ = 1;
            return;
        }

        qint64 sum = 0;
        if (!octal(block_ + 148, 8, &sum)) {
            fail(QStringLiteral("bad header checksum field"));
            return;
        }
        unsigned usum = 0;
        int ssum = 0;
        for (int i = 0; i < kBlock; ++i) {
            const char c = (i >= 148 && i < 156) ? ' ' : block_[i];
            usum += static_cast<unsigned char>(c);
            ssum += static_cast<signed char>(c);
        }
        if (sum != qint64(usum) && sum != qint64(ssum)) {
            fail(QStringLiteral("header checksum mismatch"));
            return;
        }
        const bool posix = std::memcmp(block_ + 257, "ustar\0" "00", 8) == 0;
        const bool gnu = std::memcmp(block_ + 257, "ustar  \0", 8) == 0;
        if (!posix && !gnu) {
            fail(QStringLiteral("not a ustar header"));
            return;
        }
        qint64 size = 0;
        if (!octal(block_ + 124, 12, &size)) {
            fail(QStringLiteral("bad member size"));
            return;
        }
        const char type = block_[156];
        switch (type) {
        case 'L': // GNU long name of the next member
        case 'x': // pax header of the next member
        case 'g': // pax header of every later member
            if (size > kMaxExtension) {
                fail(QStringLiteral("extended header too large"));
                return;
            }
            // GNU tar keeps only the last pax header before a member (a size in the first one is
            // forgotten, and the member's data read as members), and readers differ in what a
            // global header between a member's headers does to them.
            if (type == 'x' && paxSeen_) {
                fail(QStringLiteral("pax header twice for one member"));
                return;
            }
            if (type == 'g' && pendingExtension_) {
                fail(QStringLiteral("global pax header inside a member's headers"));
                return;
            }
            if (type == 'x') paxSeen_ = true;
            extensionType_ = type;
            extension_.clear();
            collecting_ = true;
            pendingExtension_ = true;
            startData(size);
            if (size == 0) finishExtension();
            return;
        case '0':
        case '\0':
        case '5':
            break;
        default:
            fail(QStringLiteral("member of kind '%1' refused").arg(QLatin1Char(type)));
            return;
        }

        QByteArray headerName = cString(block_, 100);
        const QByteArray prefix = posix ? cString(block_ + 345, 155) : QByteArray();
        if (!prefix.isEmpty()) headerName = prefix + '/' + headerName;
        // GNU tar takes a pax path before a GNU long name, other readers the other way round, and
        // any of them may fall back to the header's own name: a member that names itself twice
        // differently is refused, and every name it carries must be one the start-up may unpack.
        const QByteArray longName = longName_;
        const QByteArray paxPath = paxPath_;
        if (paxSize_ >= 0) size = paxSize_;
        longName_ = QByteArray();
        paxPath_ = QByteArray();
        paxSize_ = -1;
        paxSeen_ = false;
        pendingExtension_ = false;
        if (!longName.isNull() && !paxPath.isNull() && longName != paxPath) {
            fail(QStringLiteral("member named twice: %1 and %2")
                     .arg(QString::fromUtf8(longName.left(200)), QString::fromUtf8(paxPath.left(200))));
            return;
        }
        QList<QByteArray> names{headerName};
        if (!longName.isNull()) names.prepend(longName);
        if (!paxPath.isNull()) names.prepend(paxPath);
        for (const QByteArray& name : names) {
            if (!safeName(name)) {
                fail(QStringLiteral("member name refused: %1").arg(QString::fromUtf8(name.left(200))));
                return;
            }
            if (type != '5' && namesDirectory(name)) {
                fail(QStringLiteral("member typed as a file but named as a directory: %1").arg(QString::fromUtf8(name.left(200))));
                return;
            }
        }
        // tar skips no data after a directory's header: whatever a size there announces, it
        // reads as members. No package of plain files gives a directory a size.
        if (type == '5' && size != 0) {
            fail(QStringLiteral("directory with a size: %1").arg(QString::fromUtf8(names.first().left(200))));
            return;
        }
        startData(type == '5' ? 0 : size);
    }

    void startData(qint64 size)
    {
        skip_ = size;
        padding_ = (kBlock - size % kBlock) % kBlock;
        if (skip_ == 0) {
            skip_ = padding_;
            padding_ = 0;
        }
    }

    void finishExtension()
    {
        collecting_ = false;
        if (extensionType_ == 'L') {
            // A second long name for the same member: readers differ in which one they keep.
            if (!longName_.isNull()) {
                fail(QStringLiteral("member named twice"));
                return;
            }
            longName_ = cString(extension_.constData(), extension_.size());
            if (longName_.isNull()) longName_ = QByteArray("");
            return;
        }
        // pax records: "<length> <key>=<value>\n", the length counting the whole record.
        int at = 0;
        while (at < extension_.size()) {
            const int space = extension_.indexOf(' ', at);
            if (space < 0) {
                fail(QStringLiteral("bad pax record"));
                return;
            }
            // The length in plain digits only: a reader that also takes a sign or blanks there
            // would cut the records elsewhere.
            const QByteArray digits = extension_.mid(at, space - at);
            bool ok = !digits.isEmpty() && digits.size() <= 6;
            for (char c : digits)
                if (c < '0' || c > '9') ok = false;
            const int len = ok ? digits.toInt(&ok) : 0;
            if (!ok || len <= space - at + 1 || at + len > extension_.size() || extension_[at + len - 1] != '\n') {
                fail(QStringLiteral("bad pax record"));
                return;
            }
            const QByteArray record = extension_.mid(space + 1, at + len - 1 - (space + 1));
            const int eq = record.indexOf('=');
            if (eq < 0) {
                fail(QStringLiteral("bad pax record"));
                return;
            }
            const QByteArray key = record.left(eq);
            const QByteArray value = record.mid(eq + 1);
            // tar reads a value as a C string: "bin-AOI/x/\0..." is a directory's name to it.
            if (record.contains('\0')) {
                fail(QStringLiteral("pax %1 holds a NUL").arg(QString::fromLatin1(key.left(40))));
                return;
            }
            if (extensionType_ == 'g' && (key == "path" || key == "size")) {
                fail(QStringLiteral("global pax %1 refused").arg(QString::fromLatin1(key)));
                return;
            }
            // GNU tar names a sparse member by GNU.sparse.* instead of its path; a package of
            // plain files has none of those, nor any other record the check does not read.
            if (!knownPaxKey(key)) {
                fail(QStringLiteral("pax %1 refused").arg(QString::fromLatin1(key.left(40))));
                return;
            }
            if (key == "path") {
                if (!paxPath_.isNull()) {
                    fail(QStringLiteral("member named twice"));
                    return;
                }
                paxPath_ = value.isNull() ? QByteArray("") : value;
            } else if (key == "size") {
                qint64 v = 0;
                bool digits = !value.isEmpty() && value.size() <= 15;
                for (char c : value) {
                    if (c < '0' || c > '9') digits = false;
                    else v = v * 10 + (c - '0');
                }
                if (!digits) {
                    fail(QStringLiteral("bad pax size"));
                    return;
                }
                paxSize_ = v;
            }
            at += len;
        }
        if (extensionType_ == 'g') pendingExtension_ = !longName_.isNull() || !paxPath_.isNull() || paxSize_ >= 0;
    }

    char block_[kBlock] = {};
    int filled_ = 0;
    qint64 skip_ = 0;
    qint64 padding_ = 0;
    int zeroBlocks_ = 0;
    bool collecting_ = false;
    bool pendingExtension_ = false;
    bool paxSeen_ = false; // a pax header of the member to come was read
    char extensionType_ = 0;
    QByteArray extension_;
    QByteArray longName_;
    QByteArray paxPath_;
    qint64 paxSize_ = -1;
};

} // namespace

PackageKind packageKind(const QString& pendingName)
{
    if (pendingName.endsWith(QLatin1String(".tar.gz"))) return PackageKind::TarGz;
    if (pendingName.endsWith(QLatin1String(".tar.xz"))) return PackageKind::TarXz;
    if (pendingName.endsWith(QLatin1String(".tar"))) return PackageKind::Tar;
    return PackageKind::Unknown;
}

struct PackageCheck::State {
    PackageKind kind;
    qint64 maxUnpacked;
    qint64 unpacked = 0;
    const std::atomic<bool>* cancel = nullptr;
    TarWalk tar;
    QString error;
    z_stream z{};
    bool zReady = false;
    bool memberEnded = false; // the last gzip member is complete
    lzma_stream x = LZMA_STREAM_INIT;
    bool xReady = false;
    bool xEnded = false;
    char out[64 * 1024];

    bool fail(const QString& why)
    {
        if (error.isEmpty()) error = why;
        return false;
    }
    bool toTar(const char* p, qint64 n)
    {
        // Asked once per decompressed buffer: a bomb answers a cancel within milliseconds.
        if (cancel && cancel->load(std::memory_order_relaxed)) return fail(QStringLiteral("check cancelled"));
        unpacked += n;
        if (unpacked > maxUnpacked) return fail(QStringLiteral("unpacks to more than %1 bytes").arg(maxUnpacked));
        if (!tar.feed(p, n)) return fail(tar.error);
        return true;
    }

    bool gunzip(const char* data, qint64 size)
    {
        while (size > 0) {
            if (memberEnded) {
                // Only another gzip member may follow one (gzip unpacks concatenated members);
                // inflate refuses anything without the gzip magic.
                inflateReset(&z);
                memberEnded = false;
            }
            const uInt chunk = uInt(qMin<qint64>(size, 1 << 30));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
            z.avail_in = chunk;
            for (;;) {
                z.next_out = reinterpret_cast<Bytef*>(out);
                z.avail_out = sizeof(out);
                const int ret = inflate(&z, Z_NO_FLUSH);
                const qint64 produced = qint64(sizeof(out)) - z.avail_out;
                if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
                    return fail(QStringLiteral("gzip data damaged: %1").arg(QString::fromLatin1(z.msg ? z.msg : "error")));
                if (produced > 0 && !toTar(out, produced)) return false;
                if (ret == Z_STREAM_END) {
                    memberEnded = true;
                    break;
                }
                if (z.avail_in == 0 && z.avail_out != 0) break;
                if (ret == Z_BUF_ERROR && produced == 0) break;
            }
            const qint64 used = qint64(chunk) - z.avail_in;
            data += used;
            size -= used;
            if (!memberEnded && used == 0) break;
        }
        return true;
    }

    bool unxz(const char* data, qint64 size, bool finish)
    {
        x.next_in = reinterpret_cast<const uint8_t*>(data);
        x.avail_in = size_t(size);
        for (;;) {
            x.next_out = reinterpret_cast<uint8_t*>(out);
            x.avail_out = sizeof(out);
            const lzma_ret ret = lzma_code(&x, finish ? LZMA_FINISH : LZMA_RUN);
            const qint64 produced = qint64(sizeof(out)) - qint64(x.avail_out);
            if (produced > 0 && !toTar(out, produced)) return false;
            if (ret == LZMA_STREAM_END) {
                xEnded = true;
                return true;
            }
            if (ret != LZMA_OK && ret != LZMA_BUF_ERROR) return fail(QStringLiteral("xz data damaged (%1)").arg(int(ret)));
            if (ret == LZMA_BUF_ERROR) return finish ? fail(QStringLiteral("xz data cut short")) : true;
            if (x.avail_in == 0 && x.avail_out != 0 && !finish) return true;
        }
    }
};

PackageCheck::PackageCheck(PackageKind kind, qint64 maxUnpacked) : s_(new State)
{
    s_->kind = kind;
    s_->maxUnpacked = maxUnpacked;
    switch (kind) {
    case PackageKind::TarGz:
        s_->zReady = inflateInit2(&s_->z, 16 + MAX_WBITS) == Z_OK;
        if (!s_->zReady) s_->fail(QStringLiteral("gzip unavailable"));
        break;
    case PackageKind::TarXz:
        s_->xReady = lzma_stream_decoder(&s_->x, kXzMemLimit, LZMA_CONCATENATED) == LZMA_OK;
        if (!s_->xReady) s_->fail(QStringLiteral("xz unavailable"));
        break;
    case PackageKind::Tar:
        break;
    case PackageKind::Unknown:
        s_->fail(QStringLiteral("a package of this kind cannot be checked"));
        break;
    }
}

PackageCheck::~PackageCheck()
{
    if (s_->zReady) inflateEnd(&s_->z);
    if (s_->xReady) lzma_end(&s_->x);
}

bool PackageCheck::feed(const char* data, qint64 size)
{
    if (!s_->error.isEmpty()) return false;
    if (size <= 0) return true;
    switch (s_->kind) {
    case PackageKind::Tar:
        return s_->toTar(data, size);
    case PackageKind::TarGz:
        return s_->gunzip(data, size);
    case PackageKind::TarXz:
        return s_->unxz(data, size, false);
    case PackageKind::Unknown:
        break;
    }
    return false;
}

bool PackageCheck::finish()
{
    if (!s_->error.isEmpty()) return false;
    if (s_->kind == PackageKind::TarGz && !s_->memberEnded) return s_->fail(QStringLiteral("gzip data cut short"));
    if (s_->kind == PackageKind::TarXz && !s_->xEnded && !s_->unxz(nullptr, 0, true)) return false;
    if (s_->kind == PackageKind::TarXz && !s_->xEnded) return s_->fail(QStringLiteral("xz data cut short"));
    if (!s_->tar.finish()) return s_->fail(s_->tar.error);
    return true;
}

QString PackageCheck::error() const { return s_->error; }

void PackageCheck::setCancel(const std::atomic<bool>* cancel) { s_->cancel = cancel; }

bool checkPackageFile(const QString& path, PackageKind kind, QString* why, qint64 maxUnpacked, const std::atomic<bool>* cancel)
{
    PackageCheck check(kind, maxUnpacked);
    check.setCancel(cancel);
    QFile f(path);
    bool ok = f.open(QIODevice::ReadOnly);
    if (!ok && why) *why = QStringLiteral("cannot read the package: %1").arg(f.errorString());
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    while (ok) {
        const qint64 n = f.read(chunk.data(), chunk.size());
        if (n < 0) {
            ok = false;
            if (why) *why = QStringLiteral("cannot read the package: %1").arg(f.errorString());
            break;
        }
        if (n == 0) {
            ok = check.finish();
            break;
        }
        ok = check.feed(chunk.constData(), n);
    }
    if (!ok && why && why->isEmpty()) *why = check.error();
    return ok;
}

} // namespace updatepackage
