// Parameter groups on a temporary installation tree: real files, real SQLite stores.
#include "settings/paragroups.h"

#include "tests/support/sqlitecli.h"
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A store holding sysparam with one row whose value tells the copies apart.
void writeStore(const QString& file, const QString& marker)
{
    ASSERT_EQ(sqliteRun(file, QStringLiteral("CREATE TABLE IF NOT EXISTS sysparam(name TEXT, value TEXT);"
                                             "DELETE FROM sysparam; INSERT INTO sysparam VALUES('marker','%1');")
                                  .arg(marker)),
              0);
}

QString readMarker(const QString& file)
{
    return sqlite(file, QStringLiteral("SELECT value FROM sysparam WHERE name='marker';"));
}

class ParaGroups : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = work.path();
        writeStore(work.file("PARAM.db"), "live");
        for (const char* folder : {"cammer11", "cammer12", "cammer21", "cammer22"}) {
            QDir(base).mkpath(folder);
            work.write(QStringLiteral("%1/area.txt").arg(QLatin1String(folder)), QByteArray("live ") + folder);
        }
        QDir(base).mkpath("paraGroup/default");
        writeStore(work.file("paraGroup/default/PARAM.db"), "factory");
        work.write("paraGroup/default/20clearsh.tar.gz", "package");
    }
    TempWorkDir work;
    QString base;
};

TEST_F(ParaGroups, BackupCopiesTheAreasAndStoreAndReplacesAGroupOnlyWhenComplete)
{
    ASSERT_EQ(paragroups::backup(base, "shift1", 2, 2), paragroups::kOk);
    EXPECT_EQ(paragroups::list(base), (QStringList{"default", "shift1"}));
    for (const char* folder : {"cammer11", "cammer12", "cammer21", "cammer22"})
        EXPECT_EQ(work.read(QStringLiteral("paraGroup/shift1/%1/area.txt").arg(QLatin1String(folder))), QByteArray("live ") + folder);
    EXPECT_EQ(readMarker(work.file("paraGroup/shift1/PARAM.db")), "live");

    // Overwriting with a newer state replaces the group; no working folder is left behind.
    writeStore(work.file("PARAM.db"), "newer");
    ASSERT_EQ(paragroups::backup(base, "shift1", 1, 1), paragroups::kOk);
    EXPECT_EQ(readMarker(work.file("paraGroup/shift1/PARAM.db")), "newer");
    EXPECT_FALSE(QFile::exists(work.file("paraGroup/shift1/cammer22")));
    EXPECT_EQ(QDir(work.file("paraGroup")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), (QStringList{"default", "shift1"}));

    // Without the live store nothing is saved and the old group stays.
    QFile::remove(work.file("PARAM.db"));
    EXPECT_EQ(paragroups::backup(base, "shift1", 1, 1), paragroups::kCopyFailed);
    EXPECT_EQ(readMarker(work.file("paraGroup/shift1/PARAM.db")), "newer");
}

TEST_F(ParaGroups, UnsafeNamesAreRefusedAndTouchNothing)
{
    ASSERT_EQ(paragroups::backup(base, "keep", 1, 1), paragroups::kOk);
    const QStringList bad{"", ".", "..", "a/b", "/", "../x", "a b", "x;rm -rf", "$(x)", "*", "-rf", ".hidden", "a\tb",
                          "../../../../../../../../etc", "/etc"};
    const QString root = paragroups::groupRoot(base);
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(paragroups::isSafeName(name));
        EXPECT_TRUE(paragroups::groupPath(base, name).isEmpty());
        // The removing and copying calls get only names that, were both fences gone, would still
        // land inside this test's own folder: a test must never be able to reach the host.
        const bool confined = QDir::cleanPath(QDir(root).filePath(name)).startsWith(base + '/') &&
                              QDir::cleanPath(root + '/' + name).startsWith(base + '/');
        if (!confined) continue;
        EXPECT_EQ(paragroups::backup(base, name, 1, 1), paragroups::kUnsafeName);
        EXPECT_EQ(paragroups::remove(base, name), paragroups::kUnsafeName);
        EXPECT_EQ(paragroups::restore(base, name, 1, 1), paragroups::kUnsafeName);
    }
    EXPECT_EQ(paragroups::groupPath(base, "keep"), QDir::cleanPath(QDir(root).absoluteFilePath("keep")));
    // The delivered group is never overwritten or removed.
    EXPECT_EQ(paragroups::backup(base, "default", 1, 1), paragroups::kUnsafeName);
    EXPECT_EQ(paragroups::remove(base, "default"), paragroups::kUnsafeName);
    EXPECT_EQ(paragroups::list(base), (QStringList{"default", "keep"}));
    EXPECT_EQ(readMarker(work.file("paraGroup/default/PARAM.db")), "factory");
    for (const QString& name : {QStringLiteral("shift-2"), QStringLiteral("Form_7.b"), QStringLiteral("模具3")}) EXPECT_TRUE(paragroups::isSafeName(name));
}

