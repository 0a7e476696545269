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
        processFinished(make, 120000);
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "updatepeer.py could not make " << kind;
        made[k] = f.readAll();
    }
    return made[k];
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
