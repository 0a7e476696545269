// The annotated result image a view puts into the fail-image queue, and the clear-method stamp.
// Checked by pixel probes on the queued image.
#include "tests/view/viewfixture.h"

#include "inspection/cammersingleton.h"
#include "view/resultimages.h"

#include <QImage>
#include <QPainter>

#include <functional>

namespace {

class ResultImages : public ViewFixture {
protected:
    CammerWidget* view()
    {
        useCamera(320, 240);
        gShowW = 640;  // display coordinates are twice the image pixels
        gShowH = 480;
        CammerWidget* v = makeView(0);
        failImageQueue = new FailImageQueue;
        failImageQueue->allocateCamera(0, 320, 240, passCount);
        v->setResultQueue(failImageQueue);
        deliver(v, flat(v, 100));
        v->grabFrame();
        v->detectNewestFrame(1);  // the grey frame is judged
        return v;
    }
    // A rectangle ROI given in image pixels (stored, as always, in display coordinates).
    static void addRect(CammerWidget* v, int pass, QRect image, bool ok, int value = 0)
    {
        CammerSingleton& s = *v->roiSet;
        const int i = s.roiCount[pass]++;
        s.shapeKind[pass][i] = ShapeRect;
        s.function[pass][i] = FuncWhiteArea;
        s.rects[pass][i].init();
        s.rects[pass][i].displayRect = QRect(image.topLeft() * 2, image.size() * 2);
        s.rects[pass][i].setScale(2, 2);
        s.rects[pass][i].updateImageRect();
        v->data.roiOk[pass][i] = ok ? 1 : 0;
        v->data.measuredValue[pass][i] = value;
        v->data.alarmBoxes[pass][i][0][0] = 0;
    }
    QImage queued(int pass, int slot)
    {
        QImage img;
        failImageQueue->copyImage(0, pass, slot, img);
        return img;
    }
    static bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
    static bool isGreen(QRgb c) { return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60; }
    static int count(const QImage& img, QRect area, bool (*colour)(QRgb))
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += colour(img.pixel(x, y));
        return n;
    }
};

TEST_F(ResultImages, AnNgImageShowsItsRoisBoxesAndTheFirstNgRoi)
{
    CammerWidget* v = view();
    addRect(v, 1, QRect(200, 150, 40, 30), true);     // ROI 1 OK
    addRect(v, 1, QRect(250, 150, 40, 30), true);     // ROI 2 OK
    addRect(v, 1, QRect(20, 150, 60, 50), false, 37); // ROI 3 NG with one alarm box
    v->data.alarmBoxes[1][2][0][0] = 1;
    int* box = v->data.alarmBoxes[1][2][1];
    box[0] = 30, box[1] = 160, box[2] = 50, box[3] = 180;  // covers 30..49 x 160..179
    addRect(v, 1, QRect(100, 150, 40, 30), false);    // ROI 4 NG
    v->data.resultOk = 0;

    v->SaveFailImage(1, 0);
    const QImage img = queued(1, 0);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(failImageQueue->ngRoi(0, 1), 3);
    EXPECT_FALSE(failImageQueue->pending(0, 1, 0));  // the result logic marks it, not the view
    // The frame itself is there, grey.
    EXPECT_EQ(img.pixel(300, 230) & 0xFFFFFF, qRgb(100, 100, 100) & 0xFFFFFF);
    // "NG" in red above the baseline at (5, 80).
    EXPECT_GT(count(img, QRect(5, 55, 45, 25), isRed), 20);
    EXPECT_EQ(count(img, QRect(5, 55, 45, 25), isGreen), 0);
    // ROI outlines in image pixels: green for OK, red for NG; the alarm box in red.
    EXPECT_TRUE(isGreen(img.pixel(200, 160)));
    EXPECT_TRUE(isRed(img.pixel(20, 170)));
    EXPECT_TRUE(isRed(img.pixel(30, 170)));
    EXPECT_TRUE(isRed(img.pixel(50, 170)));   // the outline encloses the box's pixels
    EXPECT_FALSE(isRed(img.pixel(40, 170)));  // inside the box: the frame
    // Labels above each ROI: red over the NG ROI.
    EXPECT_GT(count(img, QRect(20, 124, 100, 24), isRed), 10);

    // A later NG image of the same pass keeps the recorded ROI until the writer clears it.
    v->data.roiOk[1][2] = 1;
    v->SaveFailImage(1, 0);
    EXPECT_EQ(failImageQueue->ngRoi(0, 1), 3);
}

