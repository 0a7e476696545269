#pragma once
// What the tests of the running main window share: scripted cameras behind the Tav back-end, a
// textured mould face to show on them, and the state a window leaves behind, put back after it.
#include "app/languagetable.h"
#include "camera/cameraregistry.h"
#include "tests/support/scriptedcamera.h"
#include "view/viewglobals.h"
#include "widgets/kithost.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QtGlobal>
#include <QtMath>

namespace stationtest {

// The next main window finds `cameras` scripted cameras of width x height, serial numbers SN-0, SN-1...
inline void useScriptedCameras(int cameras, int width, int height)
{
    setCameraBackend(kTavCameraBit, [cameras, width, height] {
        QList<CameraDeviceRecord> devices;
        for (int i = 0; i < cameras; ++i) {
            CameraDeviceRecord r;
            r.pluginId = QStringLiteral("scripted_IID");
            r.setName("SN-" + QByteArray::number(i));
            devices << r;
        }
        return new ScriptedCamera(QStringLiteral("scripted_IID"), devices, width, height);
    });
}

// A mould face: a bright plate with holes, a shading drift and noise (`noise` starts the noise).
inline QByteArray mouldFace(int width, int height, int seed, quint32 noise)
{
    QByteArray f(width * height, 0);
    quint32 r = noise + quint32(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            r = r * 1103515245u + 12345u;
            int v = 90 + x / 8 + int(30 * qSin((x + seed * 7) / 23.0) * qCos(y / 31.0)) + int(r >> 28);
            const int dx = (x % 160) - 80, dy = (y % 160) - 80;
            if (dx * dx + dy * dy < 900) v = 40;
            f[y * width + x] = char(qBound(0, v, 255));
        }
    return f;
}

// Before a window is built: English texts, no camera back-end yet, the Advanced level logged in.
inline void englishAndLoggedIn()
{
    fillLanguageTable();
    languageIndex = kLangEnglish;
    resetCameraRegistry();
    kitHost().loginLevel = 2;
}

// After the window is deleted: no camera back-end, no ROI page, nobody logged in, no databases.
inline void forgetWindow()
{
    resetCameraRegistry();
    roiPageSource = -1;
    kitHost().loginLevel = 0;
    for (const char* name : {"dbIn", "dbRecord", "dbT"}) QSqlDatabase::removeDatabase(name);
}

} // namespace stationtest
