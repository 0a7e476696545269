#pragma once
// The registry of camera kinds and found cameras, built once by the main window before any camera
// view exists. Each enabled kind contributes one prototype driver (also when it found nothing) and
// its devices, in the fixed kind order thermal, MindVision, Tav.
#include "camera/camerainterface.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <functional>

// Kinds to look for; the main window sets 0xBC before enumerating.
extern int EnabledCameraTypes;
// Every found camera, in the order the camera positions take them.
extern QList<CameraDeviceRecord> CameraDeviceList;
// One prototype per registered back-end, by plug-in id. Never destroyed.
extern QMap<QString, CameraInterface*> CameraDriverPrototypes;

enum CameraTypeBit { kThermalCameraBit = 0x10, kMindCameraBit = 0x04, kTavCameraBit = 0x80 };

// The most camera positions the station has.
constexpr int kMaxCameraPositions = 8;

// Makes a fresh, unopened prototype of one back-end.
using CameraPrototypeMaker = std::function<CameraInterface*()>;

// Installs the maker of the back-end behind a kind bit (0x10, 0x04 or 0x80). A back-end links
// itself in here; a kind without a maker is logged and skipped. Tests install scripted prototypes.
void setCameraBackend(int typeBit, CameraPrototypeMaker maker);

// Builds CameraDeviceList and CameraDriverPrototypes from the enabled kinds, then orders the list
// by the names saved for the camera positions.
void enumerateCameraDrivers();
int addHKHotCameras();
int addMindCameras();
int addTavCameras();

// The factory: a new, unopened driver for the record's device, owned by the caller, or null when
// no prototype serves the record's plug-in id. `view` is the camera view asking.
CameraInterface* createCameraFromRecord(QObject* view, const CameraDeviceRecord& record);

// Reorders CameraDeviceList by the serial numbers saved for the 8 camera positions, so a camera
// keeps its position across restarts. The saved names come from the loader below.
void orderDevicesBySavedNames();
// Where the saved names of positions 0..7 come from (the camera serial database); unset: none saved.
void setSavedCameraNamesLoader(std::function<QStringList()> loader);
// The saved names, those that are set, in position order.
QStringList savedCameraNames();
// The ordering itself: for positions 7 down to 0, every record whose name equals that position's
// name moves to the front, so position 0's camera ends first; unmatched records keep their order.
void orderDeviceList(QList<CameraDeviceRecord>& list, const QStringList& savedNames);

// The fallback when no camera was found or none opened: four simulated devices replace the list
// and the simulated prototype is registered.
void useSimulatedCameras();

// How many camera positions the list fills: at most 8.
int usableCameraCount();

// Forgets everything (tests). Prototypes are deleted.
void resetCameraRegistry();
