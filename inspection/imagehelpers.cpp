/*
 * Converts packed pixel buffers between grey, colour and hue, interpolates Bayer frames, moves and
 * turns images, and clamps screen coordinates for ROI shapes. The converters view the colour
 * buffer as bytes and walk it as one run of width * height pixels, sharing small per-pixel helpers
 * so that weights and byte order live in one place. Bayer2RGBA sends its first and last rows
 * through BorderBayer2RGBA and treats the rows between itself. It reads gImageW and gImageH, and
 * the clamps read gShowW and gShowH, so these globals must match the buffers and the view before a
 * call. The header's extern declaration gives the const weight table external linkage.
 */
#include "inspection/imagehelpers.h"
#include "platform/tavv.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Integer weights of the grey conversion, so that converting a frame needs no floating point.
const int gaRGB2Gray[768] = {
    0, 306, 612, 918, 1224, 1530, 1837, 2143, 2449, 2755, 3061, 3367,
    3674, 3980, 4286, 4592, 4898, 5204, 5511, 5817, 6123, 6429, 6735, 7042,
    7348, 7654, 7960, 8266, 8572, 8879, 9185, 9491, 9797, 10103, 10409, 10716,
    11022, 11328, 11634, 11940, 12247, 12553, 12859, 13165, 13471, 13777, 14084, 14390,
    14696, 15002, 15308, 15614, 15921, 16227, 16533, 16839, 17145, 17452, 17758, 18064,
    18370, 18676, 18982, 19289, 19595, 19901, 20207, 20513, 20819, 21126, 21432, 21738,
    22044, 22350, 22657, 22963, 23269, 23575, 23881, 24187, 24494, 24800, 25106, 25412,
    25718, 26024, 26331, 26637, 26943, 27249, 27555, 27862, 28168, 28474, 28780, 29086,
    29392, 29699, 30005, 30311, 30617, 30923, 31229, 31536, 31842, 32148, 32454, 32760,
    33067, 33373, 33679, 33985, 34291, 34597, 34904, 35210, 35516, 35822, 36128, 36434,
    36741, 37047, 37353, 37659, 37965, 38272, 38578, 38884, 39190, 39496, 39802, 40109,
    40415, 40721, 41027, 41333, 41639, 41946, 42252, 42558, 42864, 43170, 43476, 43783,
    44089, 44395, 44701, 45007, 45314, 45620, 45926, 46232, 46538, 46844, 47151, 47457,
    47763, 48069, 48375, 48681, 48988, 49294, 49600, 49906, 50212, 50519, 50825, 51131,
    51437, 51743, 52049, 52356, 52662, 52968, 53274, 53580, 53886, 54193, 54499, 54805,
    55111, 55417, 55724, 56030, 56336, 56642, 56948, 57254, 57561, 57867, 58173, 58479,
    58785, 59091, 59398, 59704, 60010, 60316, 60622, 60929, 61235, 61541, 61847, 62153,
    62459, 62766, 63072, 63378, 63684, 63990, 64296, 64603, 64909, 65215, 65521, 65827,
    66134, 66440, 66746, 67052, 67358, 67664, 67971, 68277, 68583, 68889, 69195, 69501,
    69808, 70114, 70420, 70726, 71032, 71339, 71645, 71951, 72257, 72563, 72869, 73176,
    73482, 73788, 74094, 74400, 74706, 75013, 75319, 75625, 75931, 76237, 76544, 76850,
    77156, 77462, 77768, 78074,
    0, 601, 1202, 1803, 2404, 3005, 3606, 4207, 4808, 5409, 6010, 6611,
    7213, 7814, 8415, 9016, 9617, 10218, 10819, 11420, 12021, 12622, 13223, 13825,
    14426, 15027, 15628, 16229, 16830, 17431, 18032, 18633, 19234, 19835, 20436, 21038,
    21639, 22240, 22841, 23442, 24043, 24644, 25245, 25846, 26447, 27048, 27650, 28251,
    28852, 29453, 30054, 30655, 31256, 31857, 32458, 33059, 33660, 34262, 34863, 35464,
    36065, 36666, 37267, 37868, 38469, 39070, 39671, 40272, 40873, 41475, 42076, 42677,
    43278, 43879, 44480, 45081, 45682, 46283, 46884, 47485, 48087, 48688, 49289, 49890,
    50491, 51092, 51693, 52294, 52895, 53496, 54097, 54699, 55300, 55901, 56502, 57103,
    57704, 58305, 58906, 59507, 60108, 60709, 61310, 61912, 62513, 63114, 63715, 64316,
    64917, 65518, 66119, 66720, 67321, 67922, 68524, 69125, 69726, 70327, 70928, 71529,
    72130, 72731, 73332, 73933, 74534, 75136, 75737, 76338, 76939, 77540, 78141, 78742,
    79343, 79944, 80545, 81146, 81747, 82349, 82950, 83551, 84152, 84753, 85354, 85955,
    86556, 87157, 87758, 88359, 88961, 89562, 90163, 90764, 91365, 91966, 92567, 93168,
    93769, 94370, 94971, 95572, 96174, 96775, 97376, 97977, 98578, 99179, 99780, 100381,
    100982, 101583, 102184, 102786, 103387, 103988, 104589, 105190, 105791, 106392, 106993, 107594,
    108195, 108796, 109398, 109999, 110600, 111201, 111802, 112403, 113004, 113605, 114206, 114807,
    115408, 116009, 116611, 117212, 117813, 118414, 119015, 119616, 120217, 120818, 121419, 122020,
    122621, 123223, 123824, 124425, 125026, 125627, 126228, 126829, 127430, 128031, 128632, 129233,
    129835, 130436, 131037, 131638, 132239, 132840, 133441, 134042, 134643, 135244, 135845, 136446,
    137048, 137649, 138250, 138851, 139452, 140053, 140654, 141255, 141856, 142457, 143058, 143660,
    144261, 144862, 145463, 146064, 146665, 147266, 147867, 148468, 149069, 149670, 150272, 150873,
    151474, 152075, 152676, 153277,
    0, 116, 233, 350, 466, 583, 700, 817, 933, 1050, 1167, 1284,
    1400, 1517, 1634, 1751, 1867, 1984, 2101, 2217, 2334, 2451, 2568, 2684,
    2801, 2918, 3035, 3151, 3268, 3385, 3502, 3618, 3735, 3852, 3969, 4085,
    4202, 4319, 4435, 4552, 4669, 4786, 4902, 5019, 5136, 5253, 5369, 5486,
    5603, 5720, 5836, 5953, 6070, 6187, 6303, 6420, 6537, 6653, 6770, 6887,
    7004, 7120, 7237, 7354, 7471, 7587, 7704, 7821, 7938, 8054, 8171, 8288,
    8404, 8521, 8638, 8755, 8871, 8988, 9105, 9222, 9338, 9455, 9572, 9689,
    9805, 9922, 10039, 10156, 10272, 10389, 10506, 10622, 10739, 10856, 10973, 11089,
    11206, 11323, 11440, 11556, 11673, 11790, 11907, 12023, 12140, 12257, 12374, 12490,
    12607, 12724, 12840, 12957, 13074, 13191, 13307, 13424, 13541, 13658, 13774, 13891,
    14008, 14125, 14241, 14358, 14475, 14592, 14708, 14825, 14942, 15058, 15175, 15292,
    15409, 15525, 15642, 15759, 15876, 15992, 16109, 16226, 16343, 16459, 16576, 16693,
    16809, 16926, 17043, 17160, 17276, 17393, 17510, 17627, 17743, 17860, 17977, 18094,
    18210, 18327, 18444, 18561, 18677, 18794, 18911, 19027, 19144, 19261, 19378, 19494,
    19611, 19728, 19845, 19961, 20078, 20195, 20312, 20428, 20545, 20662, 20779, 20895,
    21012, 21129, 21245, 21362, 21479, 21596, 21712, 21829, 21946, 22063, 22179, 22296,
    22413, 22530, 22646, 22763, 22880, 22996, 23113, 23230, 23347, 23463, 23580, 23697,
    23814, 23930, 24047, 24164, 24281, 24397, 24514, 24631, 24748, 24864, 24981, 25098,
    25214, 25331, 25448, 25565, 25681, 25798, 25915, 26032, 26148, 26265, 26382, 26499,
    26615, 26732, 26849, 26966, 27082, 27199, 27316, 27432, 27549, 27666, 27783, 27899,
    28016, 28133, 28250, 28366, 28483, 28600, 28717, 28833, 28950, 29067, 29184, 29300,
    29417, 29534, 29650, 29767,
};

