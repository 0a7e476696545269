// ROI drawing and editing by touch on a real X server: presses, moves and releases go through
// the window system to a shown camera view while the ROI page edits on a template, and the
// editor's set is checked after each gesture. Also grabs the view with the ROI panel open at
// 1024x768 and 1920x1080 in Chinese and English into <build>/screenshots/roipanel for a person
// to look at.
#include "tests/view/roieditfixture.h"
#include "view/roiedit.h"

#include "app/stationfont.h"
#include "app/uipixmaps.h"
#include "view/roipanel.h"
#include "widgets/slider.h"
#include "widgets/valuewidgets.h"
#include "tests/support/windowwait.h"

#include <QDir>
#include <QPainter>
#include <QTest>
#include <QWindow>

#include <random>

namespace {

class RoiTouch : public RoiEditFixture {
protected:
    void SetUp() override
    {
        RoiEditFixture::SetUp();
        show(view, 1024, 768);
        roiEditHooks().endPolygon = [this] { view->SavePolygon(); };
    }

    static void show(CammerWidget* v, int w, int h)
    {
        v->setGeometry(0, 0, w, h);
        v->show();
        ASSERT_TRUE(windowExposed(v));
    }

    QWindow* window() const { return view->windowHandle(); }
    void press(QPoint at) { QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, at); }
    void moveTo(QPoint at) { QTest::mouseMove(window(), at); }
    void release(QPoint at) { QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at); }
    // Press, move through the points, release at the last one.
    void drag(std::initializer_list<QPoint> path)
    {
        const QPoint* p = path.begin();
        press(*p);
        for (const QPoint& q : path) moveTo(q);
        release(*(path.end() - 1));
    }
    // What the ROI page does when a drawing tool is chosen.
    void arm(int mode)
    {
        view->clearSelection();
        view->refreshEditPanel();
        roiEditState().drawMode = mode;
    }
};

TEST_F(RoiTouch, DrawMoveAndResizeARectangle)
{
    arm(1);
    drag({{100, 100}, {150, 150}, {300, 250}});
    ASSERT_EQ(set->roiCount[0], 1);
    EXPECT_EQ(set->shapeKind[0][0], ShapeRect);
    EXPECT_EQ(set->rects[0][0].displayRect, QRect(QPoint(100, 100), QPoint(300, 250)));
    EXPECT_EQ(set->rects[0][0].imageRect, QRect(QPoint(50, 50), QPoint(149, 125)));
    EXPECT_EQ(view->data.roiEditMasks[0][0].size(), cv::Size(100, 76));
    EXPECT_EQ(view->currentRoi, 0);
    EXPECT_EQ(roiEditState().drawMode, 0);
    EXPECT_FALSE(view->moveAllButton->isHidden());  // the panel is open for the new ROI

    // Move by the middle: a step under 3 image pixels waits, the next applies the whole distance.
    press({200, 175});
    EXPECT_EQ(view->drawState, 2);
    moveTo({203, 177});
    EXPECT_EQ(set->rects[0][0].displayRect.topLeft(), QPoint(100, 100));
    moveTo({260, 215});
    release({260, 215});
    EXPECT_EQ(set->rects[0][0].displayRect, QRect(QPoint(160, 140), QPoint(360, 290)));
    EXPECT_EQ(set->rects[0][0].imageRect.topLeft(), QPoint(80, 70));

    // Resize by the bottom-right handle.
    press({360, 290});
    EXPECT_EQ(view->drawState, 3);
    EXPECT_EQ(view->dragHandle, 7);
    moveTo({400, 330});
    release({400, 330});
    EXPECT_EQ(set->rects[0][0].displayRect, QRect(QPoint(160, 140), QPoint(400, 330)));
    EXPECT_EQ(view->data.roiEditMasks[0][0].size(), cv::Size(120, 96));
    EXPECT_EQ(view->labelY, 140 - 26);

    // Moved against the top edge: stays inside.
    press({250, 200});
    moveTo({250, 20});
    release({250, 20});
    EXPECT_EQ(set->rects[0][0].displayRect.top(), 3);
    EXPECT_EQ(set->rects[0][0].displayRect.height(), 191);

    // A tap outside (clear of the panel) deselects and remembers the ROI.
    press({980, 500});
    release({980, 500});
    EXPECT_EQ(view->currentRoi, -1);
    EXPECT_EQ(view->lastRoi, 0);
    EXPECT_FALSE(set->rects[0][0].isSelected());
}

