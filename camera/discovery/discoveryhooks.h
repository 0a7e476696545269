#pragma once
// Hands camera discovery to the back-ends that only know it through their seams: the Tav driver's
// discovery hooks (find the cameras, restart a camera's daemon) and the GigE Vision subnet fix run
// before the MindVision enumeration. The station calls this once, before the cameras are enumerated.
void installCameraDiscovery();