namespace {

constexpr int kMargin = 3; // screen pixels kept free at the view's edges

// Adding half the divisor before the shift rounds halves up: 10 and 13 give 24 >> 1 = 12.
inline int mean2(int a, int b)
{
    return (a + b + 1) >> 1;
}
// Adding 1 before dividing by 3 rounds to the nearest: 10, 10, 12 give 33 / 3 = 11, while 10, 10,
// 11 give 32 / 3 = 10.
inline int mean3(int a, int b, int c)
{
    return (a + b + c + 1) / 3;
}
// Adding 2 before the shift rounds to the nearest with halves up: 10, 10, 11, 11 give 44 >> 2 =
// 11.
inline int mean4(int a, int b, int c, int d)
{
    return (a + b + c + d + 2) >> 2;
}

// Mean of the values that exist, with the rounding of its count.
int meanOf(const int* v, int n)
{
    switch (n) {
    case 1:
        return v[0];
    case 2:
        return mean2(v[0], v[1]);
    case 3:
        return mean3(v[0], v[1], v[2]);
    case 4:
        return mean4(v[0], v[1], v[2], v[3]);
    // No neighbour exists, as for a green site in a border row one pixel wide; the missing colour
    // then becomes 0.
    default:
        return 0;
    }
}

// Adds one weight per channel, each scaled by 1024, and divides the scale out again. The table
// entries are rounded down, so the sum stays just under the exact value: white gives 78074 +
// 153277 + 29767 = 261118, and 261118 / 1024 = 254. The result therefore always fits a byte.
inline int grayOf(const uchar* p)
{
    return (gaRGB2Gray[p[0]] + gaRGB2Gray[256 + p[1]] + gaRGB2Gray[512 + p[2]]) / 1024;
}

// The parameters are named by byte position because the callers choose which channel goes first.
// Byte 3 is written every time, so no stale value stays in the output.
inline void putPixel(uchar* out, int b0, int g, int b2)
{
    out[0] = uchar(b0);
    out[1] = uchar(g);
    out[2] = uchar(b2);
    out[3] = 0;
}

// Valid results run from 3 to limit - 3. With a limit of 640, 637 stays as it is, while 638 and
// above become 637.
int clampWith(int value, int limit)
{
    if (value < kMargin)
        return kMargin;
    if (value >= limit - 2)
        return limit - 3;
    return value;
}

} // namespace

