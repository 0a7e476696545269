#pragma once
// A fake host for the run cycle: a fake clock whose timers fire in time order, the output words
// as applied, input edges, pictures and what each pass found, as scripted; and a rig of one cycle
// on it with Prod and Mold passes. Shared by the run cycle's tests and the fake station port.
#include "station/runcycle.h"

#include <functional>
#include <map>
#include <ostream>
#include <tuple>
#include <vector>

// Result states print as their numbers.
inline void PrintTo(ResultState s, std::ostream* os) { *os << int(s); }

namespace runcyclefake {


struct Word {
    qint64 t;
    quint32 word;
};

class FakeHost : public RunCycleHost {
public:
    RunCycle* cycle = nullptr;
    qint64 now = 1700000000000LL;  // a 2023 clock: tenths of a second need 64 bits
    qint64 start = now;
    std::map<int, qint64> due;  // timer -> deadline
    std::map<int, int> interval;
    quint32 word = 0;
    quint32 inputs = 0;
    quint32 lastInputs = 0;
    std::vector<Word> applied;
    std::vector<std::pair<qint64, int>> detections;  // (ms since start, pass)
    std::function<bool(int c, int pass)> detectOk = [](int, int) { return true; };
    int cams = 1;
    bool frameChangeFlags[8] = {true, true, true, true, true, true, true, true};  // per view
    bool frameChangeFlag(int c) const override { return c >= 0 && c < 8 && frameChangeFlags[c]; }
    bool alive = true;
    std::vector<QString> records;
    std::vector<bool> detectReports;
    std::vector<int> alarmStarts;
    int warnings = 0;
    bool nestOnApply = false;
    std::vector<std::pair<int, bool>> finals;
    std::vector<std::tuple<int, int, bool>> counted;  // (camera, pass, OK)
    quint32 lamps = 0xFF;
    std::vector<int> blinks;               // cameras whose NG blink started
    int wakes = 0;
    std::vector<std::pair<int, int>> ngFramesKept;  // (camera, pass)
    std::vector<std::pair<int, int>> framesSaved;   // (camera, pass)
    std::vector<std::tuple<int, int, bool, bool>> saves;  // (camera, pass, NG image, OK image)
    int ngOutputs = 0;  // NG outputs (bits 0..3) of the failing ROIs
    int alarmsCleared = 0;
    int countWrites = 0;
    bool storedStop = false;  // the station went down in an NG alarm stop
    std::vector<std::tuple<bool, int, int>> keptStops;  // (on, pass, cameras)
    void keepAlarmStop(bool on, int pass, int cameras) override { keptStops.emplace_back(on, pass, cameras); }
    bool storedAlarmStop(int& pass, int& cameras) override
    {
        if (!storedStop) return false;
        pass = 1;
        cameras = 1;
        return true;
    }