TEST_F(ResultImages, AnOkImageGoesToTheOkSlotInGreen)
{
    CammerWidget* v = view();
    addRect(v, 0, QRect(200, 150, 40, 30), true, 5);
    v->SaveFailImage(0, 1);
    const QImage img = queued(0, 1);
    EXPECT_GT(count(img, QRect(5, 55, 45, 25), isGreen), 20);
    EXPECT_TRUE(isGreen(img.pixel(200, 160)));
    EXPECT_EQ(failImageQueue->ngRoi(0, 0), 0);
    // The NG slot was not touched.
    EXPECT_EQ(count(queued(0, 0), QRect(0, 0, 320, 240), isGreen), 0);
}

TEST_F(ResultImages, FromElevenRoisOnTheLabelsCarryOnlyNumberAndValue)
{
    CammerWidget* v = view();
    // Ten ROIs side by side, a first pass; then an eleventh. ROI 1's label shrinks from
    // "1: 0 / 0 " to "1: 0".
    int labelPixels[2] = {};
    for (int round = 0; round < 2; ++round) {
        v->roiSet->roiCount[0] = 0;
        for (int i = 0; i < 10 + round; ++i) addRect(v, 0, QRect(5 + 28 * (i % 10), 100 + 60 * (i / 10), 20, 20), true);
        v->SaveFailImage(0, 1);
        labelPixels[round] = count(queued(0, 1), QRect(5, 74, 120, 24), isGreen);
    }
    EXPECT_GT(labelPixels[0], labelPixels[1]);
    EXPECT_GT(labelPixels[1], 0);
}

TEST_F(ResultImages, ARingIsDrawnInImagePixelsThroughThePainterScale)
{
    CammerWidget* v = view();
    CammerSingleton& s = *v->roiSet;
    s.roiCount[1] = 1;
    s.shapeKind[1][0] = ShapeRing;
    RoiCircle& ring = s.rings[1][0];
    ring.init();
    ring.centerX = 320, ring.centerY = 240, ring.radius = 100;  // display: image centre (160, 120), r 50
    ring.updateBounds();
    ring.setScale(2, 2);
    ring.updateImageGeometry();
    v->data.roiOk[1][0] = 0;
    v->SaveFailImage(1, 0);
    const QImage img = queued(1, 0);
    // The outline crosses the image at (210, 120) and (160, 70), not at twice that.
    EXPECT_GT(count(img, QRect(208, 118, 5, 5), isRed), 0);
    EXPECT_GT(count(img, QRect(158, 68, 5, 5), isRed), 0);
    EXPECT_EQ(count(img, QRect(150, 110, 20, 20), isRed), 0);
}

// The stamp a result picture gets follows the camera's result state in the window's run cycle,
// reached as the cycle reaches it (camera 1 of the Mold pass, pass 1).
TEST_F(ResultImages, TheClearMethodStampFollowsTheResultState)
{
    CammerWidget* v = view();
    const auto stop = [](FakeStationPort& w) { w.cycle().enterAlarmStop(1, 1); };
    struct Row {
        const char* name;
        std::function<void(FakeStationPort&)> reach;
        ResultState next;
        bool stamped;
    } rows[] = {
        {"Don't Detect", [&](FakeStationPort& w) { stop(w); w.letGo(0, 1, ResultState::ClearedNotDetected); }, ResultState::NgImageDue, true},
        {"Add As Temp", [&](FakeStationPort& w) { stop(w); w.letGo(0, 1, ResultState::ClearedAsTemplate); }, ResultState::NgImageDue, true},
        {"cleared otherwise", [&](FakeStationPort& w) { stop(w); w.letGo(0, 1, ResultState::ClearedOther); }, ResultState::NgImageDue, true},
        {"re-detected", [&](FakeStationPort& w) { stop(w); w.recheck(1); }, ResultState::RedetectStamped, true},
        {"re-detected, its first picture stamped",
         [&](FakeStationPort& w) {
             stop(w);
             w.recheck(1);
             w.resultImageStamped(0, 1, ResultState::RedetectStamped);
         },
         ResultState::BothImagesDue, true},
        {"the alarm itself", stop, ResultState::AlarmNg, false},
        {"nothing pending", [](FakeStationPort&) {}, ResultState::Settled, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakeStationPort w;
        w.setCameras(1);
        r.reach(w);
        QImage blank(320, 240, QImage::Format_RGB32);
        blank.fill(Qt::black);
        ASSERT_TRUE(failImageQueue->putImage(0, 1, 0, blank));
        v->UpdateFailImage(1, 0);
        EXPECT_EQ(w.resultState(0, 1), r.next);
        const int red = count(queued(1, 0), QRect(55, 55, 265, 30), isRed);
        if (r.stamped) EXPECT_GT(red, 20);
        else EXPECT_EQ(red, 0);
    }
    installStationPort(&window);
}

TEST_F(ResultImages, ReDetectedStampsTheMethodThenTheOkImageStampsItsOwnLine)
{
    CammerWidget* v = view();
    window.setCameras(1);
    window.cycle().enterAlarmStop(1, 1);
    window.recheck(1);
    ASSERT_EQ(window.resultState(0, 1), ResultState::Redetect);
    QImage blank(320, 240, QImage::Format_RGB32);
    blank.fill(Qt::black);
    failImageQueue->putImage(0, 1, 0, blank);
    failImageQueue->putImage(0, 1, 1, blank);
    v->UpdateFailImage(1, 0);
    EXPECT_EQ(window.resultState(0, 1), ResultState::RedetectStamped);
    v->UpdateFailImage(1, 1);
    EXPECT_EQ(window.resultState(0, 1), ResultState::BothImagesDue);
    // Both stamped, and differently: "Alarm clear method:Re-detected" vs "OK Image Re-detect".
    const QImage ng = queued(1, 0), ok = queued(1, 1);
    EXPECT_NE(ng.copy(55, 55, 265, 30), ok.copy(55, 55, 265, 30));
}

} // namespace

