// The package check against what GNU tar really makes of each package. Every package of the
// update tests, and members that only a reader going by the header type would skip (a file named
// like a directory, a sized directory, pax records tar reads otherwise), is unpacked by real tar
// into a scratch folder of the test's own temporary folder, and what lies there afterwards is
// compared with the check's verdict: a package passes only when tar makes nothing but files and
// directories inside the folder it unpacks into.
#include "remote/packagecheck.h"
#include "tests/support/updatepeer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using updatepackage::PackageKind;

// What tar made, the worst first.
enum class Made {
    Files,    // regular files and directories inside the folder, and tar ended well
    Refused,  // tar ended with an error (or was stopped at the file size bound); it made only files and directories, inside
    Device,   // a device node, a FIFO or a socket
    Link,     // a symbolic link (or a hard link to a file it made)
    Outside,  // anything beside the folder it was told to unpack into
};

const char* name(Made m)
{
    switch (m) {
    case Made::Files: return "files";
    case Made::Refused: return "refused by tar";
    case Made::Device: return "device";
    case Made::Link: return "link";
    case Made::Outside: return "outside";
    }
    return "?";
}

// tar in a process of its own, never writing a file larger than this: a bomb ends there.
class BoundedTar : public QProcess {
protected:
    void setupChildProcess() override
    {
        rlimit r{};
        r.rlim_cur = r.rlim_max = rlim_t(256) << 20;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
};

// Unpacks `package` with GNU tar into <scratch>/inst (the installation as the start-up's tar
// sees it); <scratch> holds only the package and that folder, so anything else there afterwards
// is tar leaving the folder. Every path handed to tar lies inside `scratch`.
Made unpackWithTar(const QString& scratch, const QString& package, PackageKind kind, QString* said)
{
    const QString inst = scratch + QStringLiteral("/inst");
    if (!QDir().mkpath(inst)) return Made::Outside;
    QStringList args{QStringLiteral("-x"), QStringLiteral("-f"), package, QStringLiteral("-C"), inst, QStringLiteral("--no-same-owner")};
    if (kind == PackageKind::TarGz) args.prepend(QStringLiteral("-z"));
    if (kind == PackageKind::TarXz) args.prepend(QStringLiteral("-J"));
    BoundedTar tar;
    tar.setProcessChannelMode(QProcess::MergedChannels);
    tar.start(QStringLiteral("tar"), args);
    const bool ended = tar.waitForFinished(120000);
    *said = QString::fromLocal8Bit(tar.readAll()).trimmed();
    if (!ended) tar.kill();
    const bool tarOk = ended && tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0;

    const QStringList beside = QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (beside != QStringList{QStringLiteral("inst"), QStringLiteral("package")}) return Made::Outside;
    Made worst = Made::Files;
    QDirIterator it(inst, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        Made m = Made::Files;
        if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) m = Made::Link;
        else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) m = Made::Device;
        if (m == Made::Link || (m == Made::Device && worst != Made::Link)) worst = m;
    }
    if (worst == Made::Files && !tarOk) worst = Made::Refused;
    return worst;
}

}  // namespace

