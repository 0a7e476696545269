// The template slots of the ROI page: add, replace the oldest when every slot is used, delete one
// or all, step through templates, NG frames and stored pictures with wrap-around.
#include "inspection/detectionengine.h"
#include "view/roiedit.h"
#include "tests/support/fulldisk.h"
#include "tests/view/roipagefixture.h"
#include "tools/scenes/mouldscene.h"
#include "view/templatestore.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

void touch(const QString& path, int ageSeconds)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write("x");
    // Written out before the time is set: flushed at close, the byte would make it now again.
    ASSERT_TRUE(f.flush());
    f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
}

// Names that are not a slot's ("templateX.bmp", "template2a.bmp") are skipped, never taken for
// template 0; a slot beyond the count is deleted and gives the last one; nothing usable: the last.
TEST(OldestTemplate, SkipsNamesThatAreNoSlotAndFallsBackToTheLast)
{
    TempWorkDir dir;
    struct Case {
        const char* what;
        QVector<QPair<QString, int>> files;  // name, age in seconds
        int slot;
        QString deleted;
    } cases[] = {
        {"oldest numbered", {{"template0.bmp", 900}, {"template1.bmp", 100}, {"template3.bmp", 300}}, 3, {}},
        {"non-numeric names skipped",
         {{"templateX.bmp", 990}, {"template2a.bmp", 980}, {"template0.bmp", 900}, {"template2.bmp", 50}},
         2, {}},
        {"only unusable names", {{"templateX.bmp", 900}, {"template0.bmp", 800}}, 4, {}},
        {"slot beyond the count", {{"template7.bmp", 900}, {"template1.bmp", 10}}, 4, "template7.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.path()).mkpath("t");
        for (const auto& f : c.files) touch(dir.file("t/" + f.first), f.second);
        EXPECT_EQ(oldestTemplateSlot(dir.file("t"), 5), c.slot);
        if (!c.deleted.isEmpty()) {
            EXPECT_FALSE(QFile::exists(dir.file("t/" + c.deleted)));
        }
        QDir(dir.file("t")).removeRecursively();
    }
}

class RoiTemplates : public RoiPageFixture {
protected:
    CammerWidget* v = nullptr;
    void open()
    {
        build(1);
        v = cammerViews[0];
        window.cycle().areaPageOpened();
        page->refresh(false);
    }
    QString file(int pass, int k) const { return QStringLiteral("cammer1%1/template%2.bmp").arg(pass + 1).arg(k); }
    void holdNgFrame(int pass, int slot, char value)
    {
        std::memset(v->buffers.sourceFrames[pass][slot].data(), value, std::size_t(v->frameBytes));
        v->sourceFrameCount[pass] = std::max(v->sourceFrameCount[pass], slot + 1);
    }
    QByteArray shown() const
    {
        return QByteArray(reinterpret_cast<const char*>(v->buffers.shownFrame()), v->frameBytes);
    }
};

TEST_F(RoiTemplates, AddFromRecentNgThenReplaceTheOldest)
{
    open();
    roiEditState().editPass = 1;
    page->sourceCombo->setCurrentIndex(2);
    ASSERT_EQ(roiEditState().pageSource, 2);

    // No NG frame held yet (the slots are zeroed): refused with a message, nothing stored or asked.
    const int before = v->data.passTemplateCount[1];
    dialogs.messages.clear();
    dialogs.queueAnswers({1});
    page->SlotAddTemp();
    EXPECT_EQ(dialogs.messages, QStringList{"No NG picture is held, \r\n nothing was added as template!"});
    EXPECT_EQ(v->data.passTemplateCount[1], before);
    EXPECT_FALSE(QFile::exists(file(1, 1)));
    EXPECT_TRUE(window.records.isEmpty());
    EXPECT_TRUE(window.syncs.isEmpty());
    EXPECT_FALSE(page->trainPending[0]);
    dialogs.queueAnswers({});

    holdNgFrame(1, 0, 11);

    for (int k = 1; k < 5; ++k) {
        dialogs.queueAnswers({1});
        page->SlotAddTemp();
        EXPECT_EQ(v->data.templateEnabled[1][k], 1) << k;
        EXPECT_TRUE(QFile::exists(file(1, k))) << k;
    }
    EXPECT_EQ(v->data.passTemplateCount[1], 5);
    EXPECT_EQ(window.records.size(), 4);
    EXPECT_EQ(window.records.value(0), "Camerar 1 added a template");
    EXPECT_EQ(window.syncs.value(0), R"({"camera":0,"detect":1})");
    EXPECT_TRUE(page->trainPending[0]);

    // All five in use: template 3 is the oldest (template 0 older still, never replaced).
    for (int k = 0; k < 5; ++k) {
        QFile f(file(1, k));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(k == 0 ? -999 : k == 3 ? -500 : -10 * k),
                      QFileDevice::FileModificationTime);
    }
    holdNgFrame(1, 0, 77);
    dialogs.queueAnswers({1});
    page->SlotAddTemp();
    EXPECT_EQ(v->data.passTemplateCount[1], 5);
    EXPECT_EQ(v->buffers.templateBuffer(1, 3)[0], 77);
    EXPECT_EQ(v->buffers.templateBuffer(1, 0)[0] == 77, false);
    EXPECT_GT(QFileInfo(file(1, 3)).lastModified(), QDateTime::currentDateTime().addSecs(-60));

    // One slot only: a warning, nothing added.
    templateMax = 1;
    dialogs.messages.clear();
    page->SlotAddTemp();
    EXPECT_EQ(dialogs.messages, QStringList{"Warning: The maximum template \r\n number is 1, operation failed!"});
    templateMax = 5;
}

