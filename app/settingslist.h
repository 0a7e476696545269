#pragma once
// Every stored setting of the station, declared once. One row per setting:
//
//   X(where, type, name, dims, store, rule, controls)   // also: its names elsewhere
//
//   where     FIELD: a field of SystemParams (declared from this row); GLOBAL: a global of its own
//   store     positions in table sysparam of "PARAM.db": at(row, position) for one value,
//             at(row, position, first entry, count) for a run of an array's entries, joined with +;
//             freePositions: every position that no other row claims (the scratch field)
//   rule      the repair that every load applies (comparisons unsigned): none, above(hi, repair),
//             within(lo, hi, repair), withinOrZero(lo, hi, repair), offOrOn(repair),
//             kindInForce(hi, repair), aboveWhenTwoSided(hi, repair), anyDetection(repair), always(value)
//   controls  the controls of the settings window that edit it, in the order Confirm reads them:
//             edit/check/combo(key, page, caption row, ...) with .tenths(), .unit(row),
//             .zeroToo(), .shown(when), .entry(n) and .says(wording, change order, caption row);
//             tuning(...) for a Camera-page box per camera; noControl
//
// The record's fields follow the order of this list; the controls of a page show in it too.
// The helpers named above exist only in app/settingstable.cpp, the one reader of the columns after
// `dims`; app/systemparams.h takes the first four to declare the fields.
#define ME_SETTINGS(X)                                                                                              \
    /* ---- System page ---- */                                                                                     \
    X(FIELD, int, trigInDelay, [8], at("trigInDelay", 1, 0, 8), none,                                                \
      controls(edit("prodDelay", System, 161, 0, 10000).tenths().unit(540).says(Delay, 1, 263),                      \
               edit("moldDelay", System, 162, 0, 10000).tenths().unit(540).says(Delay, 2, 264).entry(1)))            \
      /* also passDelay; entries 0 and 1 prodDelay and moldDelay; 0.1 s */                                          \
    X(FIELD, int, redetectTimes, , at("system1", 7), above(10000, 0),                                                \
      controls(edit("moldRecheckCount", System, 167, 0, 10).says(Recheck, 3, 264)))                                  \
      /* also recheckCount, moldRecheckCount */                                                                     \
    X(FIELD, int, filterSize, , at("system4", 2), within(1, 100, 3),                                                 \
      controls(edit("filterSize", System, 22, 1, 10).shown(DetailsOff).says(Value, 4)))                              \
      /* also defaultFilterSize */                                                                                  \
    X(FIELD, int, maxArea, , at("system4", 3), within(1, 100000, 100),                                               \
      controls(edit("alarmArea", System, 24, 1, 1000).shown(DetailsOff).says(Value, 5)))                             \
      /* also defaultAlarmArea, alarmArea; 0 is not an area: the load makes it 100 */                               \
    X(FIELD, int, semiAuto, , at("system1", 1), none, controls(check("semiAuto", System, 174).says(OnOff, 6)))       \
      /* also separateMoldTrigger */                                                                                \
    X(FIELD, int, templateAutoUpdate, , at("system4", 1), none,                                                      \
      controls(check("templateAutoUpdate", System, 400).says(OnOff, 10)))                                            \
      /* also autoRetrainFromOk */                                                                                  \
    X(FIELD, int, enableDetectionProd, , at("system1", 2), none,                                                     \
      controls(check("prodDetectEnabled", System, 175).says(OnOff, 7)))                                              \
      /* also prodDetectionEnabled, prodDetectEnabled */                                                            \
    X(FIELD, int, twoSameParameters, , at("system1", 3), none,                                                       \
      controls(check("syncPassParams", System, 177).says(OnOff, 9, 177)))                                            \
      /* also sameParameters, syncPassParams */                                                                     \
    X(FIELD, int, motionCorrection, , at("system1", 4), offOrOn(-1),                                                 \
      controls(check("motionCorrection", System, 176).offIsMinusOne().says(OnAtZero, 8)))                            \
      /* -1 off, 0 on */                                                                                            \
    X(FIELD, int, isPswUsed, , at("isPswUsed", 1), none, controls(check("isPswUsed", System, 170).says(OnOff, 61)))  \
      /* also passwordProtection */                                                                                 \
    /* ---- Camera page ---- */                                                                                     \
    X(FIELD, int, speed, , at("system2", 17), above(100, 12),                                                        \
      controls(edit("frameSpeed", Camera, 244, 0, 32).shown(FactoryOnly).says(Value, 12)))                           \
      /* also frameSpeed */                                                                                         \
    X(FIELD, int, colourCamera, , at("system7", 2), none,                                                            \
      controls(check("colorCamera", Camera, 270).shown(FactoryOnly).says(OnOff, 13)))                                \
      /* also colourMode, colorCamera */                                                                            \
    X(FIELD, int, grayChannel, , at("system7", 3), none,                                                             \
      controls(check("grayChannel", Camera, 271).shown(FactoryOnly).says(OnOff, 14)))                                \
      /* also greyChannel */                                                                                        \
    X(FIELD, int, externalTrigger, , at("system5", 12), none,                                                        \
      controls(check("externalTrigger", Camera, 519).shown(FactoryOnly).says(OnOff, 18)))                            \
    X(FIELD, int, automaticShading, , at("numFailDetect", 4), none,                                                  \
      controls(check("autoShading", Camera, 388).shown(FactoryOnly).says(OnOff, 16)))                                \
      /* also autoShading */                                                                                        \
    X(FIELD, int, noLensOptimization, , at("system7", 8), none,                                                      \
      controls(check("noLensOptimize", Camera, 337).shown(FactoryOnly).says(OnOff, 17)))                             \
      /* also noLensOptimize */                                                                                     \
    X(FIELD, int, enableDefect, , at("system3", 4), anyDetection(1),                                                 \
      controls(check("enableDefectAlgo", Camera, 196).shown(FactoryOnly).says(OnOff, 19)))                           \
      /* also defectEnabled, enableDefectAlgo */                                                                    \
    X(FIELD, int, enableSpot, , at("system3", 5), none,                                                              \
      controls(check("enableSpotAlgo", Camera, 197).shown(FactoryOnly).says(OnOff, 20)))                             \
      /* also spotEnabled, enableSpotAlgo */                                                                        \
    X(FIELD, int, enableIgnoreArea, , at("system3", 6), none,                                                        \
      controls(check("enableIgnoreArea", Camera, 198).shown(FactoryOnly).says(OnOff, 21)))                          \
      /* also ignoreEnabled */                                                                                      \
    X(FIELD, int, enableManualLocate, , at("system3", 7), none,                                                      \
      controls(check("enableManualLocate", Camera, 199).shown(FactoryOnly).says(OnOff, 22)))                        \
      /* also positionEnabled */                                                                                    \
    X(FIELD, int, enableWhiteArea, , at("numFailDetect", 7), none,                                                   \
      controls(check("enableWhiteArea", Camera, 391).shown(FactoryOnly).says(OnOff, 26)))                            \
      /* also whiteAreaEnabled */                                                                                   \
    X(FIELD, int, enableBlackArea, , at("numFailDetect", 6), none,                                                   \
      controls(check("enableBlackArea", Camera, 390).shown(FactoryOnly).says(OnOff, 25)))                            \
      /* also blackAreaEnabled */                                                                                   \
    X(FIELD, int, enableWhiteNumber, , at("system7", 20), none,                                                      \
      controls(check("enableWhiteCount", Camera, 520).shown(FactoryOnly).says(OnOff, 27)))                           \
      /* also whiteCountEnabled, enableWhiteCount */                                                                \
    X(FIELD, int, temperatureAlarm, , at("system9", 10), none,                                                       \
      controls(check("tempAlarm", Camera, 570).shown(FactoryOnly).says(OnOff, 29)))                                  \
      /* also temperatureEnabled, tempAlarm */                                                                      \
    X(FIELD, int, enableSimilarity, , at("numFailDetect", 8), none,                                                  \
      controls(check("enableSimilarity", Camera, 397).shown(FactoryOnly).says(OnOff, 28)))                           \
      /* also similarityEnabled */                                                                                  \
    X(FIELD, int, matchBrightness, , at("system8", 20), none,                                                        \
      controls(check("matchBrightness", Camera, 582).shown(FactoryOnly).says(OnOff, 15)))                            \
    X(FIELD, int, angleCorrection, , at("system12", 1), none,                                                        \
      controls(check("angleCorrection", Camera, 583).shown(FactoryOnly).says(OnOff, 23)))                            \
      /* also registrationEnabled */                                                                                \
    X(FIELD, int, displayAllParameters, , at("system3", 8), none,                                                    \
      controls(check("showAlgoDetails", Camera, 200).shown(FactoryOnly).says(OnOff, 24)))                            \
      /* also perRoiParameters, showAlgoDetails; 0: filterSize and maxArea hold for every ROI */                    \
    /* ---- IO page ---- */                                                                                         \
    X(FIELD, int, ioPort, , at("system7", 1), above(100, 0),                                                         \
      controls(combo("ioPort", IO, 269, ComPorts, 7).shown(FactoryOnly).says(Value, 30)))                            \
      /* n of the IO board's serial port */                                                                         \
    X(FIELD, int, inCheckSeconds, , at("system2", 18), above(100000000, 60),                                         \
      controls(edit("inputTimeout", IO, 336, 0, 10000).unit(540).says(Value, 31)))                                   \
      /* also cycleTimeoutSeconds, inputTimeout ("I-Time") */                                                       \
    X(FIELD, int, preCut, , at("system1", 6), above(10000, 0),                                                       \
      controls(edit("preCutTime", IO, 166, 0, 100).tenths().unit(540).says(Value, 32)))                              \
      /* also clampBlockLead, preCutTime ("Pre-Cut") */                                                             \
    X(FIELD, int, ejectorPulse, , at("system2", 5), above(10000, 0),                                                 \
      controls(edit("ejectorPulse", IO, 168, 0, 1000).tenths().unit(540).says(Value, 33)))                           \
      /* also ngPulseTime; 100 ms */                                                                                \
    X(FIELD, int, clampPulse, , at("system2", 6), above(10000, 0),                                                   \
      controls(edit("clampPulse", IO, 169, 0, 1000).tenths().unit(540).says(Value, 34)))                             \
      /* also clampBlockTime; 100 ms */                                                                             \
    X(FIELD, int, inputCheckInterval, , at("system6", 9), none,                                                      \
      controls(edit("debounceTime", IO, 524, 0, 100).tenths().unit(540)))                                            \
      /* also debounceTime; 100 ms */                                                                               \
    X(FIELD, int, input4Function, , at("system3", 1), none,                                                          \
      controls(combo("input4Function", IO, 203, SpareInput, 3).says(Value, 35)))                                     \
      /* also input4Source */                                                                                       \
    X(FIELD, int, output4Function, , at("system2", 14), none,                                                        \
      controls(combo("output4Function", IO, 334, SpareOutput, 3).says(Value, 36)))                                   \
      /* also output4Source */                                                                                      \
    X(FIELD, int, outputInitialState, [9], at("system7", 5, 0, 3) + at("system7", 9, 3, 1) + at("system7", 15, 4, 5), \
      none,                                                                                                         \
      controls(combo("outInitState0", IO, 273, BreakClose, 1).shown(FactoryOnly).says(Value, 37),                    \
               combo("outInitState1", IO, 274, BreakClose, 1).shown(FactoryOnly).says(Value, 38).entry(1),           \
               combo("outInitState2", IO, 275, BreakClose, 1).shown(FactoryOnly).says(Value, 39).entry(2),           \
               combo("outInitState3", IO, 281, BreakClose, 1).shown(FactoryOnly).says(Value, 40).entry(3)))          \
      /* 1 = on while idle; entries 0..3 also outInitState, entries 4..7 also passOutputFlags */                    \
    X(FIELD, int, cutEjectorWhenClamping, , at("system2", 1), none,                                                  \
      controls(check("cutEjectorOnClamp", IO, 178).says(OnOff, 42)))                                                 \
      /* also blockEjectorUntilProd, cutEjectorOnClamp */                                                           \
    X(FIELD, int, stopClampOnStop, , at("system1", 5), none,                                                         \
      controls(check("clampOffWhenStopped", IO, 179).says(Clamp, 43)))                                               \
      /* also blockClampWhenStopped, clampOffWhenStopped */                                                         \
    X(FIELD, int, noEjectorControl, , at("system2", 9), none,                                                        \
      controls(check("prodNoEjectorControl", IO, 192).says(OnOff, 44)))                                              \
      /* also ejectorOutputOff, prodNoEjectorControl */                                                             \
    X(FIELD, int, ejectorPulseOnNg, , at("system2", 7), none,                                                        \
      controls(check("prodNgEjectorPulse", IO, 190).says(OnOff, 45)))                                                \
      /* also prodNgSortMode, prodNgEjectorPulse */                                                                 \
    X(FIELD, int, cutClampAfterOk, , at("system2", 8), none,                                                         \
      controls(check("moldOkTimedClampCut", IO, 193).says(OnOff, 46)))                                               \
      /* also clampPulseOnOk, moldOkTimedClampCut */                                                                \
    X(FIELD, int, ejectorPulseOnOk, , at("system7", 4), none, controls(check("prodOkTimedEjectorCut", IO, 513)))      \
      /* also prodOkTimedEjectorCut: the ejector block returns after an OK Prod pass */                             \
    X(FIELD, int, safetyDoorLiftsAlarm, , at("system3", 2), none,                                                    \
      controls(check("doorClearsAlarm", IO, 195).says(OnOff, 47)))                                                   \
      /* also doorClearsAlarm */                                                                                    \
    X(FIELD, int, safetyDoorTrigger, , at("system3", 11), none,                                                      \
      controls(check("doorTriggersDetect", IO, 265).says(OnOff, 48)))                                                \
      /* also doorTriggersDetect */                                                                                 \
    X(FIELD, int, okNgOutputPulses, , at("system5", 9), none, controls(check("okNgPulses", IO, 202).says(OnOff, 49))) \
      /* also resultSignalMode, okNgPulses; 0, 1 or 2 */                                                            \
    X(FIELD, int, prodAlarmCutsEjector, , at("system12", 3), none, controls(check("prodAlarmCutsEjector", IO, 515)))  \
    X(FIELD, int, moldAlarmCutsClamp, , at("system12", 4), none, controls(check("moldAlarmCutsClamp", IO, 562)))      \
    X(FIELD, MachineKind, pendingMachineKind, , at("numFailDetect", 1), kindInForce(2, MachineStandard),             \
      controls(combo("machineKindChoice", IO, -1, MachineKinds, 2)))                                                 \
      /* also machineKindChoice: the kind chosen in the settings, stored at once; a load reads the */               \
      /* stored kind into machineKind (the kind in force) and this one follows it */                                \
    X(FIELD, int, sideMode, , at("numFailDetect", 2), aboveWhenTwoSided(3, 0),                                       \
      controls(combo("sideMode", IO, -1, Sides, 2).shown(TwoSidedKind).says(Value, 41, 383)))                        \
      /* 0..3; the change names the side by the "All molds" item */                                                 \
    /* ---- Advanced page ---- */                                                                                   \
    X(FIELD, int, searchOffset, , at("system2", 15), within(1, 8000, 8000),                                          \
      controls(edit("maxOffset", Advanced, 213, 1, 8000).says(Value, 55)))                                           \
      /* also maxOffset ("Offset"), pixels */                                                                       \
    X(FIELD, int, templateCount, , at("system2", 2), within(1, 100, 10),                                             \
      controls(edit("templateCount", Advanced, 185, 1, 100).says(Value, 50)))                                        \
      /* also templatesPerPass ("Temp number") */                                                                   \
    X(FIELD, int, ngRecordCount, , at("system2", 4), above(10000, 0),                                                \
      controls(edit("ngImageCount", Advanced, 186, 0, 500).says(Value, 51)))                                         \
      /* also ngImagesKept, ngImageCount ("NG-Rec") */                                                              \
    X(FIELD, int, okRecordCount, , at("system1", 8), above(10000, 0),                                                \
      controls(edit("okImageCount", Advanced, 187, 0, 500).says(Value, 52)))                                         \
      /* also okImagesKept, okImageCount ("OK-Rec") */                                                              \
    X(FIELD, int, screenOffSeconds, , at("system2", 16), withinOrZero(30, 9999, 600),                                \
      controls(edit("screenOffSeconds", Advanced, 243, 30, 9999).zeroToo().unit(540).says(Value, 56)))               \
      /* 0 never */                                                                                                 \
    X(FIELD, int, amplify, , at("system3", 3), above(4, 0),                                                          \
      controls(edit("diffFactor", Advanced, 188, 0, 4).says(Value, 53)))                                             \
      /* also diffFactor */                                                                                         \
    X(FIELD, int, logoutSeconds, , at("system3", 9), above(10000, 0),                                                \
      controls(edit("autoLogoutSeconds", Advanced, 189, 0, 1000).unit(540).says(Value, 54)))                         \
      /* also autoLogoutSeconds */                                                                                  \
    X(FIELD, int, minSpot, , at("system2", 3), within(1, 100, 3),                                                    \
      controls(edit("minSpot", Advanced, 181, 1, 20).says(Value, 57)))                                               \
    X(FIELD, int, angleRange, , at("system5", 10), above(180, 0),                                                    \
      controls(edit("rotateAngle", Advanced, 403, 0, 180).says(Value, 58)))                                          \
      /* also rotateAngle ("Angle"), degrees */                                                                     \
    X(FIELD, int, showFactoryParams, , at("system9", 19), none, controls(check("showFactoryParams", Advanced, 254)))  \
    X(FIELD, int, manualTriggerButtons, , at("system7", 13), none,                                                   \
      controls(check("showSnapshotButton", Advanced, 272)))                                                          \
      /* also showSnapshotButton: the manual snapshot buttons of the logo menu */                                   \
    X(FIELD, int, temperatureButton, , at("system8", 19), none, controls(check("showTempChart", Advanced, 579)))      \
      /* also showTempChart: the temperature-chart button of the logo menu */                                       \
    X(FIELD, int, noDetectPassword, , at("system2", 10), none,                                                       \
      controls(check("pswNoDetect", Advanced, 194).says(OnOff, 59)))                                                 \
      /* also skipNeedsPassword, pswNoDetect */                                                                     \
    X(FIELD, int, addTemplatePassword, , at("system2", 11), none,                                                    \
      controls(check("pswAddTemplate", Advanced, 341).says(OnOff, 60)))                                              \
      /* also templateNeedsPassword, pswAddTemplate */                                                              \
    X(FIELD, int, stopNeedsPassword, , at("system6", 11), none, controls(check("pswStopDetect", Advanced, 556)))      \
      /* also pswStopDetect */                                                                                      \
    X(FIELD, int, statisticsEnabled, , at("system7", 10), none, controls(check("enableStatistics", Advanced, 554)))   \
      /* also enableStatistics; decides at start-up whether statistics exist */                                     \
    X(FIELD, int, templateAsNgImage, , at("system9", 20), none, controls(check("templateAsNgImage", Advanced, 457)))  \
    X(FIELD, int, showLiveResult, , at("system7", 12), none, controls(check("showRoiLive", Advanced, 470)))           \
      /* also showRoiLive: the OK/NG mark on live views */                                                          \
    X(FIELD, int, enableLog, , at("system12", 2), none, controls(check("enableLog", Advanced, 558)))                 \
    /* ---- Camera page, one box per camera position ---- */                                                        \
    X(FIELD, int, exposeTime, [8], at("exposeTime", 1, 0, 4) + at("system5", 1, 4, 2) + at("system6", 1, 6, 2),      \
      above(10000, 30), controls(tuning("exposure", 164, 1, 100, 237)))                                              \
      /* also exposure, cameraExposure */                                                                           \
    X(FIELD, int, adjustPlus, [8], at("adjustPlus", 1, 0, 4) + at("system5", 3, 4, 2) + at("system6", 3, 6, 2),      \
      above(10000, 32), controls(tuning("gain", 165, 0, 64, 238)))                                                   \
      /* also gain, cameraGain */                                                                                   \
    X(FIELD, int, sharp, [8], at("sharp", 1, 0, 4) + at("system5", 5, 4, 2) + at("system6", 5, 6, 2),                \
      above(10000, 0), controls(tuning("sharpness", 241, 0, 100, 246)))                                              \
      /* also sharpness, cameraSharpness */                                                                         \
    X(FIELD, int, contrast, [8], at("contrast", 1, 0, 4) + at("system5", 7, 4, 2) + at("system6", 7, 6, 2),          \
      above(10000, 50), controls(tuning("contrast", 242, 0, 200, 247)))                                              \
      /* also cameraContrast */                                                                                     \
    X(FIELD, int, gamma, [8], at("numAllDetect", 1, 0, 8), above(10000, 70),                                         \
      controls(tuning("gamma", 364, 0, 250, 365)))                                                                   \
      /* also cameraGamma */                                                                                        \
    X(FIELD, int, distance, [8], at("system9", 11, 0, 8), none, controls(tuning("distance", 575, 0, 300, 576)))      \
      /* also measureDistance, cameraDistance */                                                                    \
    X(FIELD, int, temperature, [8], at("system10", 17, 0, 4) + at("system11", 17, 4, 4), above(2, 1),                \
      controls(tuning("temperatureRange", 581, 0, 2, 577)))                                                          \
      /* also temperatureRange; 0..2 */                                                                             \
    /* ---- edited elsewhere, or by no screen ---- */                                                               \
    X(FIELD, char, password, [100], at("password", 1), none, controls(changeOnly("password", 62, 249)))             \
      /* Latin-1, NUL-terminated, at most 99 characters; changed by the password button */                          \
    X(GLOBAL, int, languageIndex, , at("system2", 13), above(3, 0), noControl)                                       \
      /* the interface language, changed by the language combo */                                                   \
    X(FIELD, int, detectNum, , at("system8", 1), within(2, 8, 2), noControl)                                         \
      /* also multiDetectCount: rows of the IO pass table, 2..8 */                                                  \
    X(FIELD, int, ioRowValue, [8], at("system9", 1, 0, 8), none, noControl) /* also outputPass */                    \
    X(FIELD, int, ioRowMode, [8], at("system8", 2, 0, 8), none, noControl)                                           \
      /* also passTriggerInput of the settings screens (IO pass table) */                                           \
    X(FIELD, int, ioRowTrigger, [8], at("system8", 10, 0, 8), none, noControl) /* also passCutMode */                \
    X(FIELD, int, inputFunction, [8], at("system10", 1, 0, 8), none, noControl)                                      \
    X(FIELD, int, outputFunction, [8], at("system10", 9, 0, 8), none, noControl)                                     \
    X(FIELD, int, temperatureLower, [8], at("system11", 1, 0, 8), none, noControl)                                   \
    X(FIELD, int, temperatureUpper, [8], at("system11", 9, 0, 8), none, noControl)                                   \
    X(FIELD, int, notAllowThimble, , at("system8", 18), none, noControl)                                             \
    X(FIELD, int, frameChangeTrigger, , at("system5", 11), none, noControl)                                          \
      /* a cycle starts when every camera delivered a new frame */                                                  \
    X(FIELD, int, ejectorFreeAtStart, , at("system5", 13), none, noControl)                                          \
      /* outputs 1 and 4..7 off at a cycle start */                                                                 \
    X(FIELD, int, noClampBlockAtStart, , at("system6", 10), none, noControl)                                         \
    X(FIELD, int, alarmScreenSeconds, , at("system6", 12), none, noControl)                                          \
      /* screen-on time after an NG alarm woke the screen */                                                        \
    X(FIELD, int, autoWdr, , at("system3", 10), none, noControl) /* wide dynamic range on, all cameras */            \
    X(FIELD, int, areaTestInvert, , at("system7", 11), none, noControl)                                              \
    X(FIELD, int, applyMark, , at("system12", 5), always(4), noControl)                                              \
      /* set to 4 by every load and every settings apply */                                                         \
    X(FIELD, int, discard, , freePositions, above(100000000, 0), noControl)                                          \
      /* receives the stored values that the record does not keep; the save writes it back there */
