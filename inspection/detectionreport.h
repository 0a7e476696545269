#pragma once
// One evaluated ROI of a detection pass, as the agent client reports it. OK is 1 for OK; the
// agent's wire format turns it into "is_alarm".
#include <type_traits>

struct DetectionReportRecord {
    int cameraIndex;
    int pass;
    int roiIndex;
    int function;
    int value;
    int lowLimit;
    int highLimit;
    int ok;
};

static_assert(std::is_trivially_copyable<DetectionReportRecord>::value, "eight plain ints");