TEST_F(RoiTouch, DrawResizeAndMoveACircle)
{
    arm(4);
    drag({{500, 300}, {520, 320}, {600, 400}});
    ASSERT_EQ(set->roiCount[0], 1);
    const RoiCircle& c = set->rings[0][0];
    EXPECT_EQ(set->shapeKind[0][0], ShapeRing);
    EXPECT_EQ(QPoint(c.centerX, c.centerY), QPoint(550, 350));
    EXPECT_EQ(c.radius, 50);
    EXPECT_EQ(c.imageRadius, 25);
    EXPECT_FALSE(view->data.roiEditMasks[0][0].empty());

    // The right edge of the ring is handle 4; the radius follows the finger.
    press({600, 350});
    EXPECT_EQ(view->drawState, 3);
    EXPECT_EQ(view->dragHandle, 4);
    moveTo({620, 350});
    release({620, 350});
    EXPECT_EQ(c.radius, 70);
    EXPECT_EQ(QPoint(c.centerX, c.centerY), QPoint(550, 350));
    EXPECT_EQ(view->data.roiEditMasks[0][0].cols, 70);

    press({550, 350});
    EXPECT_EQ(view->drawState, 2);
    moveTo({580, 360});
    release({580, 360});
    EXPECT_EQ(QPoint(c.centerX, c.centerY), QPoint(580, 360));
    EXPECT_EQ(c.imageCenterX, 290);
}

TEST_F(RoiTouch, DrawAPolygonByTapsThenDragAVertexAndMoveIt)
{
    params->enableSpot = 1;
    arm(2);
    for (QPoint p : {QPoint(700, 100), QPoint(850, 120), QPoint(800, 250)}) {
        press(p);
        release(p);
    }
    EXPECT_EQ(view->polygonPoints.size(), 3);
    EXPECT_EQ(set->roiCount[0], 0);
    press({705, 104});  // near the first point: closes the polygon
    release({705, 104});
    ASSERT_EQ(set->roiCount[0], 1);
    const RoiPolygon& poly = set->polygons[0][0];
    EXPECT_EQ(set->shapeKind[0][0], ShapePolygon);
    EXPECT_EQ(poly.pointCount, 3);
    EXPECT_EQ(poly.imagePoints[1], QPoint(425, 60));
    EXPECT_EQ(set->function[0][0], FuncSpot);
    EXPECT_EQ(set->paramA[0][0], 12800);
    EXPECT_EQ(roiEditState().drawMode, 0);

    press({850, 120});
    EXPECT_EQ(view->drawState, 3);
    EXPECT_EQ(view->dragHandle, 1);
    moveTo({870, 140});
    release({870, 140});
    EXPECT_EQ(poly.displayPoints[1], QPoint(870, 140));
    EXPECT_EQ(poly.imagePoints[1], QPoint(435, 70));

    press({780, 160});
    EXPECT_EQ(view->drawState, 2);
    moveTo({760, 170});
    release({760, 170});
    EXPECT_EQ(poly.displayPoints[0], QPoint(680, 110));
    EXPECT_EQ(poly.displayPoints[2], QPoint(780, 260));
    EXPECT_EQ(view->data.roiEditMasks[0][0].cols, poly.imageBounds.width());

    // A move that would take a vertex within 3 pixels of the edge is refused as a whole.
    press({780, 160});
    moveTo({780, 5});
    release({780, 5});
    EXPECT_EQ(poly.displayPoints[0], QPoint(680, 110));
}

TEST_F(RoiTouch, FreehandPolygonNeedsSixPointsAndShortDragsAreDropped)
{
    // What "Draw Gesture" arms: a polygon drawn freehand, once.
    auto armGesture = [&] {
        arm(2);
        roiEditState().gestureDrawing = true;
    };
    armGesture();
    drag({{100, 400}, {120, 420}, {140, 450}, {160, 470}, {180, 450}, {150, 420}});  // 5 points
    EXPECT_EQ(set->roiCount[0], 0);
    EXPECT_EQ(roiEditState().drawMode, 0);
    EXPECT_FALSE(roiEditState().gestureDrawing) << "a dropped freehand polygon leaves the gesture armed";
    armGesture();
    drag({{100, 400}, {120, 420}, {140, 450}, {160, 470}, {180, 450}, {150, 420}, {110, 410}});
    ASSERT_EQ(set->roiCount[0], 1);
    EXPECT_EQ(set->polygons[0][0].pointCount, 6);
    EXPECT_FALSE(roiEditState().gestureDrawing) << "a saved freehand polygon leaves the gesture armed";

    // After a freehand polygon, a polygon drawn by taps works again: each tap adds a vertex and a
    // tap near the first closes it.
    arm(2);
    for (QPoint p : {QPoint(700, 100), QPoint(850, 120), QPoint(800, 250), QPoint(704, 103)}) {
        press(p);
        release(p);
    }
    ASSERT_EQ(set->roiCount[0], 2);
    EXPECT_EQ(set->polygons[0][1].pointCount, 3);
    // A selection cleared while the gesture is armed (another tool, the page closed) disarms it.
    armGesture();
    view->clearSelection();
    EXPECT_FALSE(roiEditState().gestureDrawing);

    // A tap with a rectangle armed creates nothing and disarms; so do drags up-left or short.
    arm(1);
    press({300, 300});
    release({300, 300});
    EXPECT_EQ(roiEditState().drawMode, 0);
    for (auto path : {std::vector<QPoint>{{300, 300}, {310, 310}, {200, 200}},
                      std::vector<QPoint>{{300, 300}, {305, 305}, {309, 400}}}) {
        arm(1);
        press(path[0]);
        for (QPoint q : path) moveTo(q);
        release(path.back());
        EXPECT_EQ(roiEditState().drawMode, 0);
    }
    EXPECT_EQ(set->roiCount[0], 2);

    // The 51st ROI is refused with the limit message.
    set->roiCount[0] = 50;
    arm(1);
    drag({{300, 300}, {320, 320}, {400, 400}});
    EXPECT_EQ(set->roiCount[0], 50);
    EXPECT_EQ(dialogs.messages.value(0), LanguageTable[36 * 4 + languageIndex]);
}

