#include "app/stationport.h"

#include <QDebug>

int cameraCount = 0;
int noCameraFound = 0;

namespace {

// No window: nothing runs, nothing is granted, no stop; what would reach the window is logged.
class NullStationPort final : public StationPort {
public:
    int selectedView() const override { return selected_; }
    RunState runState() const override { return RunState::Unknown; }
    ScreenMode screenMode() const override { return ScreenMode::Live; }
    int currentPass() const override { return 0; }
    ResultState resultState(int, int) const override { return ResultState::Settled; }
    void resultImageStamped(int, int, ResultState) override {}
    bool lastNg() const override { return false; }
    bool cameraOk(int) const override { return true; }
    bool cameraSkipped(int, int) const override { return false; }
    bool safetyDoorOpened() const override { return false; }
    bool safetyDoorPass() const override { return false; }

    void areaPageClosed() override {}
    void resumeAfterAreaPage() override {}
    void letGo(int, int, ResultState) override {}
    void recheck(int) override {}
    void silenceAlarm() override {}
    int checkLogin() override { return 0; }
    void resetRun() override {}
    void checkNg() override {}
    bool pagePasswordGranted() override { return false; }

    void selectView(int camera) override { selected_ = camera; }
    void showView(int camera) override { selected_ = camera; }
    void viewTouched() override {}
    void restartPreviewTimer() override {}
    void pan(double, double) override {}
    void showStatusStrip(bool) override {}
    void showLogoMenu() override {}
    void showHelp(int) override {}
    void repaintMain() override {}
    bool settingsVisible() const override { return false; }
    void showCameraWait(int camera) override { qWarning() << "camera" << camera + 1 << "not ready"; }
    void cameraFound(int) override {}

    void insertRecord(const QString& text) override { qInfo().noquote() << text; }
    void syncTemplateList(const QJsonObject&) override {}
    QString recordFolder(int camera, int pass, int kind) const override
    {
        return defaultRecordFolder(camera, pass, kind);
    }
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
    QString firstCameraPluginId() const override { return QString(); }
    void showMessage(const QString& text) override { qInfo().noquote() << text; }
    bool checkAdminLogin() override { return false; }

private:
    int selected_ = 0;
};

StationPort* installed = nullptr;

} // namespace

StationPort& stationPort()
{
    static NullStationPort null;
    return installed ? *installed : null;
}

void installStationPort(StationPort* port) { installed = port; }

QString defaultRecordFolder(int camera, int pass, int kind)
{
    return QStringLiteral("./alarmimage//camera%1//detect%2//%3").arg(camera + 1).arg(pass + 1).arg(kind ? "OK" : "NG");
}