// "Add As Temp" stores no picture that would teach a ROI to accept almost anything: one that
// differs from the templates over most of an area (the mould moved, nothing puts it back) or
// that cannot be judged is refused with the reason, and nothing is stored, recorded, reported or
// trained; one that differs in spots is added.
TEST_F(RoiTemplates, RefusesAPictureThatDoesNotFitTheTemplates)
{
    useCamera(320, 240);
    gShowW = 320;
    gShowH = 240;
    open();
    const cv::Mat face = mouldscene::face(cv::Size(320, 240), mouldscene::kCoarse, 17);
    auto shot = [&](cv::Point2f shift, unsigned seed) {
        mouldscene::Shot s;
        s.shift = shift;
        return mouldscene::shoot(face, cv::Point2f(160, 120), s, seed);
    };
    std::memcpy(v->buffers.templateBuffer(1, 0), shot({0, 0}, 1).data, std::size_t(v->frameBytes));
    const int i = addRectRoi(*v->roiSet, 1, FuncDefect, QRect(10, 10, 300, 220), 3, 25, 100);
    v->data.roiMasks[1][i] = v->roiSet->rects[1][i].mask();
    v->engine->trainTemplates(1);
    roiEditState().editPass = 1;
    page->sourceCombo->setCurrentIndex(2);
    cv::Mat spotted = shot({0.3f, 0}, 4);
    spotted(cv::Rect(100, 100, 12, 12)) += 50;
    const struct {
        const char* what;
        cv::Mat frame;
        QString refusal;  // empty: added
    } cases[] = {
        {"the mould 5 px over", shot({5, -2}, 2),
         "This picture differs from the templates \r\n over most of area 1, \r\n it was not added as template!"},
        {"70 levels brighter", shot({0, 0}, 3) + cv::Scalar(70),
         "This picture is too unsharp, too bright \r\n or too dark to judge, \r\n it was not added as template!"},
        {"a good shot with a spot", spotted, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memcpy(v->buffers.sourceFrames[1][0].data(), c.frame.data, std::size_t(v->frameBytes));
        v->sourceFrameCount[1] = 1;
        v->sourceFrameIndex = 0;
        dialogs.messages.clear();
        window.records.clear();
        window.syncs.clear();
        page->trainPending[0] = false;
        const int before = v->data.passTemplateCount[1];
        dialogs.queueAnswers({1});
        page->SlotAddTemp();
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
            EXPECT_EQ(v->data.passTemplateCount[1], before + 1);
            EXPECT_TRUE(QFile::exists(file(1, 1)));
            EXPECT_EQ(window.records, QStringList{"Camerar 1 added a template"});
            EXPECT_EQ(window.syncs.size(), 1);
            EXPECT_TRUE(page->trainPending[0]);
            continue;
        }
        EXPECT_EQ(dialogs.messages, QStringList{c.refusal});
        EXPECT_EQ(v->data.passTemplateCount[1], before);
        EXPECT_EQ(v->data.templateEnabled[1][1], 0);
        EXPECT_FALSE(QFile::exists(file(1, 1)));
        EXPECT_TRUE(window.records.isEmpty());
        EXPECT_TRUE(window.syncs.isEmpty());
        EXPECT_FALSE(page->trainPending[0]);
    }
}

