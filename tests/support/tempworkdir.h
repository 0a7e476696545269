#pragma once
// A temporary working directory for one test: the station resolves every relative path against
// its working directory, so each test runs in a fresh one and leaves nothing behind.
#include <QString>
#include <QTemporaryDir>

class TempWorkDir {
public:
    // withTemplate: copy the installed working-directory template (images, default databases,
    // agent configuration) made by the build's "workdir" target.
    explicit TempWorkDir(bool withTemplate = false);
    ~TempWorkDir();  // returns to the previous directory; the folder is removed

    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.filePath(relative); }
    bool write(const QString& relative, const QByteArray& bytes) const;
    QByteArray read(const QString& relative) const;

    // The build's working-directory template, from ME_WORKDIR_TEMPLATE.
    static QString templateDir();

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Copies a directory tree; returns false on the first failure.
bool copyTree(const QString& from, const QString& to);
