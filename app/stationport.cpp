/*
 * Gives callers a port to talk to at any time, whether or not a window exists. stationPort() hands
 * out the installed port, or a null port whose answers are fixed apart from the selected view.
 * Requests to the null port do nothing, except that a few messages go to the log. Installing only
 * swaps a pointer, so a reference taken earlier still leads to the earlier port.
 */
#include "app/stationport.h"

#include <QDebug>

namespace {

// No window: nothing runs, nothing is granted, no stop; what would reach the window is logged.
class NullStationPort final : public StationPort {
public:
    // Returns what selectView() or showView() last stored, without a range check; 0 until then.
    int selectedView() const override { return selected_; }
    RunState runState() const override { return RunState::Unknown; }
    ScreenMode screenMode() const override { return ScreenMode::Live; }
    int currentPass() const override { return 0; }
    ResultState resultState(int, int) const override { return ResultState::Settled; }
    void resultImageStamped(int, int, ResultState) override {}
    bool lastNg() const override { return false; }
    // True although no camera exists, which agrees with lastNg(): without a window nothing counts
    // as an alarm.
    bool cameraOk(int) const override { return true; }
    bool cameraSkipped(int, int) const override { return false; }
    bool safetyDoorOpened() const override { return false; }
    bool safetyDoorPass() const override { return false; }

    void areaPageClosed() override {}
    void resumeAfterAreaPage() override {}
    void letGo(int, int, ResultState) override {}
    void recheck(int) override {}
    void silenceAlarm() override {}
    void resetRun() override {}
    void checkNg() override {}

    // 0 is the refusal, so protected actions stay closed without a window.
    int checkLogin() override { return 0; }
    bool checkAdminLogin() override { return false; }
    bool pagePasswordGranted() override { return false; }
    void endAdminLogin() override {}

    // Loops over the cameras run zero times, and an index from selectedView() must not be taken as
    // an existing camera.
    int cameraCount() const override { return 0; }
    bool noCameraFound() const override { return false; }
    QString firstCameraPluginId() const override { return QString(); }
    QByteArray cameraSerial(int) const override { return QByteArray(); }
    void selectView(int camera) override { selected_ = camera; }
    void showView(int camera) override { selected_ = camera; }
    void viewTouched() override {}
    void restartPreviewTimer() override {}
    void pan(double, double) override {}
    void repaint(int) override {}
    void restartCameras() override {}
    void sendCameraSetting(int, CameraSetting) override {}
    void restoreCameraDefaults(int) override {}
    QJsonObject setAutoExposure(int, bool) override { return QJsonObject(); }
    void relearnPass(int, int, PassStep) override {}
    void storeRoiSet(int) override {}
    void setFrameChangeTrigger(int, bool) override {}
    // Cameras count from 0 in the code and from 1 in the log.
    void showCameraWait(int camera) override { qWarning() << "camera" << camera + 1 << "not ready"; }
    void cameraFound(int) override {}

    void showStatusStrip(bool) override {}
    void showLogoMenu() override {}
    void setLogoButtons(int) override {}
    void showHelp(int) override {}
    void showCameraOrder() override {}
    bool settingsVisible() const override { return false; }
    // Callers must test for null before using the copy.
    SystemParams* settingsEditCopy() override { return nullptr; }
    void showMessage(const QString& text) override { qInfo().noquote() << text; }

    bool saveAllAsTestImages() const override { return false; }
    void setSaveAllAsTestImages(bool) override {}
    void chooseSide(int) override {}
    void liveSettingsChanged(const SystemParams&) override {}
    void confirmSettings() override {}

    void insertRecord(const QString& text) override { qInfo().noquote() << text; }
    void clearRecord() override {}
    void resetCounters() override {}
    void syncTemplateList(const QJsonObject&) override {}
    QString recordFolder(int camera, int pass, int kind) const override
    {
        return defaultRecordFolder(camera, pass, kind);
    }
    // May be called from any thread, so it touches no member and only logs. An empty cause means
    // the file can be stored again.
    void storeFault(const QString& file, const QString& cause) override
    {
        if (cause.isEmpty()) qInfo().noquote() << "store:" << file << "is kept again";
        else qWarning().noquote() << "store:" << file << "cannot be kept:" << cause;
    }

    bool windowExists() const override { return false; }
    bool screenOff() const override { return false; }
    void setScreenOff(bool) override {}
    void operatorTouched() override {}
    void flushAll() override {}

private:
    int selected_ = 0;
};

// Not owned, and read without a lock, so it should change only while no other thread uses the
// port.
StationPort* installed = nullptr;

} // namespace

StationPort& stationPort()
{
    // Built on the first call, so the port can be used even while other globals are being
    // initialised.
    static NullStationPort null;
    return installed ? *installed : null;
}

// Replaces whatever was installed without a check; null brings the null port back.
void installStationPort(StationPort* port) { installed = port; }

QString defaultRecordFolder(int camera, int pass, int kind)
{
    // Camera 0, pass 1, kind 1 gives "./alarmimage//camera1//detect2//OK". Any kind other than 0
    // counts as OK, and the path is relative to the working directory.
    return QStringLiteral("./alarmimage//camera%1//detect%2//%3").arg(camera + 1).arg(pass + 1).arg(kind ? "OK" : "NG");
}
