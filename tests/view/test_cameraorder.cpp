// Camera order across restarts: the serials saved for the camera positions in "SN.db" put the
// cameras back in their positions whatever order the drivers find them in.
#include "tests/support/sqlitecli.h"
#include "tests/view/viewfixture.h"

#include <QSqlQuery>

namespace {

class CameraOrder : public ViewFixture {
protected:
    // One start of the station's camera side: the serials loaded from "SN.db", the cameras
    // enumerated in `found` order and ordered, one view per device in list order.
    QStringList start(const QList<QByteArray>& found)
    {
        views.clear();
        SystemParams loaded;
        QSqlQuery paramQuery(QSqlDatabase::database(QStringLiteral("dbIn")));
        QSqlQuery serialQuery(QSqlDatabase::database(QStringLiteral("dbT")));
        loaded.loadAll(paramQuery, serialQuery);
        passCount = 2;
        resetCameraRegistry();
        QList<CameraDeviceRecord> devices;
        for (const QByteArray& s : found) devices << record(s);
        setCameraBackend(kTavCameraBit, [devices] { return new ScriptedCamera(kScriptedId, devices); });
        EnabledCameraTypes = kTavCameraBit;
        useSavedSerialsForCameraOrder();
        enumerateCameraDrivers();
        window.setCameras(usableCameraCount());
        QStringList order;
        for (int k = 0; k < window.cameraCount(); ++k) {
            cammerViews[k] = makeView(k, CameraDeviceList.at(k).name);
            order << QString::fromLatin1(cam(cammerViews[k])->createdFrom.name);
        }
        return order;
    }

    // The views' serials stored in the order dialog's positions (view k at order[k]).
    void saveOrder(const int (&order)[8])
    {
        QVector<QByteArray> serials;
        for (int k = 0; k < window.cameraCount(); ++k) serials << cammerViews[k]->serial();
        CammerWidget::saveSerialNumbers(window.cameraCount(), serials, order);
    }

    static QStringList storedSerials()
    {
        return sqlite(QStringLiteral("SN.db"), QStringLiteral("select name || '=' || value from sysparam where name like "
                                                              "'serialNB%' order by name"))
            .split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(CameraOrder, ThreeCamerasKeepTheirPositionsWhenTheDriversFindThemInAnotherOrder)
{
    // First start: nothing saved, the drivers' order holds; the operator saves it.
    EXPECT_EQ(start({"CAM-A", "CAM-B", "CAM-C"}), QStringList({"CAM-A", "CAM-B", "CAM-C"}));
    saveOrder({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(storedSerials(), QStringList({"serialNB0=CAM-A", "serialNB1=CAM-B", "serialNB2=CAM-C", "serialNB3=0",
                                            "serialNB4=0", "serialNB5=0", "serialNB6=0", "serialNB7=0"}));
    EXPECT_EQ(window.records.mid(window.records.size() - 3),
              QStringList({"Save SN 1: CAM-A", "Save SN 2: CAM-B", "Save SN 3: CAM-C"}));

    // Second start: found in another order, each camera back in its position.
    EXPECT_EQ(start({"CAM-C", "CAM-A", "CAM-B"}), QStringList({"CAM-A", "CAM-B", "CAM-C"}));
    // A fourth camera without a saved position follows them.
    EXPECT_EQ(start({"CAM-D", "CAM-B", "CAM-C", "CAM-A"}), QStringList({"CAM-A", "CAM-B", "CAM-C", "CAM-D"}));
}

TEST_F(CameraOrder, TheOrderDialogsPositionsAreSavedAndClearingKeepsTheDriversOrder)
{
    start({"CAM-A", "CAM-B", "CAM-C"});
    saveOrder({2, 0, 1, 3, 4, 5, 6, 7});  // the operator moves camera A to the third position
    EXPECT_EQ(storedSerials().mid(0, 3), QStringList({"serialNB0=CAM-B", "serialNB1=CAM-C", "serialNB2=CAM-A"}));
    EXPECT_EQ(start({"CAM-A", "CAM-B", "CAM-C"}), QStringList({"CAM-B", "CAM-C", "CAM-A"}));

    CammerWidget::saveSerialNumbers(window.cameraCount());  // cleared
    EXPECT_EQ(storedSerials().mid(0, 3), QStringList({"serialNB0=0", "serialNB1=0", "serialNB2=0"}));
    EXPECT_EQ(start({"CAM-C", "CAM-A", "CAM-B"}), QStringList({"CAM-C", "CAM-A", "CAM-B"}));
}

TEST_F(CameraOrder, ASerialOfTheFullNameLengthIsSavedWhole)
{
    const QByteArray longest(95, 'S');  // the record's 96-byte name field, NUL included
    EXPECT_EQ(start({longest}), QStringList({QString::fromLatin1(longest)}));
    saveOrder({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(storedSerials().at(0), QStringLiteral("serialNB0=") + QString::fromLatin1(longest));
    EXPECT_EQ(QByteArray(cameraSerialNumbers[0]), longest);
}

TEST_F(CameraOrder, AQuoteInASerialIsStoredAsItIs)
{
    start({"it's-1"});
    saveOrder({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(storedSerials().at(0), QStringLiteral("serialNB0=it's-1"));
    EXPECT_EQ(start({"X", "it's-1"}), QStringList({"it's-1", "X"}));
}

} // namespace
