#pragma once
// Update packages made by tests/support/updatepeer.py (python's own tarfile, gzip and lzma, so not
// our code checking itself): good ones and every kind of bad one the station must refuse. The same
// script serves them over HTTP, lying as a test asks. Header only.
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline QString updatePeerScript() { return qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/tests/support/updatepeer.py"); }

inline QByteArray updatePeerPackage(const char* kind)
{
    static QHash<QString, QByteArray> made;
    const QString k = QLatin1String(kind);
    if (!made.contains(k)) {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("p"));
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedChannels);
        make.start(QStringLiteral("python3"), {updatePeerScript(), QStringLiteral("make"), k, out});
        make.waitForFinished(120000);
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "updatepeer.py could not make " << kind;
        made[k] = f.readAll();
    }
    return made[k];
}
