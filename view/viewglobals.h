#pragma once
// What the camera views, the ROI page and the image writer share with the main window: the
// start-only copies of a few settings, the production counters' type, and the seam through which
// the view reaches the main window's painting state and the agent client (in folders above this
// one). The main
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

// Per camera: results counted and NG results among them. The main window owns them (GUI thread),
// keeps them in "count.txt" and hands the views what they paint.
struct ProductionCounters {
    std::atomic<int> ngCount[8]{};
    std::atomic<int> totalCount[8]{};
    void reset();
};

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
