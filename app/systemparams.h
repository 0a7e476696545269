#pragma once
// The station's global settings: one plain record, kept twice (the live record that the whole
// station reads, and the copy that the settings screens edit), and its store in the parameter
// database. The record must stay a plain value: fixed-size fields, no pointers, copied whole.
//
// Where to find a field under another name: the run control and camera screens, and the settings
// screens, often call a field differently. Each field lists those other names after "also": first
// the name on the run and camera screens, then the one on the settings screens.
//
//   exposeTime            also exposure (run screens), cameraExposure (settings screens)
//   adjustPlus            also gain, cameraGain
//   sharp                 also sharpness, cameraSharpness
//   contrast              also cameraContrast
//   gamma                 also cameraGamma
//   distance              also measureDistance, cameraDistance
//   temperature           also temperatureRange
//   trigInDelay           also passDelay; entries 0 and 1 also prodDelay and moldDelay
//   triggerInput          also passTriggerInput (run screens), trigInputA / trigInputB (entries 0
//                         and 1, settings screens). NOT the settings screens' passTriggerInput:
//                         that one is ioRowMode.
//   inputInvert           also inputInverted
//   outputInitialState    entries 0..3 also outInitState, entries 4..7 also passOutputFlags
//   semiAuto              also separateMoldTrigger
//   passEnable            also passEnabled
//   twoSameParameters     also sameParameters, syncPassParams
//   stopClampOnStop       also blockClampWhenStopped, clampOffWhenStopped
//   motionCorrection      (same name everywhere)
//   cutEjectorWhenClamping also blockEjectorUntilProd, cutEjectorOnClamp
//   isPswUsed             also passwordProtection
//   templateAutoUpdate    also autoRetrainFromOk
//   enableDetectionProd   also prodDetectionEnabled, prodDetectEnabled
//   validSerialCount      also expectedCameraCount
//   templateCount         also templatesPerPass ("Temp number")
//   ngRecordCount         also ngImagesKept, ngImageCount ("NG-Rec")
//   okRecordCount         also okImagesKept, okImageCount ("OK-Rec")
//   screenOffSeconds      (same name everywhere)
//   speed                 also frameSpeed
//   amplify               also diffFactor
//   logoutSeconds         also autoLogoutSeconds
//   redetectTimes         also recheckCount, moldRecheckCount
//   ejectorPulse          also ngPulseTime
//   clampPulse            also clampBlockTime
//   inCheckSeconds        also cycleTimeoutSeconds, inputTimeout ("I-Time")
//   inputCheckInterval    also debounceTime
//   filterSize            also defaultFilterSize
//   maxArea               also defaultAlarmArea, alarmArea
//   noEjectorControl      also ejectorOutputOff, prodNoEjectorControl
//   ejectorPulseOnNg      also prodNgSortMode, prodNgEjectorPulse
//   input4Function        also input4Source
//   cutClampAfterOk       also clampPulseOnOk, moldOkTimedClampCut
//   notAllowThimble       (no other name)
//   okNgOutputPulses      also resultSignalMode, okNgPulses
//   frameChangeTrigger    (same name)
//   ejectorFreeAtStart    (same name)
//   noDetectPassword      also skipNeedsPassword, pswNoDetect
//   addTemplatePassword   also templateNeedsPassword, pswAddTemplate
//   alarmScreenSeconds    (same name)
//   safetyDoorLiftsAlarm  also doorClearsAlarm
//   enableDefect          also defectEnabled, enableDefectAlgo
//   enableSpot            also spotEnabled, enableSpotAlgo
//   enableIgnoreArea      also ignoreEnabled
//   enableManualLocate    also positionEnabled
//   displayAllParameters  also perRoiParameters, showAlgoDetails
//   safetyDoorTrigger     also doorTriggersDetect
//   autoWdr               (same name)
//   noClampBlockAtStart   (same name)
//   output4Function       also output4Source
//   searchOffset          also maxOffset ("Offset")
//   areaTestInvert        (no other name)
//   manualTriggerButtons  also showSnapshotButton
//   temperatureButton     also showTempChart
//   stopNeedsPassword     also pswStopDetect
//   matchBrightness       (same name)
//   angleCorrection       also registrationEnabled
//   ioPort                (same name)
//   colourCamera          also colourMode, colorCamera
//   grayChannel           also greyChannel
//   noLensOptimization    also noLensOptimize
//   minSpot               (same name)
//   ejectorPulseOnOk      also prodOkTimedEjectorCut
//   templateAsNgImage     (same name)
//   statisticsEnabled     also enableStatistics
//   machineKind           (same name)
//   pendingMachineKind    also machineKindChoice
//   sideMode              (same name)
//   preCut                also clampBlockLead, preCutTime ("Pre-Cut")
//   automaticShading      also autoShading
//   enableBlackArea       also blackAreaEnabled
//   enableWhiteArea       also whiteAreaEnabled
//   enableWhiteNumber     also whiteCountEnabled, enableWhiteCount
//   temperatureAlarm      also temperatureEnabled, tempAlarm
//   enableSimilarity      also similarityEnabled
//   angleRange            also rotateAngle ("Angle")
//   password              (same name)
//   showLiveResult        also showRoiLive
//   detectNum             also multiDetectCount
//   ioRowValue            also outputPass
//   ioRowMode             also passTriggerInput of the settings screens (IO pass table)
//   ioRowTrigger          also passCutMode
//   inputFunction, outputFunction, externalTrigger (same names)
//   temperatureLower, temperatureUpper (same names)
//   parameterGroup        also paramGroupIndex, "the parameter-group index"
//   showFactoryParams     (same name)
//   enableLog, prodAlarmCutsEjector, moldAlarmCutsClamp (same names)
//   applyMark             "the further integer field that the load and every apply set to 4"
//
// Outside the record: cameraSerialNumbers is also savedCameraSerials, ioSignalCaptions also the
// IO terminal names.
#include <QString>

