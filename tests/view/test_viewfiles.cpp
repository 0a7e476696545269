// The files of a camera view: templates as the constructor loads them, ignore masks as BMP both
// ways, and the retrain image. Odd widths throughout: the image library pads BMP rows to 4 bytes.
#include "tests/view/viewfixture.h"

#include "view/viewbuffers.h"

#include <QImage>

#include <cstring>

namespace {

// Compares what a camera view loads from and saves to disk with pictures built here, byte by byte.
// Every test sets the picture size with useCamera before makeView, and files meant to be loaded
// must be on disk by then, because the view reads them while it is constructed. The helpers turn
// images and the view's raw buffers into byte arrays without row padding, so the two sides can be
// compared directly. Folder names carry camera index plus one, then pass plus one: view 2, pass 1
// uses "cammer32".
class ViewFiles : public ViewFixture {};

// A grey image whose every pixel differs from its row neighbours, so a row shift shows.
QImage greyPattern(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_Indexed8);
    img.setColorTable(greyColourTable());
    // Worked example: seed 2 at x = 62, y = 1 gives 434 + 13 + 2 = 449, stored as 193. Different
    // seeds give different pictures, so a file loaded into the wrong slot fails the comparison
    // too.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.scanLine(y)[x] = uchar((x * 7 + y * 13 + seed) & 255);
    return img;
}

// Copies only width times bytesPerPixel from each scan line, because QImage may pad its rows while
// the view's buffers hold them back to back. bytesPerPixel must match the image's format: 1 for
// indexed grey, 4 for RGB32.
QByteArray packed(const QImage& img, int bytesPerPixel)
{
    QByteArray out;
    for (int y = 0; y < img.height(); ++y)
        out.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * bytesPerPixel);
    return out;
}

QByteArray bytes(const uchar* p, int n) { return QByteArray(reinterpret_cast<const char*>(p), n); }

// The expected bytes come from writeCentrePattern itself, so comparisons with this check where the
// pattern lands, not how it looks.
QByteArray centrePattern(int w, int h)
{
    QByteArray out(w * h, 0);
    writeCentrePattern(reinterpret_cast<uchar*>(out.data()), w, h);
    return out;
}

TEST_F(ViewFiles, TemplatesCountOnlyWhenSizeAndFormatMatch)
{
    const int w = 63, h = 47;  // rows of 63 bytes are padded to 64 in the image library
    useCamera(w, h);
    // Camera 1, pass 0 ("cammer11"): slot 0 wrong size, 1 valid, 2 wrong depth, 3 damaged (cut
    // short), 4 valid. Pass 1 ("cammer12"): slot 0 valid, 1 missing.
    QDir().mkpath("cammer11");
    QDir().mkpath("cammer12");
    ASSERT_TRUE(greyPattern(w + 1, h, 1).save("cammer11/template0.bmp"));
    ASSERT_TRUE(greyPattern(w, h, 2).save("cammer11/template1.bmp"));
    // Right width and height but 32 bits per pixel, so only the depth can cause the rejection.
    ASSERT_TRUE(greyPattern(w, h, 3).convertToFormat(QImage::Format_RGB32).save("cammer11/template2.bmp"));
    ASSERT_TRUE(greyPattern(w, h, 4).save("cammer11/template3.bmp"));
    QFile damaged("cammer11/template3.bmp");
    // Halving the file leaves its header intact, so the size and format still read as correct
    // while pixel rows are missing.
    ASSERT_TRUE(damaged.resize(damaged.size() / 2));
    ASSERT_TRUE(greyPattern(w, h, 5).save("cammer11/template4.bmp"));
    ASSERT_TRUE(greyPattern(w, h, 6).save("cammer12/template0.bmp"));
    CammerWidget* v = makeView(0);
    const CammerViewData& d = v->data;

    struct Row {
        int pass, slot, valid;
        QByteArray content;
    } rows[] = {
        {0, 0, 1, centrePattern(w, h)},  // the stand-in reference
        {0, 1, 1, packed(greyPattern(w, h, 2), 1)},
        {0, 2, 0, QByteArray(w * h, 0)},
        {0, 3, 0, QByteArray(w * h, 0)},
        {0, 4, 1, packed(greyPattern(w, h, 5), 1)},
        {1, 0, 1, packed(greyPattern(w, h, 6), 1)},
        {1, 1, 0, QByteArray(w * h, 0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "pass " << r.pass << " slot " << r.slot);
        EXPECT_EQ(d.templateEnabled[r.pass][r.slot], r.valid);
        EXPECT_EQ(bytes(d.templateImages[r.pass][size_t(r.slot)].data, w * h), r.content);
    }
    EXPECT_EQ(d.passTemplateCount[0], 3);
    EXPECT_EQ(d.passTemplateCount[1], 1);
}

TEST_F(ViewFiles, InColourTheStandInReferenceFillsOnlyTheFirstPixelCountBytes)
{
    colourMode = 1;
    useCamera(33, 21);
    QDir().mkpath("cammer11");
    QDir().mkpath("cammer12");
    QImage colour(33, 21, QImage::Format_RGB32);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) colour.setPixel(x, y, qRgb(x * 5, y * 9, 77));
    ASSERT_TRUE(colour.save("cammer12/template0.bmp"));
    ASSERT_TRUE(greyPattern(33, 21, 1).save("cammer11/template1.bmp"));  // 8-bit in colour mode: wrong depth
    CammerWidget* v = makeView(0);
    // 33 x 21 is 693 pixels in a 2772-byte colour buffer: the pattern takes the first 693 bytes
    // and the other 2079 stay zero.
    const int pixels = 33 * 21;
    const QByteArray t0 = bytes(v->data.templateImages[0][0].data, pixels * 4);
    EXPECT_EQ(t0.left(pixels), centrePattern(33, 21));
    EXPECT_EQ(t0.mid(pixels), QByteArray(pixels * 3, 0));
    EXPECT_EQ(v->data.templateEnabled[0][1], 0);
    EXPECT_EQ(bytes(v->data.templateImages[1][0].data, pixels * 4), packed(colour, 4));
}