TEST_F(RoiTouch, OnlyTheTemplateSourceEditsAndAGridPressSelectsTheView)
{
    roiEditState().pageSource = 1;
    arm(1);
    drag({{100, 100}, {150, 150}, {300, 250}});
    EXPECT_EQ(set->roiCount[0], 0);
    roiEditState().pageSource = 0;
    ViewFixture::window.selected = -1;
    viewHooks().paintState = [](ViewPaintState& s) { s.selectedView = stationPort().cameraCount(); };
    drag({{100, 100}, {150, 150}, {300, 250}});
    EXPECT_EQ(ViewFixture::window.selected, 0);
    EXPECT_EQ(set->roiCount[0], 0);
}

// A mould-like grey picture: a bright plate with bores, ribs and noise.
void paintMould(CammerWidget* v)
{
    QImage img(v->imageWidth, v->imageHeight, QImage::Format_Grayscale8);
    img.fill(70);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 170, 170));
    p.drawRoundedRect(QRect(40, 30, v->imageWidth - 80, v->imageHeight - 60), 20, 20);
    p.setBrush(QColor(40, 40, 40));
    for (int i = 0; i < 4; ++i) p.drawEllipse(QPoint(110 + i * 100, 120), 28, 28);
    p.setBrush(QColor(215, 215, 215));
    for (int i = 0; i < 3; ++i) p.drawRect(QRect(90 + i * 130, 220, 70, 90));
    p.end();
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 6);
    unsigned char* out = v->buffers.showOwnFrame();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            out[y * img.width() + x] = uchar(std::clamp(int(img.constScanLine(y)[x] + noise(rng)), 0, 255));
    v->displayChanged();
}

TEST_F(RoiTouch, PanelScreenshots)
{
    installStationFont();
    loadUiPixmaps(TempWorkDir::templateDir() + QStringLiteral("/images/"));
    const QString out = QString::fromLocal8Bit(qgetenv("ME_BINARY_DIR")) + QStringLiteral("/screenshots/roipanel");
    QDir().mkpath(out);
    params->displayAllParameters = 1;
    params->enableSpot = params->enableBlackArea = params->ejectorPulseOnNg = 1;
    view->hide();
    for (QSize screen : {QSize(1024, 768), QSize(1920, 1080)}) {
        for (int lang : {kLangSimplifiedChinese, kLangEnglish}) {
            languageIndex = lang;
            gShowW = screen.width();
            gShowH = screen.height();
            CammerWidget* v = makeView(0, "SN-SHOT");
            ASSERT_TRUE(v->isOpened());
            show(v, screen.width(), screen.height());
            paintMould(v);
            view = v;
            set = v->editRoiSet;
            const float sx = v->fullScaleX, sy = v->fullScaleY;
            auto at = [&](int x, int y) { return QPoint(int(x * sx), int(y * sy)); };
            putRect(0, 0, QRect(at(80, 92), at(140, 148)), FuncDefect);
            putCircle(0, 1, at(210, 120), int(34 * sx), int(10 * sx), FuncBlackArea);
            putPolygon(0, 2, {at(90, 215), at(165, 215), at(165, 315), at(90, 315)}, FuncSpot);
            set->paramA[0][2] = 12800;
            set->paramB[0][2] = 80;
            set->paramC[0][2] = 500;
            set->polygons[0][2].setSelected(true);
            select(2);
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
            const QPixmap shot = v->grab();
            EXPECT_EQ(shot.size(), screen);
            const QString name = QStringLiteral("%1/roipanel-%2x%3-%4.png")
                                     .arg(out)
                                     .arg(screen.width())
                                     .arg(screen.height())
                                     .arg(lang == kLangEnglish ? QStringLiteral("en") : QStringLiteral("zh"));
            EXPECT_TRUE(shot.save(name)) << name.toStdString();
            v->hide();
        }
    }
}

} // namespace