TEST_F(RoiTemplates, DeleteOneBrowseAndDeleteAll)
{
    open();
    roiEditState().editPass = 0;
    page->sourceCombo->setCurrentIndex(0);
    // Slots 0, 1 and 3 hold templates of distinct grey.
    for (int k : {1, 3}) {
        v->data.templateEnabled[0][k] = 1;
        std::memset(v->buffers.templateBuffer(0, k), 10 * k, std::size_t(v->frameBytes));
        touch(file(0, k), 0);
    }
    v->data.passTemplateCount[0] = 3;

    // Next: 0 -> 1 -> 3 -> 0 (wraps, skipping the empty slots); Last goes back the same way.
    const int forward[] = {1, 3, 0, 1};
    for (int want : forward) {
        page->SlotTempNext();
        EXPECT_EQ(v->templateIndex, want);
    }
    EXPECT_EQ(shown().at(0), 10);
    EXPECT_FALSE(roiEditState().templateTime.isEmpty());
    const int backward[] = {0, 3, 1};
    for (int want : backward) {
        page->SlotTempLast();
        EXPECT_EQ(v->templateIndex, want);
    }

    // Template 0 is deleted only by re-sampling.
    v->templateIndex = 0;
    page->SlotTempDeleteCur();
    EXPECT_EQ(dialogs.messages.value(0), "If you want to delete the first \r\ntemplate, please click \"Resample\"!");
    v->templateIndex = 1;
    dialogs.queueAnswers({1});
    page->SlotTempDeleteCur();
    EXPECT_FALSE(QFile::exists(file(0, 1)));
    EXPECT_EQ(v->data.templateEnabled[0][1], 0);
    EXPECT_EQ(v->data.passTemplateCount[0], 2);
    EXPECT_EQ(v->templateIndex, 3) << "the next valid template is shown";
    EXPECT_EQ(window.records.value(0), "Camera 1 has deleted the 2 template ");

    touch(file(0, 0), 0);
    page->SlotTempDeleteAll();
    EXPECT_FALSE(QFile::exists(file(0, 0)));
    EXPECT_FALSE(QFile::exists(file(0, 3)));
    EXPECT_EQ(v->data.passTemplateCount[0], 1);
    EXPECT_EQ(v->data.templateEnabled[0][0], 1);
    EXPECT_EQ(v->data.templateEnabled[0][3], 0);
    EXPECT_EQ(window.syncs.value(0), R"({"camera":[0,0],"detect":[0,1]})");
    EXPECT_EQ(window.records.value(1), "Delete all templates");
}