void RGB2Gray(uchar* gray, int* colour, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const uchar* in = reinterpret_cast<const uchar*>(colour);
    // The product is formed in long, not int, so that a large image does not overflow int where
    // long is wider.
    const long n = long(width) * height;
    for (long i = 0; i < n; ++i)
        gray[i] = uchar(grayOf(in + 4 * i));
}

// Both names read the same four-byte layout and ignore byte 3, so a change to RGB2Gray changes
// this one too.
void RGBA2Gray(uchar* gray, int* colour, int width, int height)
{
    RGB2Gray(gray, colour, width, height);
}

// Copies the grey value into the three colour bytes. Going back through RGB2Gray is not exact,
// because the weights round down: 255 returns as 254.
void Gray2RGB(uchar* gray, int* colour, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    uchar* out = reinterpret_cast<uchar*>(colour);
    const long n = long(width) * height;
    for (long i = 0; i < n; ++i)
        putPixel(out + 4 * i, gray[i], gray[i], gray[i]);
}

void Gray2RGBA(uchar* gray, int* colour, int width, int height)
{
    Gray2RGB(gray, colour, width, height);
}

// Finds the position on a colour circle of six sectors, counted from red at 0 through green at 2
// to blue at 4, then scales it to a byte. Pure green gives 2 * 42.5 = 85 and pure blue 4 * 42.5 =
// 170.
int RGB2HueByte(uchar red, uchar green, uchar blue)
{
    const int mx = std::max({red, green, blue});
    const int mn = std::min({red, green, blue});
    // Without a spread between the channels there is no hue, and the division by d below would
    // divide by zero.
    if (mx == 0 || mx == mn)
        return 0;
    const float d = float(mx - mn);
    // Red is tested first, so it wins ties: yellow (255, 255, 0) gives sector 1 and byte 42. When
    // blue exceeds green the red case would be negative, and adding 6 wraps it to the end of the
    // circle.
    float h;
    if (red == mx)
        h = float(int(green) - int(blue)) / d + (green < blue ? 6.f : 0.f);
    else if (green == mx)
        h = float(int(blue) - int(red)) / d + 2.f;
    else
        h = float(int(red) - int(green)) / d + 4.f;
    // 42.5 is 255 / 6. The sector stays below 6, so the largest result is 254: (255, 0, 1) gives
    // about 5.996 * 42.5 = 254.8, cut to 254.
    return int(h * 42.5f);
}