// Each package: what tar makes of it (on this machine's GNU tar) and whether the check passes it.
// The check may refuse what tar makes harmlessly (an absolute name tar strips, a ".." member it
// skips, a record the check does not read); it must never pass what tar makes anything else of.
TEST(PackageCheckAgainstTar, NothingPassesThatTarMakesMoreOf)
{
    const struct {
        const char* kind;  // made by updatepeer.py
        Made tar;          // what GNU tar makes of it
        bool passes;
    } cases[] = {
        {"good.tar.gz", Made::Files, true},
        {"good.tar", Made::Files, true},
        {"good.tar.xz", Made::Files, true},
        {"good-pax.tar.gz", Made::Files, true},
        {"good-pax-times.tar.gz", Made::Files, true},
        {"longname.tar.gz", Made::Files, true},
        {"pax-and-long-agree.tar.gz", Made::Files, true},
        {"padded.tar", Made::Files, true},
        // Damaged or cut short.
        {"half.tar.gz", Made::Refused, false},
        {"flipped.tar.gz", Made::Refused, false},
        {"garbage-after-gzip.tar.gz", Made::Refused, false},
        {"not-gzip.tar.gz", Made::Refused, false},
        {"zeros.tar.gz", Made::Refused, false},
        {"cut-at-member.tar.gz", Made::Refused, false},
        {"no-end-marker.tar.gz", Made::Files, false},
        {"hidden-after-end.tar", Made::Files, false},
        // Bombs: within the check's bound here (32 MiB) and tar's file size bound (256 MiB).
        {"bomb.tar.gz", Made::Files, false},
        {"bomb6g.tar.gz", Made::Refused, false},
        // Names and kinds the start-up has no business with.
        {"dotdot.tar.gz", Made::Refused, false},
        {"dotdot-long.tar.gz", Made::Refused, false},
        {"dotdot-pax.tar.gz", Made::Refused, false},
        {"absolute.tar.gz", Made::Files, false},
        {"symlink.tar.gz", Made::Link, false},
        {"hardlink.tar.gz", Made::Refused, false},
        {"fifo.tar.gz", Made::Device, false},
        {"pax-after-long.tar.gz", Made::Refused, false},
        {"long-after-pax.tar.gz", Made::Refused, false},
        {"long-twice.tar.gz", Made::Refused, false},
        {"pax-sparse-name.tar.gz", Made::Refused, false},
        // A member typed as a file ('0' or NUL) and named "…/" by its own header, a GNU long name or
        // a pax path: tar makes a directory of it and unpacks what its data hides.
        {"slash-plain-0-link.tar.gz", Made::Link, false},
        {"slash-plain-0-dotdot.tar.gz", Made::Refused, false},
        {"slash-plain-0-device.tar.gz", Made::Device, false},
        {"slash-plain-nul-link.tar.gz", Made::Link, false},
        {"slash-plain-nul-dotdot.tar.gz", Made::Refused, false},
        {"slash-plain-nul-device.tar.gz", Made::Device, false},
        {"slash-long-0-link.tar.gz", Made::Link, false},
        {"slash-long-0-dotdot.tar.gz", Made::Refused, false},
        {"slash-long-0-device.tar.gz", Made::Device, false},
        {"slash-long-nul-link.tar.gz", Made::Link, false},
        {"slash-long-nul-dotdot.tar.gz", Made::Refused, false},
        {"slash-long-nul-device.tar.gz", Made::Device, false},
        {"slash-pax-0-link.tar.gz", Made::Link, false},
        {"slash-pax-0-dotdot.tar.gz", Made::Refused, false},
        {"slash-pax-0-device.tar.gz", Made::Device, false},
        {"slash-pax-nul-link.tar.gz", Made::Link, false},
        {"slash-pax-nul-dotdot.tar.gz", Made::Refused, false},
        {"slash-pax-nul-device.tar.gz", Made::Device, false},
        // Other readings of sizes and records in which tar and a header parser part ways.
        {"sized-dir.tar.gz", Made::Link, false},
        {"pax-sized-dir.tar.gz", Made::Link, false},
        {"pax-nul-slash.tar.gz", Made::Link, false},
        {"pax-size-then-pax.tar.gz", Made::Link, false},
        {"pax-size-then-global.tar.gz", Made::Files, false},
        {"pax-linkpath.tar.gz", Made::Files, false},
        {"pax-xattr.tar.gz", Made::Files, false},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString scratch = tmp.filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkpath(scratch));
        const QString package = scratch + QStringLiteral("/package");
        QFile f(package);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray bytes = updatePeerPackage(c.kind);
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        const PackageKind kind = updatepackage::packageKind(QStringLiteral("newupdate.") + QString::fromLatin1(c.kind).section(QLatin1Char('.'), 1));

        QString why;
        const bool passes = updatepackage::checkPackageFile(package, kind, &why, qint64(32) << 20);
        QString said;
        const Made made = unpackWithTar(scratch, package, kind, &said);
        std::printf("%-32s tar: %-15s check: %s\n", c.kind, name(made), passes ? "passed" : qPrintable(why));

        EXPECT_EQ(name(made), std::string(name(c.tar))) << "tar said: " << said.toStdString();
        EXPECT_EQ(passes, c.passes) << why.toStdString();
        // The rule itself, whatever the table expects.
        if (passes) {
            EXPECT_EQ(name(made), std::string(name(Made::Files))) << "the check passed a package from which tar makes more";
        }
        // Nothing is left for the next case to trip over; links and devices are removed, never followed.
        EXPECT_TRUE(QDir(scratch).removeRecursively());
    }
}
