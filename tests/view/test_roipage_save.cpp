// Saving the ROI page's edits: the operation-record text of each kind of change in English and
// Chinese, the rows in PARAM.db read with sqlite3, the engine trained on the new ROI, and the
// refusal of a polygon without area.
#include "inspection/detectionengine.h"
#include "view/roiedit.h"
#include "tests/support/partimage.h"
#include "tests/view/roipagefixture.h"
#include "view/roipanel.h"
#include "view/roisave.h"

#include <memory>

namespace {

// Checks saving at two levels: the comparing and checking functions are run on parameter sets
// built in memory, and the page is then driven through its save and end slots with queued dialog
// answers. The table cases fill a saved set, copy it, change the copy and compare the two. The
// page tests change the camera's editRoiSet, save, and then look at the dialogs, the window's
// records, the database and whether roiSet now equals editRoiSet. The language index is shared by
// the whole program, so the text test sets it before each comparison and puts English back at its
// end.
struct Sets {
    std::unique_ptr<CammerSingleton> saved{new CammerSingleton(0)};
    std::unique_ptr<CammerSingleton> edited{new CammerSingleton(0)};
    // edited := saved, for the ROIs in use.
    void same()
    {
        // Entries at or beyond the count keep their old contents. A case therefore fills saved
        // first, calls this, and only then makes its edit; an earlier edit to a ROI in use would
        // be overwritten.
        for (int p = 0; p < kPasses; ++p) {
            edited->roiCount[p] = saved->roiCount[p];
            for (int i = 0; i < saved->roiCount[p]; ++i) {
                edited->paramA[p][i] = saved->paramA[p][i];
                edited->paramB[p][i] = saved->paramB[p][i];
                edited->paramC[p][i] = saved->paramC[p][i];
                edited->function[p][i] = saved->function[p][i];
                edited->shapeKind[p][i] = saved->shapeKind[p][i];
                edited->rects[p][i] = saved->rects[p][i];
                edited->rings[p][i] = saved->rings[p][i];
                edited->polygons[p][i].setPoints(saved->polygons[p][i].pointCount, saved->polygons[p][i].displayPoints);
            }
        }
    }
};

// An empty text means that no record line is expected. positioning is the value expected in the
// output flag, which is checked even when there is no line.
struct TextCase {
    const char* what;
    std::function<void(Sets&)> change;
    QString english;
    QString chinese;
    bool positioning;
};

TEST(RoiRecordTexts, EachKindOfChangeInEnglishAndChinese)
{
    fillLanguageTable();
    const QRect r(10, 20, 100, 50);
    const QVector<TextCase> cases = {
        {"defect sensitivity changed",
         [&](Sets& s) {
             // The last three numbers are parameters A, B and C. Three ROIs are added so that
             // index 2 is the changed one, which the text counts from 1 as area 3.
             for (int i = 0; i < 3; ++i) addRectRoi(*s.saved, 0, FuncDefect, r, 3, 20, 100);
             s.same();
             s.edited->paramB[0][2] = 25;
         },
         "Detection Prod of camera 1 Changed the rectangular  area 3, The function is Defect detection, Changing the "
         "sensitivity  from 20 to 25",
         QStringLiteral("1号相机成品检测修改了矩形区域3，功能为缺陷检测，灵敏度从20改为25"), false},
        {"ignore area moved",
         [&](Sets& s) {
             addRectRoi(*s.saved, 1, FuncIgnore, r, 0, 0, 0);
             s.same();
             s.edited->rects[1][0].displayRect.translate(5, 0);
         },
         "Detection Mold of camera 1 Changed the rectangular  area 1, The function is Ignore Area,Detection position "
         "has been modified",
         QStringLiteral("1号相机模腔检测修改了矩形区域1，功能为忽略区域，检测位置已修改"), false},
        {"function alone changed: no line",
         [&](Sets& s) {
             addRectRoi(*s.saved, 0, FuncDefect, r, 3, 20, 100);
             s.same();
             // A, B and C stay equal, and a new function alone gives no line. The last case also
             // changes A and does get one.
             s.edited->function[0][0] = FuncSpot;
         },
         QString(), QString(), false},
        {"spot added: the low byte of A is the minimum grey",
         [&](Sets& s) {
             addRectRoi(*s.saved, 0, FuncDefect, r, 3, 20, 100);
             s.same();
             // A holds two limits: 200 x 256 + 30 = 51230, so byte 1 gives the maximum 200 and the
             // low byte the minimum 30. B and C are the area limits 5 and 500.
             const int i = addRectRoi(*s.edited, 0, FuncSpot, r, (200 << 8) | 30, 5, 500);
             s.edited->shapeKind[0][i] = ShapeRing;
         },
         "Detection Prod of camera 1 Added circle area 2, function is Spot Detection, the minimum gradation is 30,the "
         "maximum gradation is 200, the minimum area is 5,the maximum area is 500",
         QStringLiteral("1号相机成品检测添加了圆形区域2，功能为斑点检测，最小灰度为30，最大灰度为200，最小面积为5，最大面积为500"),
         false},
        {"spot grey limits changed",
         [&](Sets& s) {
             addRectRoi(*s.saved, 0, FuncSpot, r, (200 << 8) | 30, 5, 500);
             s.same();
             // One changed integer, 51230 to 46120, must give two phrases, one for each byte that
             // differs.
             s.edited->paramA[0][0] = (180 << 8) | 40;
         },
         "Detection Prod of camera 1 Changed the rectangular  area 1, The function is Spot detection , Changing the "
         "minimum gradation from 30 to 40，Changing the maximum gradation from 200 to 180",
         QStringLiteral("1号相机成品检测修改了矩形区域1，功能为斑点检测，最小灰度从30改为40，最大灰度从200改为180"), false},
        {"last ROI of a pass deleted (a positioning one)",
         [&](Sets& s) {
             addRectRoi(*s.saved, 1, FuncPosition, r, 60, 1, 2);
             s.same();
             // Deleting only lowers the count; the entry's data stays in the array, so the
             // comparison has to go by roiCount. The flag must be set for a positioning ROI that
             // goes away as well as for one that appears.
             s.edited->roiCount[1] = 0;
         },
         "Detection Mold of camera 1 Deleted rectangular  area 1, function is Position",
         QStringLiteral("1号相机模腔检测删除了矩形区域1，功能为目标定位"), true},
        {"function changed to positioning with a new least match",
         [&](Sets& s) {
             addRectRoi(*s.saved, 0, FuncDefect, r, 3, 20, 100);
             s.same();
             s.edited->function[0][0] = FuncPosition;
             // The new function names the parameter: the 3 that was a filter size under Defect is
             // reported as a search speed.
             s.edited->paramA[0][0] = 70;
         },
         "Detection Prod of camera 1 Changed the rectangular  area 1, Changing the function from Defectto Target "
         "positioning , Changing the search speed from 3 to 70",
         QStringLiteral("1号相机成品检测修改了矩形区域1，功能从缺陷检测改为目标定位，搜索速度从3改为70"), true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        Sets s;
        c.change(s);
        for (int lang : {kLangEnglish, kLangSimplifiedChinese}) {
            languageIndex = lang;
            // Reset for each language, so that a true left by the previous call can't pass for a
            // result of this one.
            bool positioning = false;
            const QStringList lines = roiChangeRecords(*s.saved, *s.edited, 0, 2, MachineStandard, &positioning);
            const QString want = lang == kLangEnglish ? c.english : c.chinese;
            if (want.isEmpty()) EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
            else EXPECT_EQ(lines, QStringList{want});
            EXPECT_EQ(positioning, c.positioning);
        }
    }
    languageIndex = kLangEnglish;
}

TEST(RoiRecordTexts, PolygonsWithoutAreaAreFound)
{
    std::unique_ptr<CammerSingleton> set(new CammerSingleton(0));
    const QPoint line[] = {{0, 0}, {10, 10}, {20, 20}, {30, 30}};
    const QPoint twice[] = {{5, 5}, {5, 5}, {5, 5}};
    const QPoint triangle[] = {{0, 0}, {10, 0}, {0, 10}};
    // The triangle is used twice: with a count of 2 only its first edge is taken, which encloses
    // nothing; with 3 it is a real area.
    struct Case {
        const QPoint* points;
        int count;
        bool area;
    } cases[] = {{line, 4, false}, {triangle, 2, false}, {twice, 3, false}, {triangle, 3, true}};
    for (const Case& c : cases) {
        RoiPolygon& poly = set->polygons[0][0];
        poly.setPoints(c.count, c.points);
        EXPECT_EQ(polygonEnclosesArea(poly), c.area) << c.count;
        set->roiCount[0] = 1;
        set->shapeKind[0][0] = ShapePolygon;
        // -1 means that no polygon in use lacks an area; a hit on ROI 0 of pass 0 gives 0.
        EXPECT_EQ(firstEmptyPolygon(*set, 2), c.area ? -1 : 0);
    }
}

class RoiSave : public RoiPageFixture {};

// A Defect rectangle drawn over the part is saved (record lines, rows in PARAM.db), the engine is
// trained again, and the next frame with a stuck part inside the new ROI is NG.
TEST_F(RoiSave, SavedRoiIsStoredRecordedAndDetected)
{
    useCamera(320, 240);
    // The shown size equals the frame size, so the ROI's display coordinates and the patch's frame
    // pixels are on one scale.
    gShowW = 320;
    gShowH = 240;
    params->enableDetectionProd = 1;
    build(1);
    CammerWidget* v = cammerViews[0];
    const cv::Mat part = testimg::texturedPart(cv::Size(320, 240), {20, 20, 280, 200}, 11);
    // Copied as one block, so the picture must be continuous and exactly frameBytes long.
    std::memcpy(v->buffers.templateBuffer(1, 0), part.data, std::size_t(v->frameBytes));
    v->engine->trainTemplates(1);
    cv::Mat stuck = part.clone();
    // The patch covers x 100 to 120 and y 90 to 110, wholly inside the ROI added below. Its 441
    // pixels are well above that ROI's alarm area of 100.
    stuck(cv::Rect(100, 90, 21, 21)).setTo(255);
    const QByteArray stuckBytes(reinterpret_cast<const char*>(stuck.data), v->frameBytes);

    // The frame must be delivered and grabbed before detection, which works on the newest one. The
    // result is 1 for OK and 0 for NG.
    auto detect = [&] {
        deliver(v, stuckBytes);
        EXPECT_TRUE(v->grabFrame());
        v->detectNewestFrame(1);
        return v->data.resultOk;
    };
    // The control: the same frame passes without a ROI, so the later NG can only come from the
    // saved one.
    EXPECT_EQ(detect(), 1) << "no ROI yet";

    window.cycle().areaPageOpened();
    page->refresh(true);
    roiEditState().editPass = 1;
    const int i = addRectRoi(*v->editRoiSet, 1, FuncDefect, QRect(60, 60, 120, 100), 1, 25, 100);
    // The ROI is added without drawing on the page, so its edit mask is filled here as well.
    v->data.roiEditMasks[1][i] = v->editRoiSet->rects[1][i].mask();

    dialogs.queueAnswers({1});
    page->SlotSaveData();
    EXPECT_EQ(dialogs.questions, QStringList{"Whether to save parameter?"});
    EXPECT_EQ(window.records, QStringList{"Detection Mold of camera 1 Added rectangular  area 1, function is Defect "
                                          "Detection,the sensitivity is 25,, the filter size is 1, the alarm area is 100"});
    EXPECT_FALSE(roiSetsDiffer(*v->roiSet, *v->editRoiSet));
    // The row is named by pass and index. It starts with A, B and C and ends with the inclusive
    // corners: left 60 and width 120 give right 179, top 60 and height 100 give bottom 159.
    EXPECT_EQ(sql("select value from cammer0 where name='ROI1-0'"), "1 25 100 0 1 0 0 60 60 179 159");
    EXPECT_TRUE(sql("select value from cammer0 where name='detect1'").startsWith("1 "));
    EXPECT_EQ(detect(), 0) << "the new ROI finds the stuck part";

    // Nothing changed: no question, no record, no row; a template change still trains.
    window.records.clear();
    dialogs.questions.clear();
    // Set by hand to stand for a template change; its clearing below shows that an early exit for
    // unchanged ROIs must not skip the training.
    page->trainPending[0] = true;
    page->SlotSaveData();
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_TRUE(window.records.isEmpty());
    EXPECT_FALSE(page->trainPending[0]);
}

TEST_F(RoiSave, PolygonWithoutAreaIsRefusedAndKept)
{
    build(1);
    CammerWidget* v = cammerViews[0];
    page->refresh(true);
    const int i = v->editRoiSet->roiCount[0]++;
    v->editRoiSet->shapeKind[0][i] = ShapePolygon;
    // Three points satisfy the least count, so only their lying on one line can cause the refusal.
    const QPoint line[] = {{0, 0}, {10, 10}, {20, 20}};
    v->editRoiSet->polygons[0][i].setPoints(3, line);

    // The save is agreed to, so the refusal comes from the polygon check and not from the answer.
    dialogs.queueAnswers({1});
    page->SlotSaveData();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0], "Camera 1, Prod: polygon area 1 encloses no area \r\n (fewer than 3 points or all on "
                                   "one line), \r\n not saved!");
    EXPECT_TRUE(window.records.isEmpty());
    EXPECT_EQ(sql("select count(*) from cammer0 where name='ROI0-0'"), "0");
    EXPECT_TRUE(roiSetsDiffer(*v->roiSet, *v->editRoiSet)) << "the edit stays to be mended";

    // "End Set" refused the same way keeps the page open on its Template source with the edits,
    // the message shown; the next "End Set" after mending saves and closes.
    dialogs.messages.clear();
    dialogs.queueAnswers({1});
    page->SlotReturn();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_FALSE(page->isHidden()) << "the page closed on a refused save";
    EXPECT_EQ(roiEditState().pageSource, 0);
    EXPECT_EQ(v->editRoiSet->roiCount[0], i + 1) << "the edits were thrown away";
    EXPECT_TRUE(roiSetsDiffer(*v->roiSet, *v->editRoiSet));
    const QPoint triangle[] = {{0, 0}, {40, 0}, {20, 30}};
    // Mended in the same slot, so the ROI keeps its index and is stored under the row name that
    // was absent before.
    v->editRoiSet->polygons[0][i].setPoints(3, triangle);
    dialogs.queueAnswers({1});
    page->SlotReturn();
    // The list was not cleared after the refusal, so a size of 1 means that the second attempt
    // added no message.
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(page->isHidden());
    EXPECT_EQ(roiEditState().pageSource, -1);
    EXPECT_EQ(sql("select count(*) from cammer0 where name='ROI0-0'"), "1");
}

} // namespace