    qint64 nowMs() const override { return now; }
    // A busy machine: every step of a pass timer comes this much after it was due.
    qint64 passLateMs = 0;
    qint64 edgeReportedAt = 0;  // when the board reported the input change (0: not known)
    qint64 inputEdgeMs() const override { return edgeReportedAt; }
    void startTimer(int t, int ms) override
    {
        due[t] = now + ms + (t >= CyclePass0 ? passLateMs : 0);
        interval[t] = ms;
    }
    void stopTimer(int t) override { due.erase(t); }
    bool timerActive(int t) const override { return due.count(t) != 0; }
    void setOutput(int bit, bool on) override
    {
        if (on) word |= 1u << bit;
        else word &= ~(1u << bit);
    }
    void clearOutputs() override { word = 0; }
    void applyOutputs() override
    {
        if (applied.empty() || applied.back().word != word) {
            applied.push_back({now - start, word});
            // The IO link reports the change: with a direct connection this would nest a tick.
            if (nestOnApply && cycle) cycle->run();
        }
    }
    int watched = -1;  // the inputs the cycle last said block the clamp at their edge
    void watchClampInputs(int inputs) override { watched = inputs; }
    bool readInputEdge(int i) override
    {
        const bool edge = ((inputs >> i) & 1u) && !((lastInputs >> i) & 1u);
        lastInputs = (lastInputs & ~(1u << i)) | (inputs & (1u << i));
        return edge;
    }
    int readInput(int i) override { return (inputs >> i) & 1u; }
    // The safety door (input 1, not inverted) opened: its level fell since the last read, as the
    // IO link reads it; `doorOpens` scripts one opening without moving the inputs.
    bool doorLevel = false;
    bool doorOpens = false;
    bool readDoorOpening() override
    {
        const bool level = inputs & 2u;
        const bool opened = (doorLevel && !level) || doorOpens;
        doorLevel = level;
        doorOpens = false;
        return opened;
    }
    // The board's timing of a debounce, when a test scripts it (otherwise the level, as a host
    // without the board's times).
    std::function<int(int input, int ms, qint64* leftMs)> lasted;
    int inputLasted(int i, int ms, qint64* leftMs) override
    {
        return lasted ? lasted(i, ms, leftMs) : RunCycleHost::inputLasted(i, ms, leftMs);
    }
    void setLamp(int bit, bool on) override
    {
        if (on) lamps |= 1u << bit;
        else lamps &= ~(1u << bit);
    }
    void startNgBlink(int c) override { blinks.push_back(c); }
    void wakeScreen() override { ++wakes; }
    void keepNgFrame(int c, int p) override { ngFramesKept.push_back({c, p}); }
    void saveFrame(int c, int p) override { framesSaved.push_back({c, p}); }
    void requestSave(int c, int p, bool ng, bool ok) override { saves.emplace_back(c, p, ng, ok); }
    void alarmCleared() override { ++alarmsCleared; }
    void countWrite() override { ++countWrites; }
    int cameraCount() const override { return cams; }
    bool cameraAlive(int) const override { return alive; }
    // Pictures: every take finds a new one, or (framePeriodMs > 0) a camera delivering one picture
    // every framePeriodMs that stops delivering at picturesStopAt (ms after the start; -1 never).
    qint64 framePeriodMs = 0;
    qint64 picturesStopAt = -1;
    std::map<int, qint64> lastPicture;  // camera -> index of the picture it last took
    // As the real intake: while the cycle awaits pictures, each one that lands wakes it.
    bool awaiting = false;
    void awaitFrames(bool on) override { awaiting = on; }
    qint64 nextPictureAt() const
    {
        if (!awaiting || framePeriodMs <= 0) return -1;
        const qint64 t = ((now - start) / framePeriodMs + 1) * framePeriodMs;
        return picturesStopAt >= 0 && t > picturesStopAt ? -1 : start + t;
    }
    bool grabFrame(int c) override
    {
        qint64 t = now - start;
        if (picturesStopAt >= 0 && t > picturesStopAt) t = picturesStopAt;
        if (framePeriodMs <= 0) return picturesStopAt < 0 || now - start <= picturesStopAt;
        const qint64 index = t / framePeriodMs;
        auto it = lastPicture.find(c);
        if (it != lastPicture.end() && it->second >= index) return false;
        lastPicture[c] = index;
        return true;
    }
    void detectAll(int pass, CameraPass* out) override
    {
        detections.push_back({now - start, pass});
        for (int c = 0; c < cams; ++c) {
            out[c] = passFacts ? passFacts(c, pass) : CameraPass{true, detectOk(c, pass), !alive};
            if (!out[c].engineOk) out[c].ngOutputs = ngOutputs;
        }
    }
    std::function<CameraPass(int c, int pass)> passFacts;  // what the host found, when not as above
    void cameraFinal(int c, int, bool ok) override { finals.push_back({c, ok}); }
    void countResult(int c, int pass, bool ok) override { counted.emplace_back(c, pass, ok); }
    std::vector<std::pair<int, int>> operatorActions;  // (camera, code)
    std::vector<int> okAgain;
    void clearingAction(int c, int, int code) override { operatorActions.push_back({c, code}); }
    void redetectedImage(int c, int) override { okAgain.push_back(c); }
    QString text(int row) const override
    {
        if (row == 151) return QStringLiteral("Camera %1 ");
        if (row == 152) return QStringLiteral("Alarm");
        return QString::number(row);
    }
    void insertRecord(const QString& t) override { records.push_back(t); }
    void reportDetectOnce(bool ok) override { detectReports.push_back(ok); }
    void reportAlarmStart(int pass) override { alarmStarts.push_back(pass); }
    void reportAlarmFinish() override {}
    void showWarning(int, bool) override { ++warnings; }
    void hideWarning() override {}

    void fire(int t)
    {
        RunCycle& r = *cycle;
        if (t == CycleRunTimer) r.run();
        else if (t == CycleTimeoutTimer) r.noInputTimedOut();
        else if (t == CycleShowTimer) r.resultShowEnded();
        else if (t == CycleNgPulse) r.ngPulseEnded();
        else if (t == CycleClampPulse) r.clampPulseEnded();
        else if (t == CycleEjectorPulse) r.ejectorPulseEnded();
        else if (t == CycleResetAlarm) r.alarmResetEnded();
        else if (t >= CyclePass0) {
            due[t] = now + interval[t] + passLateMs;  // repeating until TimerUp stops it
            r.timerUp(t - CyclePass0);
        } else if (t >= CycleDebounce0) r.latchInput(t - CycleDebounce0);
    }
    // Runs every timer due up to `untilMs` after the start, in time order.
    void advanceTo(qint64 untilMs)
    {
        for (;;) {
            auto next = due.end();
            for (auto it = due.begin(); it != due.end(); ++it)
                if (next == due.end() || it->second < next->second) next = it;
            const qint64 picture = nextPictureAt();
            if (picture >= 0 && picture <= start + untilMs && (next == due.end() || picture < next->second)) {
                now = picture;
                cycle->framesArrived();
                continue;
            }
            if (next == due.end() || next->second > start + untilMs) break;
            now = next->second;
            const int t = next->first;
            if (t < CyclePass0) due.erase(next);
            fire(t);
        }
        now = start + untilMs;
    }
    bool wordAt(qint64 ms, int bit) const
    {
        quint32 w = 0;
        for (const Word& a : applied)
            if (a.t <= ms) w = a.word;
        return (w >> bit) & 1u;
    }
};

// The rig's settings: Prod and Mold passes, one picture kept of each result.
inline void rigSettings(SystemParams& p)
{
    p.passEnable[0] = 1;
    p.passEnable[1] = 1;
    p.enableDetectionProd = 1;
    p.okRecordCount = 1;
    p.ngRecordCount = 1;
}

struct Rig {
    SystemParams p{};
    int passCount = 2;
    FakeHost host;
    RunCycle cycle{host, p, passCount};
    Rig()
    {
        rigSettings(p);
        host.cycle = &cycle;
        host.startTimer(CycleRunTimer, 5);
    }
};


}  // namespace runcyclefake
