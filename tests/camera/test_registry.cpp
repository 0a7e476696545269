/*
 * Checks how camera kinds are registered, found, ordered and turned into camera objects, and how
 * the simulated cameras stand in when nothing real is found. The registry tests install makers
 * that build scripted cameras, set the mask of enabled kinds and enumerate, then look at the
 * global device list and prototype map that this leaves behind. A camera is then created from a
 * record in that list through the prototype registered for its plugin id. Because this state is
 * global, makers and mask have to be set before enumerating, and the fixture resets the registry
 * around each of its tests. Device ordering and the simulated cameras are also tested directly,
 * without the registry.
 */
#include "camera/cameraregistry.h"
#include "camera/simulatecamera.h"
#include "tests/support/scriptedcamera.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {
CameraDeviceRecord rec(int index, const char* id, const char* name)
{
    CameraDeviceRecord r;
    r.index = index;
    r.pluginId = QString::fromLatin1(id);
    r.setName(name);
    return r;
}

QStringList names(const QList<CameraDeviceRecord>& list)
{
    QStringList out;
    for (const auto& r : list) out << QString::fromLatin1(r.name);
    return out;
}

// The device list, prototypes and mask are globals, so a reset on both sides keeps one test's
// makers and records from reaching the next, even when a test stops early on a failed ASSERT.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { resetCameraRegistry(); }
    void TearDown() override { resetCameraRegistry(); }

    // Each maker captures its list by value, so it can still run after this call has returned. An
    // empty list still installs a maker: that kind gets a prototype but contributes no records,
    // unlike a kind with no maker.
    void installAll(QList<CameraDeviceRecord> thermal, QList<CameraDeviceRecord> mind, QList<CameraDeviceRecord> tav)
    {
        setCameraBackend(kThermalCameraBit, [thermal] { return new ScriptedCamera(kHKHotCameraId, thermal); });
        setCameraBackend(kMindCameraBit, [mind] { return new ScriptedCamera(kMindCameraId, mind); });
        setCameraBackend(kTavCameraBit, [tav] { return new ScriptedCamera(kTavCameraId, tav); });
    }
};
}

TEST(SimulatedCamera, BehavesAsAFrameLessFallback)
{
    SimulateCamera proto;
    EXPECT_EQ(proto.pluginId(), QStringLiteral("simulateCamera_IID"));
    EXPECT_EQ(proto.deviceCount(), 4);
    const auto first = proto.enumerateDevices();
    EXPECT_EQ(first, proto.enumerateDevices()) << "two enumerations are equal";
    ASSERT_EQ(first.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i].index, i);
        EXPECT_EQ(first[i].pluginId, QStringLiteral("simulateCamera_IID"));
        EXPECT_STREQ(first[i].name, "");
        EXPECT_STREQ(first[i].address, "");
    }

    std::unique_ptr<CameraInterface> cam(proto.createCamera(first[3]));
    auto* sim = static_cast<SimulateCamera*>(cam.get());
    EXPECT_EQ(sim->deviceIndexValue(), 3);
    int w = 0, h = 0;
    cam->getResolution(w, h);
    // Packs both dimensions into one number so that a single check covers them: 1920 and 1080 give
    // 19201080. Heights below 10000 cannot spill into the width.
    EXPECT_EQ(w * 10000 + h, 1920 * 10000 + 1080) << "before open";
    cam->setRgbaOutput(true);
    EXPECT_TRUE(sim->rgbaOutputValue());
    EXPECT_TRUE(cam->openCamera());
    cam->getResolution(w, h);
    EXPECT_EQ(w * 10000 + h, 1920 * 10000 + 1080) << "after open";
    EXPECT_TRUE(cam->startCapture());

    uchar dst[4] = {1, 2, 3, 4};
    EXPECT_FALSE(cam->grabFrame(dst)) << "never a frame, also right after start";
    // The bytes started as 1, 2, 3 and 4, so a sum of 10 shows that the refused grab left the
    // buffer as it was.
    EXPECT_EQ(dst[0] + dst[1] + dst[2] + dst[3], 10);
    int count = 77;
    EXPECT_TRUE(cam->framesSinceLastCall(count)) << "the watchdog never releases it";
    // The call reports true yet leaves the count alone, so 77 is a marker no real count would be
    // mistaken for.
    EXPECT_EQ(count, 77);
    QVariant result(0);
    cam->queryExtension(QVariant(), result, 0);
    EXPECT_EQ(result.toInt(), 0);
    EXPECT_TRUE(cam->setAutoExposure(false).isEmpty());
    EXPECT_FALSE(cam->isThermal());
    EXPECT_TRUE(cam->isOnline());
}

