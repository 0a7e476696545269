#pragma once
// The camera picture as a view paints it. Eight views of full-HD frames cannot each convert and
// scale their whole frame on every paint of a run tick, so the picture is made at the size it is
// drawn, once per new frame, and a paint only copies it. The NG blink and the spot preview are
// small patches over the ROIs' boxes drawn on top: the picture underneath never changes, so the
// next phase of the blink needs no new conversion.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QVector>

class QPainter;

// The frame a view shows: 1 byte a pixel in grey mode, 4 (B, G, R, x) in colour mode.
struct PictureSource {
    const unsigned char* frame = nullptr;
    int width = 0;
    int height = 0;
    bool colour = false;
    bool valid() const { return frame && width > 0 && height > 0; }
};

// What a view keeps between paints. invalidate() whenever the frame changes.
struct ViewPicture {
    QImage screen;           // RGB32, the frame sampled at the size it is drawn
    QVector<int> mapX, mapY; // screen pixel -> image pixel (column, row)
    bool screenValid = false;
    bool fullValid = false;  // the view's full-size RGB copy holds the frame
    void invalidate() { screenValid = fullValid = false; }
};

// The frame into `full` (RGB32, the frame's size), every pixel.
void convertPicture(const PictureSource& src, QImage& full);

// The frame sampled at `size` (nearest pixel, aspect ratio ignored, the same pixels Qt's fast
// scaling would show), remade only when invalid or of another size.
const QImage& screenPicture(ViewPicture& picture, const PictureSource& src, QSize size);

// A tint: pixels of `box` (image pixels) whose `mask` byte (one a pixel over the whole image) is
// non-zero show `colour`.
struct PictureTint {
    QRect box;
    const unsigned char* mask = nullptr;
    unsigned int colour = 0;  // QRgb
};

// Draws the tints over `base`, already drawn at (0, 0) in the painter's coordinates. `mapX` and
// `mapY` give the image pixel under each base pixel (identity when base is the full-size copy). One
// patch per tint box, holding every tint that reaches into it, so overlapping ROIs keep all their
// colours. Only the pixels of the boxes are touched.
void drawPictureTints(QPainter& painter, const QImage& base, const QVector<int>& mapX, const QVector<int>& mapY,
                      int imageWidth, const QVector<PictureTint>& tints);

// Identity maps for the full-size copy.
void identityMaps(int width, int height, QVector<int>& mapX, QVector<int>& mapY);