// Mended: "Add As Temp" recorded the template and marked its slot before the picture was written,
// and a full disk left half a file; a template file that could not be deleted was forgotten all the
// same, and came back at the next start. Now a template the disk did not keep is neither recorded,
// reported to the agent nor trained, its slot stays free and the operator is told through the store
// notice; a template that stays on the disk stays in use.
TEST_F(RoiTemplates, ATemplateTheDiskDoesNotKeepIsNeitherRecordedNorTaught)
{
    open();
    roiEditState().editPass = 1;
    page->sourceCombo->setCurrentIndex(2);
    holdNgFrame(1, 0, 11);
    // The pass's template folder on a disk of its own.
    FullDisk disk(work->file(QStringLiteral("cammer12")));
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    ASSERT_TRUE(disk.fill());
    const int before = v->data.passTemplateCount[1];
    window.calls.clear();
    dialogs.queueAnswers({1});
    page->SlotAddTemp();
    EXPECT_EQ(v->data.passTemplateCount[1], before);
    EXPECT_EQ(v->data.templateEnabled[1][1], 0) << "the slot was taken";
    EXPECT_FALSE(QFile::exists(file(1, 1))) << "a half-written picture stays";
    EXPECT_TRUE(window.records.isEmpty());
    EXPECT_TRUE(window.syncs.isEmpty());
    EXPECT_FALSE(page->trainPending[0]);
    EXPECT_EQ(window.calls.filter(QRegularExpression("^storeFault cammer12/template1\\.bmp\\|.+")).size(), 1)
        << window.calls.join('\n').toStdString();

    disk.release();
    dialogs.queueAnswers({1});
    page->SlotAddTemp();
    EXPECT_EQ(v->data.passTemplateCount[1], before + 1);
    EXPECT_EQ(v->data.templateEnabled[1][1], 1);
    EXPECT_EQ(window.records, QStringList{"Camerar 1 added a template"});
    EXPECT_TRUE(page->trainPending[0]);
    EXPECT_TRUE(window.calls.contains("storeFault cammer12/template1.bmp|")) << "not told it is kept again";

    // A template file that cannot be deleted (its disk went read-only) stays in use.
    page->sourceCombo->setCurrentIndex(0);
    v->templateIndex = 1;
    {
        ReadOnlyFile stays(work->file(file(1, 1)));
        ASSERT_TRUE(stays.made()) << stays.error().toStdString();
        window.records.clear();
        dialogs.queueAnswers({1});
        page->SlotTempDeleteCur();
        EXPECT_TRUE(QFile::exists(file(1, 1)));
        EXPECT_EQ(v->data.templateEnabled[1][1], 1);
        EXPECT_EQ(v->data.passTemplateCount[1], before + 1);
        EXPECT_TRUE(window.records.isEmpty());
        EXPECT_EQ(window.calls.filter(QRegularExpression("^storeFault cammer12/template1\\.bmp\\|.+")).size(), 2)
            << window.calls.join('\n').toStdString();
    }
    dialogs.queueAnswers({1});
    page->SlotTempDeleteCur();
    EXPECT_FALSE(QFile::exists(file(1, 1)));
    EXPECT_EQ(v->data.templateEnabled[1][1], 0);
    EXPECT_EQ(window.records, QStringList{"Camera 1 has deleted the 2 template "});
}

TEST_F(RoiTemplates, RecentNgFramesAndStoredPicturesWrapAround)
{
    open();
    roiEditState().editPass = 1;
    holdNgFrame(1, 0, 1);
    holdNgFrame(1, 1, 2);
    page->sourceCombo->setCurrentIndex(2);
    EXPECT_EQ(shown().at(0), 1);
    const int steps[] = {2, 1, 2};
    for (int want : steps) {
        page->SlotTempNext();
        EXPECT_EQ(shown().at(0), want);
    }

    const QString folder = window.recordFolder(0, 1, 0);
    QDir().mkpath(folder);
    for (int i = 0; i < 3; ++i) {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(qRgb(i * 50, 0, 0));
        const QString path = folder + QStringLiteral("/pic%1.jpg").arg(i);
        ASSERT_TRUE(img.save(path));
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(i * 10), QFileDevice::FileModificationTime);
    }
    page->detectCombo->setCurrentIndex(1);
    page->sourceCombo->setCurrentIndex(4);
    EXPECT_EQ(page->recordCount, 3);
    EXPECT_EQ(page->recordName, "pic2") << "newest first";
    page->SlotTempLast();
    EXPECT_EQ(page->recordName, "pic0") << "before the first comes the last";
    page->SlotTempNext();
    EXPECT_EQ(page->recordName, "pic2");
    EXPECT_FALSE(page->recordPicture.isNull());
}

} // namespace