TEST(SimulatedCamera, RestoreDefaultsLeavesTheRecordAlone)
{
    // The record is opaque here: a byte image stands in for it.
    alignas(8) unsigned char bytes[256];
    // Each byte holds its own offset, so a changed byte is reported together with its position.
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
    SimulateCamera cam;
    cam.restoreDefaults(*reinterpret_cast<SystemParams*>(bytes), 2);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(bytes[i], i);
}

TEST_F(Registry, NothingFoundRegistersAllThreePrototypes)
{
    installAll({}, {}, {});
    EnabledCameraTypes = 0xBC;
    int orderCalls = 0;
    setSavedCameraNamesLoader([&] { ++orderCalls; return QStringList(); });
    enumerateCameraDrivers();
    EXPECT_TRUE(CameraDeviceList.isEmpty());
    EXPECT_EQ(CameraDriverPrototypes.keys(),
              (QStringList{QStringLiteral("HKHotCamera_IID"), QStringLiteral("mindCamera_IID"), QStringLiteral("tavCamera_IID")}));
    EXPECT_EQ(orderCalls, 0) << "ordering is skipped for an empty list";
}

TEST_F(Registry, KindsInFixedOrderAndOnlyEnabledOnes)
{
    // The masks split 0xBC into its parts: 0x10 enables the thermal kind, 0x84 the other two, and
    // 0x28 holds bits that belong to none of the three. The expected order is thermal, mind, tav,
    // whatever the bit values.
    struct Case { int mask; QStringList expected; } cases[] = {
        {0xBC, {"th0", "th1", "mv0", "tav0"}},
        {0x10, {"th0", "th1"}},
        {0x84, {"mv0", "tav0"}},
        {0x28, {}},
    };
    for (const auto& c : cases) {
        // SetUp runs once per test, not per case, so each mask needs its own reset and fresh
        // makers before it enumerates.
        resetCameraRegistry();
        installAll({rec(0, kHKHotCameraId, "th0"), rec(1, kHKHotCameraId, "th1")}, {rec(0, kMindCameraId, "mv0")},
                   {rec(0, kTavCameraId, "tav0")});
        EnabledCameraTypes = c.mask;
        enumerateCameraDrivers();
        EXPECT_EQ(names(CameraDeviceList), c.expected) << std::hex << c.mask;
    }
}

TEST_F(Registry, FactoryCreatesFromPrototypeOrNull)
{
    installAll({}, {rec(0, kMindCameraId, "mv0")}, {});
    EnabledCameraTypes = kMindCameraBit;
    enumerateCameraDrivers();
    std::unique_ptr<CameraInterface> cam(createCameraFromRecord(nullptr, CameraDeviceList.at(0)));
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->pluginId(), QStringLiteral("mindCamera_IID"));
    EXPECT_STREQ(static_cast<ScriptedCamera*>(cam.get())->createdFrom.name, "mv0");

    EXPECT_EQ(createCameraFromRecord(nullptr, rec(0, "unknown_IID", "x")), nullptr);
    EXPECT_EQ(createCameraFromRecord(nullptr, rec(0, kSimulateCameraId, "")), nullptr)
        << "no simulated prototype before the fallback";
}

TEST_F(Registry, UnbuiltKindIsSkippedWithoutPrototype)
{
    EnabledCameraTypes = 0xBC;  // no makers installed
    enumerateCameraDrivers();
    EXPECT_TRUE(CameraDeviceList.isEmpty());
    EXPECT_TRUE(CameraDriverPrototypes.isEmpty());
}

TEST_F(Registry, FallbackGivesFourSimulatedRecords)
{
    installAll({}, {}, {});
    EnabledCameraTypes = 0xBC;
    enumerateCameraDrivers();
    useSimulatedCameras();
    ASSERT_EQ(CameraDeviceList.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(CameraDeviceList[i].index, i);
    EXPECT_EQ(usableCameraCount(), 4);
    std::unique_ptr<CameraInterface> cam(createCameraFromRecord(nullptr, CameraDeviceList.at(2)));
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->pluginId(), QStringLiteral("simulateCamera_IID"));
}

TEST_F(Registry, AtMostEightPositions)
{
    QList<CameraDeviceRecord> many;
    // The names run from t0 to t10. The temporary byte array lives until the end of the statement,
    // so its pointer stays valid while rec runs.
    for (int i = 0; i < 11; ++i) many << rec(i, kTavCameraId, QByteArray("t").append(QByteArray::number(i)).constData());
    installAll({}, {}, many);
    EnabledCameraTypes = kTavCameraBit;
    enumerateCameraDrivers();
    // The limit applies to the usable count, not to the list: all 11 records stay, and only 8
    // count as positions.
    EXPECT_EQ(CameraDeviceList.size(), 11);
    EXPECT_EQ(usableCameraCount(), 8);
}