TEST_F(ViewFiles, IgnoreMasksRoundTripAsGreyBmpForOddWidths)
{
    // These widths cover each remainder modulo 4, giving 3, 2, 1 and 0 padding bytes per row.
    for (int w : {61, 62, 63, 64}) {
        SCOPED_TRACE(w);
        views.clear();
        useCamera(w, 23);
        CammerWidget* v = makeView(2);
        const QByteArray want = packed(greyPattern(w, 23, w), 1);
        // Filled directly in memory, so the saved file can only have come from this view's buffer.
        std::memcpy(v->buffers.ignoreMasks[1].data(), want.constData(), size_t(want.size()));
        v->saveIgnoreMask(1);
        v->saveIgnoreMask(5);  // a pass not in use: nothing
        EXPECT_FALSE(QFile::exists("cammer36/ignorepoint.bmp"));

        QImage file("cammer32/ignorepoint.bmp");
        ASSERT_FALSE(file.isNull());
        EXPECT_EQ(file.format(), QImage::Format_Indexed8);
        EXPECT_EQ(file.color(200), qRgb(200, 200, 200));
        EXPECT_EQ(packed(file, 1), want);

        // A second view has to get the mask from the file; pass 0, which has none, must stay zero.
        CammerWidget* again = makeView(2, "SN-2");
        EXPECT_EQ(bytes(again->buffers.ignoreMasks[1].data(), w * 23), want);
        EXPECT_EQ(bytes(again->buffers.ignoreMasks[0].data(), w * 23), QByteArray(w * 23, 0));
        // Otherwise the next width would start with a mask file of this width.
        QFile::remove("cammer32/ignorepoint.bmp");
    }
}

TEST_F(ViewFiles, AWronglySizedIgnoreMaskIgnoresNothing)
{
    useCamera(40, 30);
    QDir().mkpath("cammer11");
    QImage big(41, 30, QImage::Format_Indexed8);
    big.setColorTable(greyColourTable());
    // Every pixel is 255, so even a partly copied mask would show up as a nonzero byte.
    big.fill(255);
    ASSERT_TRUE(big.save("cammer11/ignorepoint.bmp"));
    CammerWidget* v = makeView(0);
    EXPECT_EQ(bytes(v->buffers.ignoreMasks[0].data(), 1200), QByteArray(1200, 0));
}

TEST_F(ViewFiles, TheRetrainImageBecomesTemplateZeroInMemoryAndOnDisk)
{
    useCamera(45, 31);
    CammerWidget* v = makeView(0);
    const QByteArray frame = packed(greyPattern(45, 31, 9), 1);
    deliver(v, frame);
    // The delivered frame has to be grabbed before SaveReTrainImage, whose argument is the pass: 1
    // fills templateImages[1][0] and writes to "cammer12".
    ASSERT_TRUE(v->grabFrame());
    v->SaveReTrainImage(1);
    EXPECT_EQ(bytes(v->data.templateImages[1][0].data, frame.size()), frame);
    EXPECT_EQ(bytes(v->buffers.detected->data(), frame.size()), frame);
    EXPECT_EQ(bytes(v->buffers.shownFrame(), frame.size()), frame);
    QImage file("cammer12/template0.bmp");
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(file.format(), QImage::Format_Indexed8);
    EXPECT_EQ(packed(file, 1), frame);
    // And the next start loads it as a real template.
    CammerWidget* again = makeView(0, "SN-1");
    EXPECT_EQ(bytes(again->data.templateImages[1][0].data, frame.size()), frame);
}

} // namespace
