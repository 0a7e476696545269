#pragma once
// Our own vision library, standing in for the maker's libTAVV.so.1 that the station machine links.
// It offers the same three classes and four global ints with the same signatures, so the maker's
// library can be linked in its place without touching the inspection engine. Built on OpenCV.
//
// Every class is default-constructible, holds its state behind a pointer (the engine keeps 800
// matchers per camera, most of them never trained, so an untrained object costs one pointer) and
// is never copied. No call throws; bad input leaves the object invalid or yields an empty result.
// All images are 8-bit; 3- and 4-channel images are taken as BGR/BGRA and turned grey first.
// Single-threaded per object: the engine uses them from the GUI thread only.
#include <opencv2/core.hpp>

#include <memory>

// ---------------------------------------------------------------------------------------------
// Image sizes shared by the station and the library.
//   gImageW, gImageH: size in pixels of the camera images. The camera layer writes them when the
//     first camera is opened (before any camera view is built); everything else only reads them
//     (the main window for its display scale, Bayer2RGBA). 0 until then.
//   gShowW, gShowH: size of the screen. The main window writes them from the desktop geometry at
//     start-up; CheckInRange and the screens read them for their layouts. 0 until then.
extern int gImageW;
extern int gImageH;
extern int gShowW;
extern int gShowH;

// ---------------------------------------------------------------------------------------------
// GrayMatch: template comparison for defect ROIs.
// Training learns, per pixel of the ROI, the grey band that the good parts (templates, several
// shots of the good mould) cover. The templates are compared after a light 3x3 smoothing and at
// the first one's brightness, so camera noise, the grain of an eroded surface and a lamp that
// drifted between the shots do not count; the band is the templates' values plus a little noise,
// widened where a template has an edge steeper than the grain (a part lying up to a pixel off
// changes the grey value there by up to the edge's step), where the templates disagree with
// each other (glints of polished steel that move and flicker with the mould's play), and around
// the highlights one shot shows as far as a glint flickers in brightness and size (where the crop
// shows a highlight too; a glint dims, it does not vanish). Match first
// follows the brightness of this cycle as a gain and an offset (from the medians of the
// differences in the darkest and the brightest third inside the mask, so lighting that drifts
// between cycles is not a defect; at most about 40 levels at mid-grey), then marks regions of
// mask pixels that lie outside the band: grown from a core whose excess exceeds the sensitivity,
// or, without a core, holding enough excess away from the templates' edges (the thin rim of a
// part of the mould's own grey); a region covers its hull. The result is binary: 255 = differs,
// 0 = agrees or not inspected.
// A crop that cannot be judged against the templates (brightness more than about 40 levels off,
// or far less detail than the templates in every direction: lamp off, over-exposed, fogged lens,
// uniform picture; a camera that shook keeps its detail across the shake) is marked as
// differing over the whole mask and reported with a code of its own.
class GrayMatch {
public:
    GrayMatch();
    ~GrayMatch();
    GrayMatch(const GrayMatch&) = delete;
    GrayMatch& operator=(const GrayMatch&) = delete;

    // True once Train succeeded with at least one template; false after Clear or Create.
    bool IsValid();
    // Forgets size, mask, templates and training.
    void Clear();
    // Prepares for crops of width x height; inspects where mask is 255 (an empty mask inspects
    // everything; a mask of another size or type inspects nothing). The last argument is unused.
    // Returns 0, or -1 for a non-positive size (the object stays empty).
    int Create(int width, int height, const cv::Mat& mask, int reserved);
    // Stores a copy of one template crop of the created size, until the next Train. Returns 0, -1
    // when not created or the crop has another size or is not 8-bit. Templates added after a
    // Train make a new set.
    int AddTemp(const cv::Mat& crop);
    // sensitivity: grey levels (1..255; the ROI's "Sensitivity", default 25) by which a pixel may
    //   lie outside the templates' band before it counts as differing; lower = stricter.
    // amplify: 0..4; the excess over the band is multiplied by (1 + amplify) before the
    //   comparison, so higher values find fainter defects.
    // The last two arguments are unused (the station passes 100 and 150).
    // Returns 0, or -1 when there is no template (the object stays invalid). Training lets the
    // templates go and keeps what it learnt from them: a Train without new templates after a
    // successful one keeps the band and takes only the new sensitivity and amplify.
    int Train(int sensitivity, int amplify, int reserved1, int reserved2);
    // Writes into out an 8-bit image of crop's size: 255 where the crop differs from the
    // templates beyond the sensitivity, 0 elsewhere. Returns the number of differing pixels, or
    // -1 (out all zero) when not trained or the crop does not have the trained size, or one of
    // the codes below (out 255 over the whole mask) when the crop cannot be judged.
    int Match(const cv::Mat& crop, cv::Mat& out);
    enum {
        MatchBrightnessOff = -2, // brightness more than 40 levels away from the templates'
        MatchNoDetail = -3,      // under 70 % of the templates' detail in every direction (fog, uniform)
    };

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---------------------------------------------------------------------------------------------
// SURF: overall similarity of a ROI to its templates, for similarity ROIs.
// Each image is described by histograms of gradient orientation over a grid of cells inside the
// mask (weighted by gradient strength), so that the score follows the part's shape and texture,
// not its brightness or contrast.
// Score scale: 0..100, higher is more similar. score = 100 x the correlation coefficient between
// the crop's descriptor and the best-matching template's descriptor, negative values reported as
// 0. The same part under the same lighting scores above 90; an unrelated texture scores far lower.
// The station compares it with the ROI's minimum score (paramB).
class SURF {
public:
    SURF();
    ~SURF();
    SURF(const SURF&) = delete;
    SURF& operator=(const SURF&) = delete;

