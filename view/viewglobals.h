#pragma once
// What the camera views, the ROI page and the image writer share with the main window: the
// start-only copies of a few settings, the ROI page's picture source, the camera order of the
// order dialog, the production counters, and the seam through which the view reaches the main
// window, the settings screen and the agent client (all in folders above this one). The main
// window fills the seam when it is built; until then it answers as if there were none.
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// Start-only copies of settings (a change needs a restart); the main window sets them before it
// builds the views.
extern int colourMode;       // cameras deliver 4-byte RGBA frames
extern int greyChannelMode;  // a colour frame's one-channel image is its grey value, else its hue
extern int templateMax;      // template slots per pass, 1..100

// Picture source of the ROI page: -1 page closed, 0 Template, 1 Live Image, 2 Recent NG,
// 3 OK Record, 4 NG Record. The views copy live frames to their display only at -1 and 1.
extern int roiPageSource;

// For each camera view k, the position under which its serial is stored (the order dialog sets it).
extern int cameraOrder[8];

// Per camera: results written by the image writer and NG results among them. Only the writer
// thread adds; the GUI thread reads them for painting and "count.txt" and resets them.
struct ProductionCounters {
    std::atomic<int> ngCount[8];
    std::atomic<int> totalCount[8];
    void reset();
};
extern ProductionCounters productionCounters;

// The 256-entry grey colour table of the 8-bit images the station writes (entry i = opaque grey i).
const QVector<unsigned int>& greyColourTable();

struct ViewPaintState;

struct ViewHooks {
    // KDZ_NETMN::reportAlarmPicture. The image writer takes a copy when it is made (GUI thread)
    // and calls it from its own thread.
    std::function<void(const QJsonObject& info, const QString& path)> reportAlarmPicture;
    // What the main window and the ROI page tell a view before it paints (run state, zoom,
    // record browsing). Left at its defaults without a main window.
    std::function<void(ViewPaintState& state)> paintState;
};

ViewHooks& viewHooks();
// Puts every hook back to its no-main-window default.
void resetViewHooks();
