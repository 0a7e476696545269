// The self-painted slider and the select box: where each picture lands, the thumb's grab zone,
// drags that add up, the keypad behind the value box, and the select box's two screen sizes.
#include "app/languagetable.h"
#include "app/uipixmaps.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/kitlook.h"
#include "widgets/slider.h"
#include "widgets/valuewidgets.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <climits>

namespace {

// Solid pictures in place of the start-up ones, so that a grab shows which rectangle each
// picture was stretched into.
const QColor kBox(255, 255, 0), kGroove(0, 0, 255), kFill(255, 0, 255), kThumb(255, 0, 0), kBack(0, 128, 128);

QPixmap* solid(const QColor& c)
{
    auto* p = new QPixmap(16, 16);
    p->fill(c);
    return p;
}

class SliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setKitTexts();
        setScreen(1920, 1080);
        saved_ = uiPixmaps;
        uiPixmaps.edit = solid(kBox);
        uiPixmaps.sliderGroove = solid(kGroove);
        uiPixmaps.sliderFill = solid(kFill);
        uiPixmaps.sliderThumb = solid(kThumb);
        uiPixmaps.background = solid(kBack);
        ensureKeypads();
    }
    void TearDown() override
    {
        for (QPixmap* p : {uiPixmaps.edit, uiPixmaps.sliderGroove, uiPixmaps.sliderFill, uiPixmaps.sliderThumb,
                           uiPixmaps.background})
            delete p;
        uiPixmaps = saved_;
        kitHost().keypadTarget = nullptr;
        numberKeypad->hide();
        numberKeypad->setParent(nullptr);
        languageIndex = 0;
    }

    // A 1000 x 60 slider on a page, shown (so that it has had its resize) and painted once.
    Slider* makeSlider(int minimum, int maximum, int value)
    {
        page_.reset(new QWidget);
        page_->resize(1200, 700);
        auto* s = new Slider(minimum, maximum, 1, value, page_.get(), QStringLiteral("Gain"));
        s->setGeometry(10, 20, 1000, 60);
        page_->show();
        shot_ = s->grab().toImage();
        return s;
    }

    static void send(QWidget* w, QEvent::Type type, int x, int y = 30)
    {
        QMouseEvent e(type, QPointF(x, y), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }

    UiPixmaps saved_;
    std::unique_ptr<QWidget> page_;
    QImage shot_;
};

TEST_F(SliderTest, PicturesLandInTheirRectangles)
{
    Slider* s = makeSlider(0, 100, 50);
    // Groove 1000 - 370 = 630 wide; fill offset 18, span 598; half the range fills 299.
    EXPECT_EQ(s->grooveWidth(), 630);
    EXPECT_EQ(s->fillOffset(), 18);
    EXPECT_EQ(s->fillSpan(), 598);
    EXPECT_EQ(s->fillWidth(), 299);
    EXPECT_EQ(s->thumbRect(), QRect(295 + 18 + 299, 3, 10, 54));

    struct Probe {
        int x, y;
        QColor colour;
        const char* what;
    } probes[] = {
        {136, 5, kBox, "value box left edge"},       {214, 55, kBox, "value box right edge"},
        {295, 5, kGroove, "groove start"},           {924, 55, kGroove, "groove end (295 + 630 - 1)"},
        {310, 30, kGroove, "groove before the fill"}, {313, 11, kFill, "fill start"},
        {611, 48, kFill, "fill end"},                {313, 10, kGroove, "above the fill"},
        {612, 3, kThumb, "thumb top-left"},          {621, 56, kThumb, "thumb bottom-right"},
        {622, 30, kGroove, "right of the thumb"},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(shot_.pixelColor(p.x, p.y), p.colour);
    }
    EXPECT_NE(shot_.pixelColor(294, 30), kGroove);
    EXPECT_NE(shot_.pixelColor(925, 30), kGroove);

    // Buttons: "- 1" at 220, "+ 1" flush right, both on the row (60 - 28) / 2 - 6 = 10.
    EXPECT_EQ(s->minusButton()->geometry(), QRect(220, 10, 70, 41));
    EXPECT_EQ(s->plusButton()->geometry(), QRect(930, 10, 70, 41));
    EXPECT_EQ(s->minusButton()->text(), QStringLiteral("- 1"));
    EXPECT_EQ(s->plusButton()->autoRepeatDelay(), 300);
    EXPECT_EQ(s->plusButton()->autoRepeatInterval(), 50);
    EXPECT_EQ(s->valueField()->geometry(), QRect(0, 0, 0, 60));
    EXPECT_EQ(s->objectName(), QStringLiteral("Gain"));
}

