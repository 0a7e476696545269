#pragma once
// Camera views over the scripted camera in a fresh working directory with the station's default
// databases: the parameter database on connection "dbIn" (through stationHooks().paramQuery) and
// the camera serials on "dbT".
#include "app/languagetable.h"
#include "view/roiedit.h"
#include "app/stationport.h"
#include "app/systemparams.h"
#include "camera/cameraregistry.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "tests/support/fakestationport.h"
#include "tests/support/scriptedcamera.h"
#include "tests/support/tempworkdir.h"
#include "view/cammerwidget.h"
#include "view/failimagequeue.h"
#include "view/viewglobals.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

inline const QString kScriptedId = QStringLiteral("scripted_IID");

class ViewFixture : public testing::Test {
protected:
    void SetUp() override
    {
        fillLanguageTable();
        languageIndex = kLangEnglish;
        work = std::make_unique<TempWorkDir>(true);
        ASSERT_TRUE(QFile::exists(QStringLiteral("PARAM.db"))) << "no working-directory template";
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
            db.setDatabaseName(work->file(QStringLiteral("PARAM.db")));
            ASSERT_TRUE(db.open());
            QSqlDatabase sn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbT"));
            sn.setDatabaseName(work->file(QStringLiteral("SN.db")));
            ASSERT_TRUE(sn.open());
            query = std::make_unique<QSqlQuery>(db);
        }
        stationHooks().paramQuery = [this] { return query.get(); };
        params = std::make_unique<SystemParams>();
        edit = std::make_unique<SystemParams>();
        params->passEnable[0] = 1;
        params->passEnable[1] = 1;
        params->templateCount = 5;
        params->motionCorrection = -1;
        systemParams = params.get();
        window.editCopy = edit.get();
        passCount = 2;
        templateMax = 5;
        colourMode = 0;
        roiEditState().pageSource = -1;
        gShowW = 1024;
        gShowH = 768;
        window.setCameras(1);
        resetCameraRegistry();
        useCamera(64, 48);
    }

    void TearDown() override
    {
        views.clear();
        delete failImageQueue;
        failImageQueue = nullptr;
        resetCameraRegistry();
        resetStationHooks();
        resetViewHooks();
        systemParams = nullptr;
        query.reset();
        for (const char* c : {"dbIn", "dbT"}) {
            QSqlDatabase::database(QLatin1String(c), false).close();
            QSqlDatabase::removeDatabase(QLatin1String(c));
        }
        colourMode = 0;
        roiEditState().pageSource = -1;
    }

    // The prototype behind kScriptedId; its failure modes pass on to the cameras it makes.
    ScriptedCamera* useCamera(int width, int height, QList<CameraDeviceRecord> devices = {})
    {
        auto* p = new ScriptedCamera(kScriptedId, std::move(devices), width, height);
        delete CameraDriverPrototypes.value(kScriptedId, nullptr);
        CameraDriverPrototypes.insert(kScriptedId, p);
        prototype = p;
        return p;
    }

    static CameraDeviceRecord record(const QByteArray& serial, const QString& plugin = kScriptedId)
    {
        CameraDeviceRecord r;
        r.pluginId = plugin;
        r.setName(serial);
        return r;
    }

    CammerWidget* makeView(int index = 0, const QByteArray& serial = "SN-0", const QString& plugin = kScriptedId)
    {
        views.push_back(std::make_unique<CammerWidget>(nullptr, index, record(serial, plugin)));
        return views.back().get();
    }

    static ScriptedCamera* cam(CammerWidget* v) { return static_cast<ScriptedCamera*>(v->camera()); }

    // Queues one frame (every byte `value`, or the given bytes) and waits until the camera holds it.
    static void deliver(CammerWidget* v, const QByteArray& frame)
    {
        cam(v)->queueFrame(frame);
        cam(v)->waitPublished();
    }
    static QByteArray flat(CammerWidget* v, char value) { return QByteArray(v->frameBytes, value); }

    std::unique_ptr<TempWorkDir> work;
    std::unique_ptr<QSqlQuery> query;
    std::unique_ptr<SystemParams> params;
    std::unique_ptr<SystemParams> edit;
    std::vector<std::unique_ptr<CammerWidget>> views;
    ScriptedCamera* prototype = nullptr;
    // The main window as the views and pages see it.
    FakeStationPort window;
    // The window's views by camera (a page is made over them) and the image writer's queue.
    CammerWidget* cammerViews[8] = {};
    FailImageQueue* failImageQueue = nullptr;
};
