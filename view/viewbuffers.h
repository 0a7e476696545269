#pragma once
// The frame memory of one camera view and the files it keeps per pass: the camera's newest frame,
// the display copies, the engine's working frames, the templates, the ignore masks and the held
// NG frames. Sized once when the camera has opened and kept for the life of the view. The engine's
// frames are handed to it as cv::Mat headers in the view's CammerViewData.
//
// Only the passes in use (passCount) get templates, ignore masks and NG frames, and only the
// template slots a pass has (templateMax): the station's largest layout would otherwise cost
// hundreds of megabytes that nothing reads.
#include "camera/framepool.h"
#include "view/zerobuffer.h"

#include <QImage>
#include <QString>

#include <vector>

struct CammerViewData;

class ViewBuffers {
public:
    // Sizes every buffer, all zero, and points `data`'s frames, templates and ignore masks at
    // them; also sets data's image size and frameBytes. False when the memory is not there.
    bool allocate(CammerViewData& data, int width, int height, bool colour, int passes, int templateSlots);

    int width = 0;
    int height = 0;
    int pixelCount = 0;
    int frameBytes = 0;   // pixelCount, or pixelCount x 4 in colour mode
    bool colour = false;
    int passes = 0;       // passes with templates, ignore masks and NG frames
    int templateSlots = 0;

    // The camera's frames, shared by reference and never written while held: the newest grabbed
    // one, the one the last pass judged (under the engine's newestFrame) and the live one on
    // screen may all be one buffer. Never null once allocated.
    FramePool framePool;
    SharedFrame grabbed;
    SharedFrame detected;
    // The camera's frame on screen; null while a picture of displayFrame is shown.
    SharedFrame shown;
    // A picture that is not the camera's (a template, a held NG frame) is written here to be shown.
    ZeroBuffer displayFrame;
    ZeroBuffer displayRgb;     // 32-bit copy for painting the zoomed view, under displayImage
    QImage displayImage;       // Format_RGB32 over displayRgb
    // The engine's frames (CammerViewData names in brackets).
    ZeroBuffer alignedFrame;   // [registeredFrame] registration output, positioning input
    ZeroBuffer positionedFrame;// [positionedFrame]
    ZeroBuffer greyFrame;      // [greyWorkBuffer] grey copy of a colour frame; colour mode only
    ZeroBuffer scratchBuffer;  // [defectOverlay] defect pixels of the last run
    ZeroBuffer ignoreMasks[8];             // [ignorePointImages] pixelCount bytes, 0 = not ignored
    std::vector<ZeroBuffer> templates[8];  // [templateImages] frameBytes bytes per slot
    ZeroBuffer sourceFrames[8][3];         // the last three NG frames of a pass, for the ROI page
    bool masksLoaded = false;              // the ignore masks were loaded once (no longer fresh)

    uchar* templateBuffer(int pass, int slot);
    // What painting shows: the camera's frame by reference, else displayFrame.
    const uchar* shownFrame() const { return shown ? shown->data() : displayFrame.data(); }
    // displayFrame to be written with a picture to show: the camera's frame leaves the screen.
    uchar* showOwnFrame()
    {
        shown.reset();
        return displayFrame.data();
    }
    // The engine's next pass judges `frame` (held until the pass after it): no copy.
    void detect(CammerViewData& data, const SharedFrame& frame);
};

// "./cammer<camera + 1><pass + 1>/<file>": per-view files count cameras and passes from 1.
QString viewFilePath(int camera, int pass, const QString& file);

// Loads the templates of every pass in use: a file counts only when it has the camera's size and
// format; a missing template 0 becomes the centre pattern. Sets data's counts and valid flags.
void loadTemplates(CammerViewData& data, ViewBuffers& buffers, int camera);
// Writes the centre pattern (255 in the middle half of each axis, else 0) into pixelCount bytes.
void writeCentrePattern(uchar* buffer, int width, int height);

// Ignore masks of every pass in use from "ignorepoint.bmp"; a missing or wrongly sized file
// leaves the pass's mask all 0 (nothing ignored).
void loadIgnoreMasks(ViewBuffers& buffers, int camera);
bool saveIgnoreMask(const ViewBuffers& buffers, int camera, int pass, QString* error = nullptr);

// Tells the station whether a view's stored picture (`path`: a template, an ignore mask) was kept:
// empty `cause` when it was. One it could not keep is told as every store that cannot be kept.
void reportStoredPicture(const QString& path, const QString& cause);

// Saves a frame of `width` x `height` as an image file whose format the suffix names: 32-bit RGB
// when `colour`, else 8-bit with the grey colour table. Rows in memory lie back to back. Whole or
// not at all (a full disk leaves the previous file as it was); false, the cause in `error`.
bool saveFrameImage(const QString& path, const uchar* frame, int width, int height, bool colour,
                    QString* error = nullptr);
// Loads an image file of exactly `width` x `height` pixels and `bytesPerPixel` bytes a pixel into
// `out` (rows back to back, whatever the file's row padding). False, `out` untouched, otherwise.
bool loadFrameImage(const QString& path, uchar* out, int width, int height, int bytesPerPixel);
