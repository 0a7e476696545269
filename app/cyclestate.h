#pragma once
// The run cycle's states as every floor of the station reads them: whether it detects, what the
// screen stands in, where each camera's result of a pass is, and what a camera's last verdict was.
// Only the run cycle (station/runcycle.h) changes them; the ROI page, the views and the agent
// client read them by these names. The numbers are the ones the station has always used (the agent
// is told some of them): a value never changes its meaning.

// Whether the station detects.
enum class RunState : int {
    Unknown = 0,  // no window to ask (the agent hears "UNKNOW")
    Detecting = 1,
    Resampling = 2,  // every camera stores new templates on its next pass
    Stopped = 3,
};

// What the screen stands in.
enum class ScreenMode : int {
    Live = 0,
    ResultShown = 1,  // the two seconds after a result
    AlarmStop = 2,    // stopped on an NG alarm, the ROI page open with its decisions
    AreaPage = 3,     // the area page (or the alarm-image page) open over the live pictures
};

// One camera's result of one pass, from the cycle start until its pictures are handed on.
enum class ResultState : int {
    Settled = 0,             // nothing pending
    Pending = 1,             // to be judged in this moulding cycle
    OkImageDue = 2,          // judged OK, its picture waits for the end of the cycle
    AlarmNg = 3,             // the final NG that holds the alarm stop
    ClearedNotDetected = 4,  // the operator's "Don't Detect"
    ClearedAsTemplate = 5,   // the operator's "Add As Temp"
    ClearedOther = 6,
    Redetect = 7,            // the operator asked for a re-detection
    RedetectStamped = 8,     // its OK picture carries the re-detection's stamp
    NgImageDue = 9,          // the NG picture waits for the end of the cycle
    BothImagesDue = 10,
};

// One of the operator's ways of letting an alarm go (the agent is told which).
inline bool isClearing(ResultState s)
{
    return s == ResultState::ClearedNotDetected || s == ResultState::ClearedAsTemplate || s == ResultState::ClearedOther;
}

// A camera's last verdict in the cycle, as its view is to mark it.
enum class CameraVerdict : int {
    Ok = 0,
    Ng = 1,         // the engine judged a picture NG (or the camera was lost)
    NoPicture = 2,  // NG because the camera delivered no picture taken after the pass fell due:
                    // whatever the engine said of the old picture, it is no OK
};