TEST_F(SliderTest, GrabZoneReachesTwentyPixelsBeyondTheThumb)
{
    Slider* s = makeSlider(0, 100, 50);
    const int left = s->thumbRect().x(), right = left + 9;
    const struct {
        int x;
        bool grabs;
    } cases[] = {{left - 21, false}, {left - 20, true}, {left, true}, {right + 20, true}, {right + 21, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x - left);
        send(s, QEvent::MouseButtonPress, c.x);
        EXPECT_EQ(s->dragAnchor().x(), c.grabs ? c.x : -1);
        send(s, QEvent::MouseButtonRelease, c.x);
        EXPECT_EQ(s->dragAnchor().x(), -1);
        EXPECT_EQ(s->value(), 50);
    }
}

TEST_F(SliderTest, SlowDragsAddUpToSteps)
{
    Slider* s = makeSlider(0, 100, 50);
    QSignalSpy changed(s, &QAbstractSlider::valueChanged);
    const int x0 = s->thumbRect().x();
    send(s, QEvent::MouseButtonPress, x0);
    // One step is 598 / 100 = 5.98 pixels: three pixels move nothing and keep the anchor ...
    send(s, QEvent::MouseMove, x0 + 3);
    EXPECT_EQ(s->value(), 50);
    EXPECT_EQ(s->dragAnchor().x(), x0);
    // ... and three more make it a step, measured from the press.
    send(s, QEvent::MouseMove, x0 + 6);
    EXPECT_EQ(s->value(), 51);
    EXPECT_EQ(s->dragAnchor().x(), x0 + 6);
    // A long move backwards, then one past the end: held at the minimum.
    send(s, QEvent::MouseMove, x0 + 6 - 60);
    EXPECT_EQ(s->value(), 41);
    send(s, QEvent::MouseMove, -500);
    EXPECT_EQ(s->value(), 0);
    send(s, QEvent::MouseButtonRelease, 0);
    send(s, QEvent::MouseMove, 900);  // no drag any more
    EXPECT_EQ(s->value(), 0);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(SliderTest, WideRangesAndEqualBoundsStayDefined)
{
    // Minimum equal to maximum: no ratio; the thumb sits at the groove's start and drags do
    // nothing.
    Slider* s = makeSlider(7, 7, 7);
    EXPECT_EQ(s->fillWidth(), 0);
    EXPECT_EQ(s->thumbRect().x(), 295 + 18);
    send(s, QEvent::MouseButtonPress, 313);
    send(s, QEvent::MouseMove, 700);
    EXPECT_EQ(s->value(), 7);

    // The whole int range: steps and the fill never wrap.
    s->init(INT_MIN, INT_MAX, 1, INT_MAX, QStringLiteral("Wide"));
    s->grab();
    EXPECT_EQ(s->fillWidth(), s->fillSpan());
    s->Add();
    EXPECT_EQ(s->value(), INT_MAX);
    s->init(INT_MIN, INT_MAX, 1, 0, QStringLiteral("Wide"));
    s->grab();
    send(s, QEvent::MouseButtonPress, s->thumbRect().x());
    send(s, QEvent::MouseMove, 999);
    EXPECT_EQ(s->value(), INT_MAX);

    // A slider narrower than its fixed parts has no span: moves change nothing.
    s->init(0, 100, 1, 50, QStringLiteral("Narrow"));
    s->resize(300, 60);
    s->grab();
    EXPECT_LE(s->fillSpan(), 0);
    send(s, QEvent::MouseButtonPress, s->thumbRect().x());
    send(s, QEvent::MouseMove, s->thumbRect().x() + 50);
    EXPECT_EQ(s->value(), 50);
}

TEST_F(SliderTest, StepsAndTypedTextAreHeldInRange)
{
    Slider* s = makeSlider(10, 20, 19);
    s->Add();
    s->Add();
    EXPECT_EQ(s->value(), 20);
    s->plusButton()->click();
    EXPECT_EQ(s->value(), 20);
    s->minusButton()->click();
    EXPECT_EQ(s->value(), 19);
    const struct {
        const char* text;
        int value;
    } cases[] = {{"15", 15}, {"", 10}, {"abc", 10}, {"-3", 10}, {"99", 20}, {"99999999999999999999", 10},
                 {"4294967297", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        s->SetText(QString::fromLatin1(c.text));
        EXPECT_EQ(s->value(), c.value);
    }
}

// The ROI panel's longest captions are wider than the caption's 120 pixels at 30 px: each is
// drawn whole, smaller and on two lines where it must, and a short one stays as it was.
TEST_F(SliderTest, CaptionsAreDrawnWholeInTheirRoom)
{
    Slider* s = makeSlider(0, 255, 25);
    for (const char* caption : {"Gain", "Sensitivity", "Least Match", "Minimum score", "High temperature alarm",
                                "temperature compensation", "Reflection temperature", "フィルタ"}) {
        s->init(0, 255, 1, 25, QString::fromUtf8(caption));
        const QRect need = QFontMetrics(kitFont(s->captionPixelSize()))
                               .boundingRect(QRect(s->captionRect().topLeft(), QSize(s->captionRect().width(), 1 << 20)),
                                             s->captionFlags(), s->objectName());
        EXPECT_LE(need.width(), s->captionRect().width()) << caption << " at " << s->captionPixelSize();
        EXPECT_LE(need.height(), s->captionRect().height()) << caption << " at " << s->captionPixelSize();
    }
    s->init(0, 255, 1, 25, QStringLiteral("Gain"));
    EXPECT_EQ(s->captionPixelSize(), 30);
    EXPECT_FALSE(s->captionFlags() & Qt::TextWordWrap);
}

TEST_F(SliderTest, TapOnTheValueBoxOpensTheNumericKeypad)
{
    Slider* s = makeSlider(0, 500, 250);
    // A release outside the box opens nothing.
    send(s, QEvent::MouseButtonPress, 134);
    send(s, QEvent::MouseButtonRelease, 134);
    EXPECT_FALSE(numberKeypad->isVisible());
    EXPECT_EQ(s->value(), 250);

    send(s, QEvent::MouseButtonPress, 150);
    send(s, QEvent::MouseButtonRelease, 150);
    EXPECT_EQ(kitHost().keypadTarget.data(), s->valueField());
    ASSERT_TRUE(numberKeypad->isVisible());
    // The keypad sits in the slider's parent (the field's grandparent), under the slider.
    EXPECT_EQ(numberKeypad->parentWidget(), page_.get());
    EXPECT_GE(numberKeypad->y(), s->y() + 60);
    // The keypad empties the field as it opens; the value stays until Confirm.
    EXPECT_EQ(s->value(), 250);
    auto keyOf = [](const QString& digit) {
        for (int i = 0; i < 10; ++i)
            if (numberKeypad->digitKey(i)->text() == digit) return i;
        return -1;
    };
    QString typed;
    for (const char* d : {"4", "2", "9", "9"}) {
        numberKeypad->setContent(keyOf(QString::fromLatin1(d)));
        typed += QLatin1String(d);
        EXPECT_EQ(s->value(), 250) << "typing " << d << " changed the value before Confirm";
        // The value box shows what is typed so far, as the probe is told.
        EXPECT_EQ(s->shownValue(), typed);
        s->grab();
        EXPECT_EQ(s->property("paintedTexts").toList().value(0).toMap().value(QStringLiteral("text")).toString(), typed);
    }
    numberKeypad->confirmKey()->click();
    EXPECT_FALSE(numberKeypad->isVisible());
    EXPECT_EQ(s->value(), 500) << "4299 held at the maximum";
    EXPECT_EQ(s->shownValue(), QStringLiteral("500"));

    // Dismissed without Confirm (the keypad hidden by a tap elsewhere): nothing changes, and a
    // later Confirm for another field does not reach this slider.
    send(s, QEvent::MouseButtonPress, 150);
    send(s, QEvent::MouseButtonRelease, 150);
    ASSERT_TRUE(numberKeypad->isVisible());
    numberKeypad->setContent(keyOf(QStringLiteral("7")));
    numberKeypad->hide();
    EXPECT_EQ(s->value(), 500);
    Edit other(1, page_.get(), 1);
    kitHost().keypadTarget = &other;
    other.setText(QStringLiteral("3"));
    numberKeypad->HideUpdate();
    EXPECT_EQ(s->value(), 500);

    // Confirm on an emptied field keeps the value; a typed number is taken.
    send(s, QEvent::MouseButtonPress, 150);
    send(s, QEvent::MouseButtonRelease, 214);  // the box's last column still counts
    ASSERT_EQ(kitHost().keypadTarget.data(), s->valueField());
    numberKeypad->confirmKey()->click();
    EXPECT_EQ(s->value(), 500);
    send(s, QEvent::MouseButtonPress, 150);
    send(s, QEvent::MouseButtonRelease, 150);
    numberKeypad->setContent(keyOf(QStringLiteral("3")));
    numberKeypad->setContent(keyOf(QStringLiteral("0")));
    numberKeypad->confirmKey()->click();
    EXPECT_EQ(s->value(), 30);
}

TEST_F(SliderTest, SelectBoxFollowsTheScreenWidth)
{
    const struct {
        int screenWidth, mode;
        QSize size;
        QRect first, second;
        int row1, row2;
    } cases[] = {
        {1024, 1, {420, 180}, {140, 105, 140, 60}, {}, 121, -1},
        {1025, 1, {750, 370}, {265, 220, 220, 100}, {}, 121, -1},
        {1024, 2, {420, 180}, {30, 105, 140, 60}, {240, 105, 140, 60}, 122, 123},
        {1920, 2, {750, 370}, {100, 220, 220, 100}, {430, 220, 220, 100}, 122, 123},
        {1920, 0, {750, 370}, {}, {}, -1, -1},
    };
    for (int lang : {0, 1}) {
        languageIndex = lang;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.screenWidth << " mode " << c.mode << " lang " << lang);
            setScreen(c.screenWidth, 768);
            v_SelectBox box(30, 40, nullptr, c.mode);
            EXPECT_EQ(box.geometry(), QRect(QPoint(30, 40), c.size));
            EXPECT_EQ(box.windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::CustomizeWindowHint));
            if (c.row1 < 0) {
                EXPECT_EQ(box.firstButton(), nullptr);
            } else {
                ASSERT_NE(box.firstButton(), nullptr);
                EXPECT_EQ(box.firstButton()->geometry(), c.first);
                EXPECT_EQ(box.firstButton()->text(), LanguageTable[c.row1 * 4 + lang]);
            }
            if (c.row2 < 0) {
                EXPECT_EQ(box.secondButton(), nullptr);
            } else {
                ASSERT_NE(box.secondButton(), nullptr);
                EXPECT_EQ(box.secondButton()->geometry(), c.second);
                EXPECT_EQ(box.secondButton()->text(), LanguageTable[c.row2 * 4 + lang]);
            }
        }
    }
    languageIndex = 1;
    setScreen(1024, 768);
    EXPECT_EQ(LanguageTable[121 * 4 + 1], QStringLiteral("Confirm"));
}

TEST_F(SliderTest, SelectBoxKeepsItsPlaceAndAnswers)
{
    setScreen(1920, 1080);
    v_SelectBox box(100, 120, nullptr, 2);
    box.setText(QStringLiteral("Download the new version?"));
    box.show();
    EXPECT_EQ(box.geometry(), QRect(100, 120, 750, 370));
    box.hide();
    box.setGeometry(0, 0, 300, 100);
    box.show();
    EXPECT_EQ(box.geometry(), QRect(100, 120, 750, 370));

    // Painted: background picture inside, white border of 5 pixels, red text in the upper half.
    const QImage img = box.grab().toImage();
    EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(10, 300), kBack);
    int red = 0;
    for (int y = 0; y < 185; ++y)
        for (int x = 0; x < 750; ++x)
            if (img.pixelColor(x, y).red() > 200 && img.pixelColor(x, y).green() < 60) ++red;
    EXPECT_GT(red, 100);
    box.hide();

    QTimer::singleShot(0, box.secondButton(), &QAbstractButton::click);
    EXPECT_EQ(box.exec(), QDialog::Rejected);
    QTimer::singleShot(0, box.firstButton(), &QAbstractButton::click);
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

}  // namespace