void RGBA2Hue(uchar* hue, int* colour, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const uchar* in = reinterpret_cast<const uchar*>(colour);
    const long n = long(width) * height;
    for (long i = 0; i < n; ++i)
        hue[i] = uchar(RGB2HueByte(in[4 * i], in[4 * i + 1], in[4 * i + 2]));
}

// Bytes 0 and 2 swap places on the way, so a blue-first source ends up red-first as the other
// converters here expect.
void RGB2RGBA(uchar* colour, uchar* rgb, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const long n = long(width) * height;
    for (long i = 0; i < n; ++i)
        putPixel(colour + 4 * i, rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]);
}

// No weighting takes place: the result is the grey value only if the three bytes of a pixel are
// equal, otherwise it is just the first channel.
void Gray24To8(uchar* gray, uchar* rgb, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const long n = long(width) * height;
    for (long i = 0; i < n; ++i)
        gray[i] = rgb[3 * i];
}

// Byte 3 is dropped here and written as 0 by GenRGBA, so splitting and joining again keeps the
// three colour channels but not a non-zero fourth byte.
void ExtractRGBA(uchar* plane0, uchar* plane1, uchar* plane2, uchar* colour, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const long n = long(width) * height;
    for (long i = 0; i < n; ++i) {
        plane0[i] = colour[4 * i];
        plane1[i] = colour[4 * i + 1];
        plane2[i] = colour[4 * i + 2];
    }
}

void GenRGBA(uchar* plane0, uchar* plane1, uchar* plane2, uchar* colour, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const long n = long(width) * height;
    for (long i = 0; i < n; ++i)
        putPixel(colour + 4 * i, plane0[i], plane1[i], plane2[i]);
}

// Each pixel keeps its own sample and gets the two missing colours from averages of adjacent
// samples. rowColour is the non-green colour found on this row, and other is the one found on the
// neighbour row; byte0Row says which of them belongs in byte 0.
void BorderBayer2RGBA(const uchar* row, const uchar* neighbour, uchar* colour, int width, int startsGreen,
                      int byte0Row)
{
    for (int x = 0; x < width; ++x) {
        // Green sites alternate along the row: on even columns when startsGreen is set, otherwise
        // on odd ones.
        const bool green = ((x % 2) == 0) == (startsGreen != 0);
        const bool hasLeft = x > 0, hasRight = x + 1 < width;
        int own = row[x], rowColour, other, g;
        int v[3];
        int n = 0;
        if (green) {
            g = own;
            if (hasLeft)
                v[n++] = row[x - 1];
            if (hasRight)
                v[n++] = row[x + 1];
            rowColour = meanOf(v, n);
            // The neighbour row holds its non-green colour in exactly the columns where this row
            // is green, so one sample is taken unaveraged.
            other = neighbour[x];
        } else {
            rowColour = own;
            if (hasLeft)
                v[n++] = row[x - 1];
            if (hasRight)
                v[n++] = row[x + 1];
            // Green lies left, right and in the neighbour row, at most three samples, which is
            // what v has room for. With 10, 20 and 31 the result is 62 / 3 = 20.
            v[n++] = neighbour[x];
            g = meanOf(v, n);
            n = 0;
            if (hasLeft)
                v[n++] = neighbour[x - 1];
            if (hasRight)
                v[n++] = neighbour[x + 1];
            // The other colour sits only on the diagonals of a red or blue site, so a corner pixel
            // has a single sample and takes it as it is.
            other = meanOf(v, n);
        }
        if (byte0Row)
            putPixel(colour + 4 * x, rowColour, g, other);
        else
            putPixel(colour + 4 * x, other, g, rowColour);
    }
}