TEST_F(ParaGroups, RestoreChecksTheGroupFirstThenReplacesTheLiveAreas)
{
    // A missing group, or one with a damaged store, changes nothing and creates nothing.
    EXPECT_EQ(paragroups::restore(base, "missing", 2, 2), paragroups::kNoSuchGroup);
    EXPECT_FALSE(QFile::exists(work.file("paraGroup/missing")));
    QDir(base).mkpath("paraGroup/broken/cammer11");
    work.write("paraGroup/broken/PARAM.db", "not a database");
    EXPECT_EQ(paragroups::restore(base, "broken", 2, 2), paragroups::kNoSuchGroup);
    EXPECT_EQ(work.read("cammer11/area.txt"), "live cammer11");
    EXPECT_EQ(readMarker(work.file("PARAM.db")), "live");

    // A group saved with one camera and one pass: the live areas of two cameras and two passes go.
    ASSERT_EQ(paragroups::backup(base, "small", 1, 1), paragroups::kOk);
    work.write("cammer11/area.txt", "edited");
    writeStore(work.file("PARAM.db"), "edited");
    ASSERT_EQ(paragroups::restore(base, "small", 2, 2), paragroups::kOk);
    EXPECT_EQ(work.read("cammer11/area.txt"), "live cammer11");
    EXPECT_FALSE(QFile::exists(work.file("cammer12")));
    EXPECT_FALSE(QFile::exists(work.file("cammer22")));
    EXPECT_EQ(readMarker(work.file("PARAM.db")), "live");
    EXPECT_TRUE(QDir(base).entryList({".*restoring"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    // The last good copy follows the file it stands in for.
    EXPECT_EQ(readMarker(work.file("PARAM.db.lastgood")), "live");

    // The delivered group may be restored: its settings are the factory's, not this machine's.
    ASSERT_EQ(paragroups::restore(base, "default", 2, 2), paragroups::kOk);
    EXPECT_EQ(readMarker(work.file("PARAM.db")), "factory");
    EXPECT_EQ(readMarker(work.file("PARAM.db.lastgood")), "factory");
    EXPECT_TRUE(QFile::exists(work.file("PARAM.db.factory")));
    // A group of this machine's takes the mark away again.
    ASSERT_EQ(paragroups::restore(base, "small", 2, 2), paragroups::kOk);
    EXPECT_FALSE(QFile::exists(work.file("PARAM.db.factory")));
    EXPECT_EQ(readMarker(work.file("PARAM.db.lastgood")), "live");
    // A group that cannot be restored leaves the mark as it was.
    ASSERT_TRUE(work.write("PARAM.db.factory", "put back\n"));
    EXPECT_EQ(paragroups::restore(base, "broken", 2, 2), paragroups::kNoSuchGroup);
    EXPECT_TRUE(QFile::exists(work.file("PARAM.db.factory")));
}

TEST_F(ParaGroups, DeleteRemovesOnlyTheNamedGroup)
{
    ASSERT_EQ(paragroups::backup(base, "a", 1, 1), paragroups::kOk);
    ASSERT_EQ(paragroups::backup(base, "b", 1, 1), paragroups::kOk);
    EXPECT_EQ(paragroups::remove(base, "a"), paragroups::kOk);
    EXPECT_EQ(paragroups::remove(base, "a"), paragroups::kNoSuchGroup);
    EXPECT_EQ(paragroups::list(base), (QStringList{"b", "default"}));
}

TEST(PendingUpdate, NameToPackageTable)
{
    const struct {
        const char* file;
        const char* pending;
    } cases[] = {
        {"app.tar.gz", "newupdate.tar.gz"},    {"app.tar.gz.part", "newupdate.tar.gz"}, {"app.tar.xz", "newupdate.tar.xz"},
        {"x.rar", "newupdate.rar"},            {"a.rar.tar.gz", "newupdate.tar.gz"},    {"a.tar.xz.rar", "newupdate.tar.xz"},
        {"APP.TAR.GZ", ""},                    {"app.zip", ""},                         {"app.tgz", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(paragroups::pendingUpdateName(c.file), QString::fromLatin1(c.pending)) << c.file;
}

}  // namespace