namespace {

// The queue keeps its entries packed; whatever a view puts in must come out pixel for pixel.
// A painted result (grey picture, coloured marks up to the row ends, a run across a row break,
// white and black text), a colour camera's picture (stored whole), an all-colour fill, and a
// grey picture painted over a colour one in the same entry (the packed form must not keep stale runs).
TEST(FailImageQueueEntries, EveryPictureComesBackPixelForPixel)
{
    const int w = 97, h = 61;  // odd sizes: nothing rounds to a word
    auto noise = [&](bool colour, unsigned seed) {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int g = int(seed >> 24);
                img.setPixel(x, y, colour ? qRgb(g, int(seed >> 16) & 0xff, int(seed >> 8) & 0xff) : qRgb(g, g, g));
            }
        return img;
    };
    auto painted = [&](unsigned seed) {
        QImage img = noise(false, seed);
        QPainter p(&img);
        p.setPen(QPen(Qt::red, 3));
        p.drawRect(0, 0, w - 1, h - 1);
        p.setPen(Qt::green);
        p.drawLine(w - 5, 10, w + 5, 12);  // runs over the row's end into the next row
        p.setPen(Qt::white);
        p.drawText(10, 30, QStringLiteral("NG 3"));
        p.fillRect(20, 40, 7, 5, QColor(255, 255, 0));
        return img;
    };
    QImage allColour(w, h, QImage::Format_RGB32);
    allColour.fill(QColor(12, 200, 7));
    const std::vector<std::pair<const char*, std::vector<QImage>>> cases = {
        {"painted grey result", {painted(1)}},
        {"colour camera", {noise(true, 2)}},
        {"all one colour", {allColour}},
        {"grey after colour in the same entry", {noise(true, 3), painted(4)}},
        {"colour after grey in the same entry", {painted(5), noise(true, 6)}},
    };
    for (const auto& c : cases) {
        FailImageQueue queue;
        ASSERT_TRUE(queue.allocateCamera(0, w, h, 1));
        for (const QImage& in : c.second) {
            ASSERT_TRUE(queue.putImage(0, 0, 0, in)) << c.first;
            QImage out;
            ASSERT_TRUE(queue.copyImage(0, 0, 0, out)) << c.first;
            EXPECT_EQ(out, in) << c.first;
            queue.markPending(0, 0, 0, ImageLimits{1, 1});
            ImageLimits limits;
            QImage taken;
            ASSERT_TRUE(queue.take(0, 0, 0, taken, limits)) << c.first;
            EXPECT_EQ(taken, in) << c.first;
            ASSERT_TRUE(queue.putImage(0, 0, 0, in)) << c.first;  // and again after the pages went back
            ASSERT_TRUE(queue.copyImage(0, 0, 0, out)) << c.first;
            EXPECT_EQ(out, in) << c.first;
        }
    }
}

} // namespace
