#pragma once
// Turns decoded camera frames into the station's frame formats: one byte of grey per pixel, or
// four bytes per pixel in the order blue, green, red, 0 (what a QImage of RGB32 reads on this
// little-endian machine). Plain functions, no state: any thread, distinct buffers.
#include <QtGlobal>

namespace cv {
class Mat;
}

// Planar YUV 4:2:0 (Y plane, then V, then U, each chroma row w/2 bytes) to grey, w × h bytes.
// Does nothing for a null buffer, an empty frame, w below 2 or h below 1. `flip` turns the image
// upside down.
void yuv420ToGray(const uchar* src, uchar* dst, int w, int h, bool flip);

// The same input to four bytes per pixel (w × h × 4 bytes). 0 when a buffer is null or the frame
// is empty or narrower than 2 pixels (nothing written), else 1.
int yuv420ToRgba(const uchar* src, uchar* dst, int w, int h, bool flip);

// NV21 (a one-channel matrix of h × 3/2 rows) to four bytes per pixel (blue, green, red, 0, as
// every other path) through OpenCV; writes rows × cols × 4 bytes of the converted image.
void nv21ToRgba(const cv::Mat& src, uchar* dst);