// Interpolates every pixel from its direct neighbours, using only samples that exist, so the edge
// columns need no padding. Input and output must be separate buffers, since neighbouring raw
// samples are read again after a pixel has been written.
void Bayer2RGBA(const uchar* bayer, uchar* colour)
{
    const int w = gImageW, h = gImageH;
    if (w < 2 || h < 2)
        return;
    const long stride = w;
    // Row 0 starts with green and carries red, hence both flags are 1; the row below serves as its
    // neighbour.
    BorderBayer2RGBA(bayer, bayer + stride, colour, w, 1, 1);
    // Two rows leave no interior: the second row is an odd one, starting with blue, and has only
    // the row above to draw on.
    if (h == 2) {
        BorderBayer2RGBA(bayer + stride, bayer, colour + 4 * stride, w, 0, 0);
        return;
    }
    for (int y = 1; y < h - 1; ++y) {
        const uchar* up = bayer + (y - 1) * stride;
        const uchar* mid = bayer + y * stride;
        const uchar* down = bayer + (y + 1) * stride;
        uchar* out = colour + 4 * y * stride;
        const bool byte0Row = (y % 2) == 0; // even rows carry the byte-0 colour
        for (int x = 0; x < w; ++x) {
            // Green sites are those where column and row have the same parity. At y = 1, x = 0 the
            // site is blue: green comes from above, below and the right, and red from the two
            // right-hand diagonals.
            const bool green = (x % 2) == (y % 2);
            const bool hasLeft = x > 0, hasRight = x + 1 < w;
            int v[4];
            int n = 0;
            int rowColour, other, g;
            if (green) {
                g = mid[x];
                if (hasLeft)
                    v[n++] = mid[x - 1];
                if (hasRight)
                    v[n++] = mid[x + 1];
                rowColour = meanOf(v, n);
                // Above and below a green site lies the colour this row lacks. Both rows exist,
                // because the loop leaves out the first and last row.
                other = mean2(up[x], down[x]);
            } else {
                rowColour = mid[x];
                v[n++] = up[x];
                v[n++] = down[x];
                if (hasLeft)
                    v[n++] = mid[x - 1];
                if (hasRight)
                    v[n++] = mid[x + 1];
                g = meanOf(v, n);
                n = 0;
                if (hasLeft) {
                    v[n++] = up[x - 1];
                    v[n++] = down[x - 1];
                }
                if (hasRight) {
                    v[n++] = up[x + 1];
                    v[n++] = down[x + 1];
                }
                other = meanOf(v, n);
            }
            if (byte0Row)
                putPixel(out + 4 * x, rowColour, g, other);
            else
                putPixel(out + 4 * x, other, g, rowColour);
        }
    }
    const int last = h - 1;
    // An even row both starts with green and carries red, so one flag serves for both arguments.
    // With 480 rows the last is 479, which is odd and gives 0.
    const int s = (last % 2 == 0) ? 1 : 0;
    BorderBayer2RGBA(bayer + last * stride, bayer + (last - 1) * stride, colour + 4 * last * stride, w, s, s);
}

// Copies row by row and writes zeros wherever no input pixel lands. The output must already be
// allocated: an empty image or one that is not 8-bit single-channel makes the call return with out
// unchanged.
void MoveImage(cv::Mat in, cv::Mat& out, int dx, int dy)
{
    if (in.empty() || out.empty() || in.type() != CV_8UC1 || out.type() != CV_8UC1)
        return;
    // Moving an image onto itself would read pixels already moved.
    if (in.data == out.data)
        in = in.clone();
    for (int y = 0; y < out.rows; ++y) {
        uchar* o = out.ptr<uchar>(y);
        const int sy = y - dy;
        if (sy < 0 || sy >= in.rows) {
            std::memset(o, 0, size_t(out.cols));
            continue;
        }
        const uchar* s = in.ptr<uchar>(sy);
        // Output columns x take input x - dx: the span where that exists is copied, the rest is 0.
        const int from = std::clamp(dx, 0, out.cols);
        // The lower bound `from` keeps the span from turning negative. With 10 columns, dx = 3
        // fills columns 3 to 9 from input 0 to 6, dx = -3 fills 0 to 6 from input 3 to 9, and dx =
        // 12 leaves the whole row zero.
        const int to = std::clamp(in.cols + dx, from, out.cols);
        std::memset(o, 0, size_t(from));
        if (to > from)
            std::memcpy(o + from, s + (from - dx), size_t(to - from));
        std::memset(o + to, 0, size_t(out.cols - to));
    }
}

