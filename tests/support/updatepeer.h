#pragma once
// Update packages made by tests/support/updatepeer.py (python's own tarfile, gzip and lzma, so not
// our code checking itself): good ones and every kind of bad one the station must refuse. The same
// script serves them over HTTP, lying as a test asks. Header only.
#include "tests/support/eventwait.h"
#include "widgets/dialogframe.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

inline QString updatePeerScript() { return qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/tests/support/updatepeer.py"); }

// The packages of `kinds` (made once per test program, those not made yet in one run of the script).
inline QHash<QString, QByteArray>& updatePeerPackages(const QStringList& kinds)
{
    static QHash<QString, QByteArray> made;
    QStringList args{updatePeerScript(), QStringLiteral("make")};
    QStringList wanted;
    QTemporaryDir dir;
    for (const QString& k : kinds) {
        if (made.contains(k) || wanted.contains(k)) continue;
        wanted << k;
        args << k << dir.filePath(QString::number(wanted.size()));
    }
    if (wanted.isEmpty()) return made;
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(QStringLiteral("python3"), args);
    processFinished(make, 120000);
    for (int i = 0; i < wanted.size(); ++i) {
        QFile f(dir.filePath(QString::number(i + 1)));
        if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "updatepeer.py could not make " << wanted[i].toStdString();
        made[wanted[i]] = f.readAll();
    }
    return made;
}

inline QByteArray updatePeerPackage(const char* kind)
{
    return updatePeerPackages({QLatin1String(kind)}).value(QLatin1String(kind));
}

// The operator at the wait dialog of a package check, while this lives: notes that the dialog with
// its cancel button showed, and presses cancel at once when `cancel` is set.
class PackageWaitHand {
public:
    explicit PackageWaitHand(bool cancel)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, cancel] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* wait = qobject_cast<CComp_DiaWait*>(w);
                if (!wait || !wait->isVisible() || !wait->cancelButton()) continue;
                shown = true;
                if (cancel && wait->cancelButton()->isEnabled()) wait->cancelButton()->click();
            }
        });
        timer_.start(20);
    }
    bool shown = false;

private:
    QTimer timer_;
};