#include <type_traits>

class QSqlQuery;

enum MachineKind : int {
    MachineStandard = 0,   // "Standard"
    MachineTwoColor = 1,   // "Two-color"
    MachineTurntable = 2,  // "Turntable"
};

struct SystemParams {
    // Per camera position 0..7.
    int exposeTime[8];
    int adjustPlus[8];
    int sharp[8];
    int contrast[8];
    int gamma[8];
    int distance[8];
    int temperature[8];          // 0..2
    // Per detection pass 0..7.
    int trigInDelay[8];          // 0.1 s
    int triggerInput[8];         // IO input; 255 = either input of a two-sided machine
    int inputInvert[8];          // per input; not stored
    int outputInitialState[9];   // per output; 1 = on while idle
    int semiAuto;
    int passEnable[8];
    int twoSameParameters;
    int stopClampOnStop;
    int motionCorrection;        // -1 off, 0 on
    int cutEjectorWhenClamping;
    int isPswUsed;
    int templateAutoUpdate;
    int enableDetectionProd;
    int validSerialCount;
    int templateCount;           // 1..100
    int ngRecordCount;
    int okRecordCount;
    int screenOffSeconds;        // 0 never
    int speed;                   // 0..100
    int amplify;                 // 0..4
    int logoutSeconds;
    int redetectTimes;
    int ejectorPulse;            // 100 ms
    int clampPulse;              // 100 ms
    int inCheckSeconds;
    int inputCheckInterval;      // 100 ms
    int filterSize;              // 1..100
    int maxArea;                 // 1..100000
    int noEjectorControl;
    int ejectorPulseOnNg;
    int input4Function;
    int cutClampAfterOk;
    int notAllowThimble;
    int okNgOutputPulses;        // 0, 1 or 2
    int frameChangeTrigger;      // a cycle starts when every camera delivered a new frame
    int ejectorFreeAtStart;      // outputs 1 and 4..7 off at a cycle start
    int noDetectPassword;
    int addTemplatePassword;
    int alarmScreenSeconds;      // screen-on time after an NG alarm woke the screen
    int safetyDoorLiftsAlarm;
    int enableDefect;
    int enableSpot;
    int enableIgnoreArea;
    int enableManualLocate;
    int displayAllParameters;
    int safetyDoorTrigger;
    int autoWdr;                 // wide dynamic range on, all cameras
    int noClampBlockAtStart;     // no clamp block at a cycle start
    int output4Function;
    int searchOffset;            // 1..8000 pixels
    int areaTestInvert;
    int manualTriggerButtons;    // the manual snapshot buttons of the logo menu are shown
    int temperatureButton;       // the temperature-chart button of the logo menu is shown
    int stopNeedsPassword;       // stopping detection asks for the password
    int matchBrightness;
    int angleCorrection;
    int ioPort;                  // n of the IO board's serial port
    int colourCamera;
    int grayChannel;
    int noLensOptimization;
    int minSpot;                 // 1..100
    int ejectorPulseOnOk;        // the ejector block returns after an OK Prod pass
    int templateAsNgImage;
    int statisticsEnabled;       // results are counted; decides at start-up whether statistics exist
    MachineKind machineKind;     // kind in force
    MachineKind pendingMachineKind;  // kind chosen in the settings, in force from the next start
    int sideMode;                // 0..3
    int preCut;
    int automaticShading;
    int enableBlackArea;
    int enableWhiteArea;
    int enableWhiteNumber;
    int temperatureAlarm;
    int enableSimilarity;
    int angleRange;              // 0..180 degrees
    int discard;                 // receives stored values that the record does not keep
    char password[100];          // Latin-1, NUL-terminated, at most 99 characters
    int showLiveResult;          // the OK/NG mark is shown on live views
    int detectNum;               // rows of the IO pass table, 2..8
    int ioRowValue[8];
    int ioRowMode[8];
    int ioRowTrigger[8];
    int inputFunction[8];
    int outputFunction[8];
    int externalTrigger;
    int temperatureLower[8];
    int temperatureUpper[8];
    int parameterGroup;          // active parameter group, kept in "sysadd.txt"
    int showFactoryParams;
    int enableLog;
    int prodAlarmCutsEjector;
    int moldAlarmCutsClamp;
    int applyMark;               // set to 4 by every load and every settings apply