// The centre is in shifted coordinates: the input pixel at centre - shift lands on centre whatever
// the angle. Unlike MoveImage, this does not need out to be allocated beforehand.
void TransformImage(cv::Mat in, cv::Mat& out, cv::Point shift, cv::Point centre, double angle)
{
    if (in.empty())
        return;
    // Shifting and then turning about the centre is one affine map: M * (p + shift). A single
    // warp of the frame gives what shifting on a zero-bordered canvas and turning that canvas
    // gave, at a third of the cost (the canvas was twice the frame's area).
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(centre.x), float(centre.y)), angle, 1.0);
    // Folds the shift into the translation column by adding the matrix's linear part times the
    // shift. At angle 0 a shift of (5, 0) simply yields the translation (5, 0).
    for (int r = 0; r < 2; ++r)
        m.at<double>(r, 2) += m.at<double>(r, 0) * shift.x + m.at<double>(r, 1) * shift.y;
    // Warping onto the input itself would read pixels already written.
    if (in.data == out.data)
        in = in.clone();
    // The matrix maps input to output, and warpAffine inverts it itself. The output takes the
    // input's size, and linear interpolation can produce grey levels that the input did not
    // contain, also along the edges of a two-valued mask.
    cv::warpAffine(in, out, m, in.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
}

void Threshold(const cv::Mat&, const cv::Mat&, cv::Mat, int, int)
{
}

// The touch area is a square, not a circle, since each axis is tested by itself. The comparison is
// strict: a distance of 0 is raised to 3 and accepts offsets up to 2 pixels.
bool PointAround(QPoint a, QPoint b, int distance)
{
    const int t = std::clamp(distance, 3, 50);
    return std::abs(a.x() - b.x()) < t && std::abs(a.y() - b.y()) < t;
}

bool LineAround(int a, int b, int distance)
{
    return std::abs(a - b) < std::clamp(distance, 3, 50);
}

// Tests closeness to a line segment: a against the line's position b, and c against its extent,
// both ends included. The tolerance does not lengthen the segment, and low must not exceed high or
// nothing matches.
bool LineAround(int a, int b, int c, int low, int high, int distance)
{
    return LineAround(a, b, distance) && low <= c && c <= high;
}

void CheckInRange(int* value, bool horizontal)
{
    *value = clampWith(*value, horizontal ? gShowW : gShowH);
}

// The corners are put in order first because both modes rely on it: a swapped pair would give a
// negative extent and test the wrong side against each edge.
void CheckInRange(QRect* rect, bool keepSize)
{
    int left = std::min(rect->left(), rect->right());
    int right = std::max(rect->left(), rect->right());
    int top = std::min(rect->top(), rect->bottom());
    int bottom = std::max(rect->top(), rect->bottom());
    if (!keepSize) {
        // Sides are clamped one by one, so the rectangle may shrink. In a view 640 wide, left 600
        // and right 700 become 600 and 637, and a rectangle wholly beyond the edge collapses to a
        // line.
        CheckInRange(&left, true);
        CheckInRange(&right, true);
        CheckInRange(&top, false);
        CheckInRange(&bottom, false);
    } else {
        // These are distances between corner coordinates, one less than QRect's width and height.
        // They match setCoords below, so the size survives the move unchanged.
        const int w = right - left, h = bottom - top;
        if (left < kMargin) {
            left = kMargin;
            right = left + w;
        }
        if (top < kMargin) {
            top = kMargin;
            bottom = top + h;
        }
        // The opposite side follows by the stored extent: in a view 640 wide, left 600 and right
        // 700 become 537 and 637.
        if (right >= gShowW - 2) {
            right = gShowW - 3;
            left = right - w;
        }
        if (bottom >= gShowH - 2) {
            bottom = gShowH - 3;
            top = bottom - h;
        }
    }
    rect->setCoords(left, top, right, bottom);
}

// The two unnamed arguments are the image size; the limits are those of the view, so values must
// be in screen coordinates, not image pixels.
void clampToView(int* value, bool horizontal, int, int)
{
    CheckInRange(value, horizontal);
}

void fitRectToView(QRect* rect, int, int, bool keepSize)
{
    CheckInRange(rect, keepSize);
}

// Prints the table as it is held in memory and computes no weights, so changing them means
// changing the table itself. If the file cannot be opened the call returns without a message.
void GenRGB2Gray()
{
    FILE* f = std::fopen("rgb2gray_table.cpp", "w");
    if (!f)
        return;
    std::fprintf(f, "const int gaRGB2Gray[768] = {");
    // A new line starts at every twelfth entry, matching the layout of the table above. The comma
    // after the last entry is allowed in an initialiser.
    for (int i = 0; i < 768; ++i)
        std::fprintf(f, "%s%d,", (i % 12 == 0) ? "\n    " : " ", gaRGB2Gray[i]);
    std::fprintf(f, "\n};\n");
    std::fclose(f);
}
