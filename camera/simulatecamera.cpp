#include "camera/simulatecamera.h"

bool SimulateCamera::openCamera()
{
    width = 1920;
    height = 1080;
    return true;
}

bool SimulateCamera::grabFrame(uchar*)
{
    const bool had = newFrame;
    newFrame = false;
    return had;
}

QList<CameraDeviceRecord> SimulateCamera::enumerateDevices()
{
    QList<CameraDeviceRecord> list;
    for (int i = 0; i < 4; ++i) {
        CameraDeviceRecord r;
        r.index = i;
        r.pluginId = QString::fromLatin1(kSimulateCameraId);
        list.append(r);
    }
    return list;
}

CameraInterface* SimulateCamera::createCamera(const CameraDeviceRecord& record)
{
    auto* cam = new SimulateCamera;
    cam->deviceIndex = record.index;
    cam->deviceName = QString::fromLatin1(record.name);
    return cam;
}