    // True once Train succeeded with at least one template.
    bool IsValid();
    void Clear();
    // As GrayMatch::Create. Returns 0 or -1.
    int Create(int width, int height, const cv::Mat& mask);
    // Adds one template crop of the created size. The three ints are unused (the station passes
    // 1, 50 and the ROI's minimum score). Returns 0 or -1.
    int AddTemp(const cv::Mat& crop, int reserved1, int reserved2, int reserved3);
    // Arguments unused. Returns 0, or -1 without templates (stays invalid).
    int Train(int reserved1, int reserved2, int reserved3, int reserved4);
    // Returns the score (0..100) of crop against the templates; 0 when not trained or the crop
    // has another size. out becomes an all-zero 8-bit image of crop's size (the score is a
    // single number, there is nothing to mark).
    float Match(cv::Mat& crop, cv::Mat& out);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---------------------------------------------------------------------------------------------
// FindShape: locates the part in a frame by its edges, for positioning.
// The model is the set of edge points (position and gradient direction) of the model crop, on a
// pyramid of halved resolutions. Find compares directions, not grey values (the mean cosine
// between the model's and the image's gradient directions, as in shape-based matching), so it is
// insensitive to lighting and contrast changes and to clutter beside the part. It searches the
// coarsest level exhaustively over position and angle, then refines the best candidates level
// by level down to full resolution, and finally interpolates the angle below the angle step.
//
// Find contract (what the detection pass relies on):
//   The model point is the centre of the model crop, (width/2, height/2) with integer division,
//   which CreateShape is told lies at (cx, cy) in the image the model was cut from.
//   Find looks for the part in `image` (any crop of a frame) and reports
//       *x = cx - fx,  *y = cy - fy
//   where (fx, fy) is where the model point was found, in the coordinates of `image` (rounded to
//   the nearest pixel). In words: (x, y) is where the search image's top-left corner would have to
//   lie in model-image coordinates for the found part to sit exactly on the model.
//   So a caller that cut the search image at (sx, sy) of a frame gets the correction shift as
//       dx = x - sx,  dy = y - sy   (= model position - found position, in frame pixels)
//   whatever (sx, sy) is. Moving the frame content by (+dx, +dy) (MoveImage) puts the found part
//   onto the model.
//   *angle is the correction angle in degrees for cv::getRotationMatrix2D / TransformImage:
//   rotating the shifted frame by *angle about (cx, cy) turns the found part back onto the model.
//   (A part that appears turned clockwise on screen by a degrees reports +a, since OpenCV's
//   positive angle turns counter-clockwise.)
//   *score is 0..100: 100 x the mean agreement of the edge directions at the found pose.
class FindShape {
public:
    FindShape();
    ~FindShape();
    FindShape(const FindShape&) = delete;
    FindShape& operator=(const FindShape&) = delete;

    // True once CreateShape made a model (the model crop had enough edges).
    bool IsValid();
    // image: the model crop (8-bit).
    // minContrast: gradient strength (3x3 Sobel magnitude, about 4 x the grey step of an edge)
    //   an edge needs to belong to the model; 0 picks it from the model's own edges.
    // angleStart: centre of the angle search in degrees (the station passes 0).
    // angleRange: the search covers angleStart +- angleRange degrees (0..180; 0 = no turning).
    // cx, cy: where the crop's centre lies in the image the crop was cut from (see Find).
    // ignorePolarity: true also accepts edges whose light and dark sides changed places.
    // maskValue: mask pixels of this value belong to the model (the station passes 255).
    // mask: 8-bit, the crop's size; empty = the whole crop.
    // level: pyramid levels to use, 1..6 (1 = full resolution only; 0 or less = 6); more levels
    //   search faster. The model may allow fewer (its coarsest copy keeps at least 16 pixels a
    //   side and enough edge points). Find goes coarser than asked when the search area would
    //   hold over 6000 positions on the coarsest level, so that a low level and a large search
    //   area cannot stall the run tick; the angle range does not enter that choice, so a
    //   narrower range is never slower than a wider one.
    // minScore: default acceptance score of Find in percent, 1..100; 0 = 50.
    // Returns true when a model was made. Any earlier model is replaced (or dropped on failure).
    bool CreateShape(const cv::Mat& image, double minContrast, int angleStart, int angleRange, int cx,
                     int cy, bool ignorePolarity, int maskValue, cv::Mat mask, int level, int minScore);
    // Searches image for the model (see the contract above). minScore in percent, 1..100,
    // overrides the model's; 0 keeps it. Returns false, leaving the outputs untouched, when there
    // is no model, the image is empty, or no pose reaches the minimum score. Any output pointer
    // may be null.
    bool Find(cv::Mat& image, int minScore, int* x, int* y, double* score, double* angle);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
