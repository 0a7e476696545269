#include "settings/paragroups.h"

#include "app/paramorigin.h"
#include "app/storefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

namespace paragroups {

namespace {
const QString kGroupFolder = QStringLiteral("paraGroup");
const QString kDefaultGroup = QStringLiteral("default");
const QString kParamStore = QStringLiteral("PARAM.db");

QString areaFolder(int camera, int pass) { return QStringLiteral("cammer%1%2").arg(camera).arg(pass); }

// Working names start with "." so that the group list never shows them.
QString stagingName(const QString& name, const char* what) { return QStringLiteral(".%1.%2").arg(name, QLatin1String(what)); }

// Before `from` takes the place of the live settings `param`: the delivered group's are marked as
// not this machine's (app/paramorigin.h), and the last good copy becomes `from` too, so that it is
// never older than the file it stands in for (a stale copy that cannot be replaced goes). False,
// with the mark as it was, when neither could be done: nothing live may be touched then.
bool followedByCopy(const QString& from, const QString& param, bool factory)
{
    const bool wasMarked = !notThisMachines(param).isEmpty();
    if (factory && !markNotThisMachines(param, QStringLiteral("%1 was put back from the delivered group %2").arg(param, from)))
        return false;
    const QString copy = lastGoodName(param);
    if (copyStoreAtomically(from, copy) || !QFileInfo::exists(copy) || QFile::remove(copy)) return true;
    qWarning() << "paragroups: the last good copy" << copy << "could not be replaced nor removed";
    if (factory && !wasMarked) unmarkNotThisMachines(param);
    return false;
}

bool removeTree(const QString& path)
{
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return true;
    if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
    return QFile::remove(path);
}
}  // namespace

QString groupRoot(const QString& base) { return QDir(base).filePath(kGroupFolder); }

QString groupPath(const QString& base, const QString& name)
{
    if (!isSafeName(name)) return QString();
    // A second, independent fence: whatever the name check lets through, the folder must be a
    // direct child of the group folder, so no removal can ever leave it.
    const QString root = QDir::cleanPath(QDir(groupRoot(base)).absolutePath());
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + name);
    if (QFileInfo(path).absolutePath() != root || path == root) return QString();
    return path;
}

bool isSafeName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    static const QString kSpecial = QStringLiteral("/\\'\"`$&|;<>()[]{}*?!~#%^=,:");
    for (const QChar c : name) {
        if (c.isSpace() || c.category() == QChar::Other_Control || kSpecial.contains(c)) return false;
    }
    return !name.startsWith(QLatin1Char('-')) && !name.startsWith(QLatin1Char('.'));
}

QStringList list(const QString& base)
{
    return QDir(groupRoot(base)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

bool copyFileAtomically(const QString& from, const QString& to) { return copyStoreAtomically(from, to); }

bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to)) return false;
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString target = QDir(to).filePath(entry.fileName());
        const bool ok = entry.isDir() ? copyFolder(entry.filePath(), target) : copyFileAtomically(entry.filePath(), target);
        if (!ok) {
            qWarning() << "paragroups: could not copy" << entry.filePath() << "to" << target;
            return false;
        }
    }
    return true;
}

int backup(const QString& base, const QString& name, int cameras, int passes)
{
    if (groupPath(base, name).isEmpty() || name == kDefaultGroup) return kUnsafeName;
    const QDir root(groupRoot(base));
    const QDir live(base);
    if (!QFileInfo(live.filePath(kParamStore)).isFile()) return kCopyFailed;
    if (!QDir().mkpath(root.path())) return kCopyFailed;

    const QString staging = root.filePath(stagingName(name, "saving"));
    removeTree(staging);
    bool ok = QDir().mkpath(staging);
    for (int c = 1; ok && c <= cameras; ++c) {
        for (int p = 1; ok && p <= passes; ++p) {
            const QString folder = areaFolder(c, p);
            if (QFileInfo(live.filePath(folder)).isDir()) ok = copyFolder(live.filePath(folder), QDir(staging).filePath(folder));
        }
    }
    ok = ok && copyFileAtomically(live.filePath(kParamStore), QDir(staging).filePath(kParamStore));
    if (!ok) {
        removeTree(staging);
        return kCopyFailed;
    }
    // The old group goes aside and is removed only once the new one has its name.
    const QString target = root.filePath(name);
    const QString old = root.filePath(stagingName(name, "old"));
    removeTree(old);
    if (QFileInfo::exists(target) && !QDir().rename(target, old)) {
        removeTree(staging);
        return kCopyFailed;
    }
    if (!QDir().rename(staging, target)) {
        QDir().rename(old, target);
        removeTree(staging);
        return kCopyFailed;
    }
    removeTree(old);
    return kOk;
}

int restore(const QString& base, const QString& name, int cameras, int passes)
{
    if (groupPath(base, name).isEmpty()) return kUnsafeName;
    const QDir group(QDir(groupRoot(base)).filePath(name));
    const QDir live(base);
    if (!group.exists() || !storeDamage(group.filePath(kParamStore), QStringLiteral("sysparam")).isEmpty()) return kNoSuchGroup;

    // Every folder of the group is first copied beside its live name; a failure removes the copies.
    const QFileInfoList entries = group.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    QStringList staged;
    bool ok = true;
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir()) continue;
        const QString copy = live.filePath(stagingName(entry.fileName(), "restoring"));
        removeTree(copy);
        staged << entry.fileName();
        if (!copyFolder(entry.filePath(), copy)) {
            ok = false;
            break;
        }
    }
    if (!ok || !followedByCopy(group.filePath(kParamStore), live.filePath(kParamStore), name == kDefaultGroup)) {
        for (const QString& folder : staged) removeTree(live.filePath(stagingName(folder, "restoring")));
        return kCopyFailed;
    }
    for (int c = 1; c <= cameras; ++c) {
        for (int p = 1; p <= passes; ++p) removeTree(live.filePath(areaFolder(c, p)));
    }
    for (const QString& folder : staged) {
        removeTree(live.filePath(folder));
        if (!QDir().rename(live.filePath(stagingName(folder, "restoring")), live.filePath(folder))) ok = false;
    }
    // The stores and any other file of the group (the default group's SN.db, packages).
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir() && !copyFileAtomically(entry.filePath(), live.filePath(entry.fileName()))) ok = false;
    }
    // A group of the operator's own holds this machine's settings; the delivered one keeps its mark.
    if (ok && name != kDefaultGroup) unmarkNotThisMachines(live.filePath(kParamStore));
    return ok ? kOk : kCopyFailed;
}

int remove(const QString& base, const QString& name)
{
    const QString target = groupPath(base, name);
    if (target.isEmpty() || name == kDefaultGroup) return kUnsafeName;
    if (!QFileInfo(target).isDir()) return kNoSuchGroup;
    return QDir(target).removeRecursively() ? kOk : kRemoveFailed;
}

QString pendingUpdateName(const QString& fileName)
{
    if (fileName.contains(QLatin1String(".tar.gz"))) return QStringLiteral("newupdate.tar.gz");
    if (fileName.contains(QLatin1String(".tar.xz"))) return QStringLiteral("newupdate.tar.xz");
    if (fileName.contains(QLatin1String(".rar"))) return QStringLiteral("newupdate.rar");
    return QString();
}

}  // namespace paragroups
