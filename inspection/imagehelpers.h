#pragma once
// Pixel-format conversion, Bayer demosaicing, image shifting and rotation, and the small geometric
// tests of the ROI shapes. The station exports these names as dynamic symbols so that libraries it
// loads (camera plug-ins) can call them too; keep the names and signatures as they are.
//
// Buffers are tightly packed rows, owned by the caller and large enough. No argument is checked.
// Layouts:
//   grey: one byte per pixel;
//   colour (int*): four bytes per pixel, byte 0 red, 1 green, 2 blue, 3 written as 0;
//   three-byte pixels: see RGB2RGBA and Gray24To8.
// No state: any thread, distinct buffers.
#include <opencv2/core.hpp>

#include <QPoint>
#include <QRect>


// 768 ints: red, green, blue weights of 256 entries each; entry i = int(i * w * 1024) in single
// precision with w = 0.299, 0.587, 0.114.
extern const int gaRGB2Gray[768];

void RGB2Gray(uchar* gray, int* colour, int width, int height);
void RGBA2Gray(uchar* gray, int* colour, int width, int height);
void Gray2RGB(uchar* gray, int* colour, int width, int height);
void Gray2RGBA(uchar* gray, int* colour, int width, int height);
// Hue 0..254 of one pixel (0 for grey and black).
int RGB2HueByte(uchar red, uchar green, uchar blue);
void RGBA2Hue(uchar* hue, int* colour, int width, int height);
// Three-byte pixels (b0, b1, b2) to colour (b2, b1, b0, 0).
void RGB2RGBA(uchar* colour, uchar* rgb, int width, int height);
// Grey from the first byte of each three-byte pixel.
void Gray24To8(uchar* gray, uchar* rgb, int width, int height);
void ExtractRGBA(uchar* plane0, uchar* plane1, uchar* plane2, uchar* colour, int width, int height);
void GenRGBA(uchar* plane0, uchar* plane1, uchar* plane2, uchar* colour, int width, int height);
// Demosaics a gImageW x gImageH Bayer image (even rows G,R,G,R..., odd rows B,G,B,G...; R goes
// to byte 0, B to byte 2) into colour pixels. Needs at least 2 x 2 pixels, else writes nothing.
void Bayer2RGBA(const uchar* bayer, uchar* colour);
// One top or bottom row of the demosaic, from the row and its only neighbour row.
void BorderBayer2RGBA(const uchar* row, const uchar* neighbour, uchar* colour, int width, int startsGreen,
                      int byte0Row);
// out(y, x) = in(y - dy, x - dx), 0 where that lies outside. 8-bit; out already has in's size.
void MoveImage(cv::Mat in, cv::Mat& out, int dx, int dy);
// Shifts by `shift`, then turns by `angle` degrees (OpenCV sense: positive = counter-clockwise)
// about `centre`, on a zero-bordered canvas so that corners turned out of the image are not lost.
void TransformImage(cv::Mat in, cv::Mat& out, cv::Point shift, cv::Point centre, double angle);
// Kept for the libraries that call it: does nothing.
void Threshold(const cv::Mat& in, const cv::Mat& mask, cv::Mat out, int low, int high);
// Touch tests with a tolerance of `distance` limited to 3..50 screen pixels.
bool PointAround(QPoint a, QPoint b, int distance);
bool LineAround(int a, int b, int distance);
bool LineAround(int a, int b, int c, int low, int high, int distance);
// Keeps a screen coordinate inside the view (gShowW / gShowH): below 3 -> 3, at or above
// L - 2 -> L - 3.
void CheckInRange(int* value, bool horizontal);
// Orders the corners, then keeps the rectangle inside the view: each side clamped (keepSize
// false), or the whole rectangle moved (keepSize true).
void CheckInRange(QRect* rect, bool keepSize);
// Writes gaRGB2Gray as C++ source to "rgb2gray_table.cpp" in the working directory.
void GenRGB2Gray();

// The same rules as the two CheckInRange forms, for the ROI loader and editor; the image size
// arguments are not used. Not part of the exported set.
__attribute__((visibility("hidden"))) void clampToView(int* value, bool horizontal, int imageWidth,
                                                       int imageHeight);
__attribute__((visibility("hidden"))) void fitRectToView(QRect* rect, int imageWidth, int imageHeight,
                                                         bool keepSize);
