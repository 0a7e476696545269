/*
 * Gives a test its own current directory and small file helpers on paths inside it. The
 * constructor remembers the old directory, optionally fills the temporary one through copyTree(),
 * then enters it; the destructor goes back.
 */
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

bool copyTree(const QString& from, const QString& to)
{
    QDir src(from);
    if (!src.exists()) return false;
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = src.relativeFilePath(p);
        const QString dst = QDir(to).filePath(rel);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(dst)) return false;
        } else {
            QDir().mkpath(QFileInfo(dst).path());
            // QFile::copy() refuses to overwrite, so a file already at the target has to go first.
            QFile::remove(dst);
            if (!QFile::copy(p, dst)) return false;
        }
    }
    return true;
}

QString TempWorkDir::templateDir() { return QString::fromLocal8Bit(qgetenv("ME_WORKDIR_TEMPLATE")); }

TempWorkDir::TempWorkDir(bool withTemplate) : previous_(QDir::currentPath())
{
    if (withTemplate) copyTree(templateDir(), dir_.path());
    QDir::setCurrent(dir_.path());
}

// Runs before the members are destroyed, so the process has left the folder by the time
// QTemporaryDir removes it.
TempWorkDir::~TempWorkDir() { QDir::setCurrent(previous_); }

bool TempWorkDir::write(const QString& relative, const QByteArray& bytes) const
{
    const QString p = file(relative);
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // A short write counts as failure too.
    return f.write(bytes) == bytes.size();
}

QByteArray TempWorkDir::read(const QString& relative) const
{
    QFile f(file(relative));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}