    // The all-zero record with passEnable[1] = 1 and detectNum = 2. Touches no file.
    SystemParams();

    // Fills the record from table sysparam of the parameter database (paramQuery) and of the
    // serial database (serialQuery), "sysadd.txt" and "name.txt"; sets the globals languageIndex,
    // passCount, ioSignalCaptions and cameraSerialNumbers, and *sideSelect for side modes 0 and 1
    // when sideSelect is given. Inserts missing default rows and a missing "sysadd.txt".
    void loadAll(QSqlQuery& paramQuery, QSqlQuery& serialQuery, int* sideSelect = nullptr);
    // Writes every numeric row and the password, all or nothing: true when every row was written
    // (a missing row is inserted), false with nothing changed otherwise. After a save in a
    // transaction of its own, a last-known-good copy of the store is kept (app/storefiles.h).
    bool saveAll(QSqlQuery& paramQuery) const;
    // Rewrites "sysadd.txt" from parameterGroup.
    void writeSysAdd() const;
    // Reads key from sysparam; inserts it with value "0" when it has no row.
    static void readOrInsert(QSqlQuery& paramQuery, const QString& key);
};

static_assert(std::is_trivially_copyable<SystemParams>::value, "the record is copied whole");
static_assert(std::is_standard_layout<SystemParams>::value, "the record is a plain value");

// The repairs that every load applies to the live record, in their fixed order. languageIndex is
// repaired along with it. One function, driven by one table of rules.
void applyLoadRules(SystemParams& params, int& languageIndex);

extern SystemParams* systemParams;       // the live record
extern SystemParams* systemParamsEdit;   // the settings screens' editing copy
extern int passCount;                    // passes of a moulding cycle: 2 Standard, 4 two-sided
extern QString ioSignalCaptions[8];      // captions of the eight IO signals
extern char cameraSerialNumbers[8][100]; // stored serial per camera position, NUL-terminated