TEST(OrderDevices, SavedNamesFixPositions)
{
    const QList<CameraDeviceRecord> found = {rec(0, kHKHotCameraId, "A"), rec(0, kMindCameraId, "B"),
                                             rec(1, kMindCameraId, "C"), rec(0, kTavCameraId, "D")};
    // Saved names that match a device come first, in saved order; the rest follow in the order
    // found. A name without a match takes up no position: C, 0, A gives C, A, then B and D. In the
    // last case B is the eighth saved name and still comes first, as the seven before it match
    // nothing.
    struct Case { QStringList saved; QStringList expected; } cases[] = {
        {{}, {"A", "B", "C", "D"}},
        {{"D", "C"}, {"D", "C", "A", "B"}},
        {{"0", "0", "0", "0", "0", "0", "0", "0"}, {"A", "B", "C", "D"}},
        {{"C", "0", "A"}, {"C", "A", "B", "D"}},
        {{"c", "a"}, {"A", "B", "C", "D"}},  // exact, case-sensitive
        {{"X", "Y", "Z", "W", "V", "U", "T", "B"}, {"B", "A", "C", "D"}},
    };
    for (const auto& c : cases) {
        // Ordering works in place, so each case starts from a fresh copy of the found order.
        QList<CameraDeviceRecord> list = found;
        orderDeviceList(list, c.saved);
        EXPECT_EQ(names(list), c.expected) << c.saved.join(',').toStdString();
    }
}

// With a picture folder the simulated cameras serve its pictures: one device per "cam<N>.png",
// a changed file read again, a picture of another size than the one reported refused.
TEST(SimulatedCameraPictures, ServesChangedFilesAndRefusesAnotherSize)
{
    QTemporaryDir dir;
    // Saves under a name outside the cam<N>.png pattern and then renames, so the final name does
    // not show a half-written picture. The old file is removed first because QFile::rename does
    // not overwrite. A failed ASSERT in here leaves only the lambda, not the test.
    auto picture = [&](const QString& name, int w, int h, int grey) {
        QImage image(w, h, QImage::Format_Grayscale8);
        image.fill(grey);
        const QString tmp = dir.filePath(QStringLiteral("tmp.png"));
        ASSERT_TRUE(image.save(tmp));
        QFile::remove(dir.filePath(name));
        ASSERT_TRUE(QFile::rename(tmp, dir.filePath(name)));
    };
    picture(QStringLiteral("cam1.png"), 8, 4, 10);
    picture(QStringLiteral("cam2.png"), 8, 4, 20);
    qputenv("MOLDEYE_SIM_CAMERA_FRAMES", dir.path().toLocal8Bit());
    SimulateCamera proto;
    const QList<CameraDeviceRecord> devices = proto.enumerateDevices();
    ASSERT_EQ(devices.size(), 2);
    std::unique_ptr<CameraInterface> cam(proto.createCamera(devices[1]));
    ASSERT_TRUE(cam->openCamera());
    int w = 0, h = 0;
    cam->getResolution(w, h);
    EXPECT_EQ(QSize(w, h), QSize(8, 4));
    // Room for 8 x 4 pixels at four bytes each, 128 in all. Grey output fills only the first 32,
    // so byte 32 shows whether a grab wrote too far.
    std::vector<uchar> frame(32 * 4, 0);
    ASSERT_TRUE(cam->grabFrame(frame.data()));
    EXPECT_EQ(frame[0], 20);
    EXPECT_EQ(frame[32], 0) << "a grey frame is one byte a pixel";

    QThread::msleep(20);  // a later modification time
    picture(QStringLiteral("cam2.png"), 8, 4, 30);
    ASSERT_TRUE(cam->grabFrame(frame.data()));
    EXPECT_EQ(frame[31], 30);

    // This picture would need 16 x 4 = 64 bytes. The grab still succeeds, serving the last
    // accepted picture with grey value 30.
    picture(QStringLiteral("cam2.png"), 16, 4, 40);
    ASSERT_TRUE(cam->grabFrame(frame.data()));
    EXPECT_EQ(frame[0], 30) << "the larger picture would overrun the view's buffer";
    EXPECT_EQ(frame[32], 0);

    cam->setRgbaOutput(true);
    ASSERT_TRUE(cam->grabFrame(frame.data()));
    // The last pixel starts at byte 4 * 31 = 124, so this is its third colour byte, 126, and the
    // next line checks its opaque alpha in 127, the last byte of the buffer.
    EXPECT_EQ(frame[4 * 31 + 2], 30);
    EXPECT_EQ(frame[4 * 31 + 3], 255);
    // The variable belongs to the whole process; left set, it would make later simulated cameras
    // look for pictures in this test's folder.
    qunsetenv("MOLDEYE_SIM_CAMERA_FRAMES");
}
