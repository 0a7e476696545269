// Dialog frame, wait dialog, text panel and the kit's style functions.
#include "app/languagetable.h"
#include "tests/widgets/kitsetup.h"
#include "widgets/dialogframe.h"
#include "widgets/edit.h"
#include "widgets/kitlook.h"
#include "widgets/kitresources.h"
#include "widgets/kitstyle.h"

#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// A global because a Qt message handler is a plain function that can't capture. collect() appends
// to it, and the test that uses it clears it first.
QStringList gMessages;
// The window flags a widget was given, without the window type Qt adds to a top-level one.
Qt::WindowFlags flagsOf(const QWidget& w) { return w.windowFlags() & ~Qt::WindowType_Mask; }

// Keeps the text and drops type and context. Nothing is passed on to the handler before it, so
// messages stay silent while it is installed. The append takes no lock, which suits a short
// stretch on the GUI thread.
void collect(QtMsgType, const QMessageLogContext&, const QString& msg) { gMessages << msg; }

TEST(DialogFrame, StructureTitleBarAndOk)
{
    setKitTexts();
    setScreen(1920, 1080);
    gMessages.clear();
    // Installed around the constructor alone, since the log line is written while the frame is
    // built. The previous handler is back before the first check, so later messages take their
    // normal way.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    CComp_DialogFrame frame(QStringLiteral("网络设置"), nullptr);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(gMessages.contains(QStringLiteral("open dialog: \"网络设置\""))) << gMessages.join('|').toStdString();

    EXPECT_EQ(flagsOf(frame), Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // The screen is larger than 1000x800 both ways, so the minimum is not cut down here;
    // MinimumSizeFitsTheScreen covers the smaller ones.
    EXPECT_EQ(frame.minimumSize(), QSize(1000, 800));
    auto* outer = qobject_cast<QVBoxLayout*>(frame.layout());
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->count(), 2);
    EXPECT_EQ(outer->spacing(), 5);
    EXPECT_EQ(outer->contentsMargins(), QMargins(0, 0, 0, 5));
    QWidget* titleBar = outer->itemAt(0)->widget();
    ASSERT_NE(titleBar, nullptr);
    EXPECT_EQ(titleBar->minimumHeight(), 60);
    EXPECT_EQ(titleBar->maximumHeight(), 60);
    EXPECT_EQ(titleBar->styleSheet(), QStringLiteral("color:white;background-color:rgb(80,80,80);font-size:32px"));
    EXPECT_EQ(titleBar->layout(), frame.titleLayout());
    EXPECT_EQ(outer->itemAt(1)->widget(), frame.contentWidget());
    EXPECT_EQ(frame.titleLabel()->parentWidget(), titleBar);
    EXPECT_EQ(frame.titleLabel()->text(), QStringLiteral("网络设置"));
    EXPECT_EQ(frame.titleLayout()->contentsMargins(), QMargins(8, 0, 8, 0));

    // OK reads Confirm in the interface language, wide enough for it, and ends the dialog with
    // Accepted when pressed.
    for (int lang = 0; lang < 4; ++lang) {
        // Set before the frame is built, and each pass builds a new one, so that the button gets
        // its text in this language. The table is flat with four languages to a row: row 121 in
        // language 2 is entry 121 * 4 + 2 = 486.
        languageIndex = lang;
        CComp_DialogFrame f(QStringLiteral("t"), nullptr);
        EXPECT_EQ(f.okButton()->text(), LanguageTable[121 * 4 + lang]);
        // The text's advance in the 32 pixel font plus 20 pixels of room. It is a lower bound, as
        // a short word may leave the button wider than that.
        EXPECT_GE(f.okButton()->width(), QFontMetrics(kitFont(32)).horizontalAdvance(f.okButton()->text()) + 20) << lang;
    }
    // A global that outlives the test, so it must not stay at 3 after the loop.
    languageIndex = 0;
    QPushButton* ok = frame.okButton();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->size(), QSize(100, 50));
    // The zero timer can fire only once exec() runs its event loop, so the press meets an open
    // dialog. No release is sent: exec() returns only if the press alone ends it.
    QTimer::singleShot(0, ok, [ok] { QTest::mousePress(ok, Qt::LeftButton); });
    EXPECT_EQ(frame.exec(), QDialog::Accepted);
    // Completes the click after exec() has returned, so the button is not left held down.
    QTest::mouseRelease(ok, Qt::LeftButton);

    frame.setTitle(QStringLiteral("WLAN"));
    EXPECT_EQ(frame.titleLabel()->text(), QStringLiteral("WLAN"));
}

TEST(DialogFrame, InsertedWidgetsGoBetweenStretchAndOkInOrder)
{
    setScreen(1920, 1080);
    CComp_DialogFrame frame(QStringLiteral("t"), nullptr);
    // Created without a parent. Once they are in the title layout, Qt makes them children of the
    // title bar, so the frame deletes them and the test must not.
    auto* cancel = new QPushButton(QStringLiteral("cancel"));
    auto* apply = new QPushButton(QStringLiteral("apply"));
    // Each insertion lands directly before OK: cancel takes index 2 and pushes OK to 3, then apply
    // takes 3 and pushes OK to 4.
    frame.insertWidget(cancel);
    frame.insertWidget(apply);
    QHBoxLayout* l = frame.titleLayout();
    ASSERT_EQ(l->count(), 5);
    EXPECT_EQ(l->itemAt(0)->widget(), frame.titleLabel());
    EXPECT_NE(l->itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(l->itemAt(2)->widget(), cancel);
    EXPECT_EQ(l->itemAt(3)->widget(), apply);
    EXPECT_EQ(l->itemAt(4)->widget(), frame.okButton());
}

TEST(DialogFrame, MinimumSizeFitsTheScreen)
{
    // Width and height are limited separately, each to the smaller of the wanted size and the
    // screen's. At 1024x768 the width stays 1000 and only the height drops, from 800 to 768.
    const struct {
        int w, h;
        QSize minimum;
    } cases[] = {{1920, 1080, {1000, 800}}, {1024, 768, {1000, 768}}, {800, 600, {800, 600}}};
    for (const auto& c : cases) {
        setScreen(c.w, c.h);
        CComp_DialogFrame frame(QStringLiteral("t"), nullptr);
        EXPECT_EQ(frame.minimumSize(), c.minimum) << c.w << "x" << c.h;
    }
    setScreen(1920, 1080);
}

TEST(DialogFrame, StyleFunctions)
{
    // Comes before the pictures are loaded, because a resource path that isn't registered gives a
    // null pixmap and not an error.
    initKitResources();
    for (const char* res : {":/img/Resources/RadioBox1.png", ":/img/Resources/RadioBox2.png",
                            ":/img/Resources/RightTriangle.png", ":/img/Resources/DownTriangle.png"})
        EXPECT_FALSE(QPixmap(QString::fromLatin1(res)).isNull()) << res;

    QWidget w;
    // The caller's rules go after the built-in ones, so at equal specificity they win. The 21
    // braces counted below include the one passed here, which leaves 20 built-in rules.
    CComp_DialogFrame::dialogStyle(&w, QStringLiteral("QLabel{color:red;}"));
    EXPECT_TRUE(w.styleSheet().startsWith(QStringLiteral("QDialog{background-color:rgb(110,110,110);outline:0px;")));
    EXPECT_TRUE(w.styleSheet().endsWith(QStringLiteral("QLineEdit:focus{background:white;color:black;}QLabel{color:red;}")));
    EXPECT_EQ(w.styleSheet().count(QLatin1Char('{')), 21);

    QComboBox box;
    auto* delegate = new QStyledItemDelegate(&box);
    CComp_DialogFrame::comboBoxStyle(&box, delegate, QString());
    EXPECT_EQ(box.itemDelegate(), delegate);
    EXPECT_EQ(box.styleSheet(), CComp_DialogFrame::comboBoxSheet());
    EXPECT_EQ(box.styleSheet().count(QLatin1Char('{')), 7);
    // The list that drops down reads as large as the box.
    EXPECT_TRUE(box.styleSheet().contains(QStringLiteral("QComboBox QAbstractItemView{font-size:22px;}")));

    QPushButton b;
    // Colour and font size go into the normal state only; the pressed colours are fixed. The "x"
    // just marks where the extra text lands.
    CComp_DialogFrame::buttonStyle(&b, QStringLiteral("#00BCD4"), 26, QStringLiteral("x"));
    EXPECT_EQ(b.styleSheet(), QStringLiteral("QPushButton{outline:0px;border:none;font-size:26px;color:white;"
                                             "background-color:#00BCD4;}QPushButton:pressed{color:#ffffff;"
                                             "background:#f1c232;}x"));
    QLineEdit e;
    CComp_DialogFrame::lineEditStyle(&e, QString());
    EXPECT_TRUE(e.styleSheet().startsWith(QStringLiteral("QLineEdit{color:white;font-size:20px;border: 1px solid")));
    CComp_DialogFrame::dialogStyle(nullptr, QString());  // no widget: nothing happens
}

// ---------------------------------------------------------------------------------------------

// The wait dialog ends its exec() in every order of events, and never waits for the global pool.
class DiaWaitTest : public ::testing::Test {
protected:
    // A hung dialog ends after 10 s as Rejected instead of hanging the test program.
    static int execGuarded(CComp_DiaWait& w)
    {
        // The dialog is the timer's context object, so a timer still pending when the dialog is
        // destroyed is dropped and never reaches a dead object.
        QTimer::singleShot(10000, &w, &QDialog::reject);
        return w.exec();
    }
};

TEST_F(DiaWaitTest, ImmediateTaskRunsOnItsOwnThreadAndCloses)
{
    // Atomic because the worker thread writes it and the GUI thread reads it.
    std::atomic<QThread*> ranOn{nullptr};
    CComp_DiaWait w([&] { ranOn = QThread::currentThread(); }, nullptr);
    EXPECT_EQ(w.size(), QSize(64, 64));
    EXPECT_EQ(flagsOf(w), Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(execGuarded(w), QDialog::Accepted);
    EXPECT_NE(ranOn.load(), nullptr);
    EXPECT_NE(ranOn.load(), QThread::currentThread());
    EXPECT_EQ(ranOn.load(), w.worker());
}

TEST_F(DiaWaitTest, ClosesWhileTheGlobalPoolIsFull)
{
    // What the UDP receive loops do for good: hold every thread of the global pool.
    QThreadPool* pool = QThreadPool::globalInstance();
    // Starts with no permits, so every pool task blocks in acquire() and occupies its thread until
    // the release below.
    QSemaphore hold;
    for (int i = 0; i < pool->maxThreadCount(); ++i) pool->start([&hold] { hold.acquire(); });
    std::atomic<bool> ran{false};
    {
        // A dialog that queued its task in the global pool would never get a thread here, and the
        // guard would end it as Rejected.
        CComp_DiaWait w([&] { ran = true; }, nullptr);
        EXPECT_EQ(execGuarded(w), QDialog::Accepted);
    }
    EXPECT_TRUE(ran);
    // The tasks hold a reference to the semaphore, so they must be released and finished before it
    // goes out of scope. The checks above are EXPECT and not ASSERT so that a failure still gets
    // here.
    hold.release(pool->maxThreadCount());
    pool->waitForDone();
}

TEST_F(DiaWaitTest, TaskEndingBeforeExecStillEndsIt)
{
    // Declared before the dialog so that it is destroyed after it; the task uses it from the
    // worker thread.
    QSemaphore done;
    CComp_DiaWait w([&] { done.release(); }, nullptr);
    // Returns only because the constructor already starts the task. If exec() started it, this
    // would block for good.
    done.acquire();  // a slow GUI thread: the task is over before exec()
    EXPECT_EQ(execGuarded(w), QDialog::Accepted);

    // Even when the caller let events run in between, so that finish() came before exec().
    CComp_DiaWait w2([] {}, nullptr);
    // First the thread ends, then processEvents() delivers what it queued for the GUI thread.
    // QDialog::exec() opens a new loop that an earlier finish can't end by itself, so the dialog
    // has to remember that its task is over.
    w2.worker()->wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(execGuarded(w2), QDialog::Accepted);
}

TEST_F(DiaWaitTest, SlowTaskKeepsTheIndicatorUpUntilItReturns)
{
    QSemaphore go;
    std::atomic<bool> finished{false};
    // A plain bool will do: the timer's lambda and the checks both run on the GUI thread.
    bool visibleWhileRunning = false;
    CComp_DiaWait w(
        [&] {
            go.acquire();
            finished = true;
        },
        nullptr);
    // Fires inside exec(), which also shows that the GUI thread keeps handling events while the
    // task blocks. The flag is read before go.release(), so the task can't have finished yet.
    QTimer::singleShot(300, &w, [&] {
        visibleWhileRunning = w.isVisible() && !finished;
        go.release();
    });
    EXPECT_EQ(execGuarded(w), QDialog::Accepted);
    EXPECT_TRUE(visibleWhileRunning);
    EXPECT_TRUE(finished);
}

TEST_F(DiaWaitTest, DestructorWaitsForTheTaskAndExceptionsStayInside)
{
    QSemaphore go;
    std::atomic<bool> finished{false};
    {
        CComp_DiaWait w(
            [&] {
                go.acquire();
                QThread::msleep(50);
                finished = true;
            },
            nullptr);
        // The dialog is destroyed without exec() while the task still sleeps its 50 ms. Without a
        // wait in the destructor, finished would still be false below, and the task would go on
        // using locals of this test.
        go.release();
    }
    EXPECT_TRUE(finished);

    // An exception that left the thread's function would terminate the whole program. It has to be
    // caught on the worker, and the dialog still ends as Accepted.
    CComp_DiaWait thrower([] { throw std::runtime_error("no network"); }, nullptr);
    EXPECT_EQ(execGuarded(thrower), QDialog::Accepted);
}

// ---------------------------------------------------------------------------------------------

TEST(TextShowWidget, PanelAndCloseButton)
{
    TextShowWidget panel(nullptr);
    EXPECT_EQ(panel.size(), QSize(560, 300));
    EXPECT_EQ(flagsOf(panel), Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    EXPECT_EQ(panel.browser()->size(), QSize(560, 300));
    // The browser fills the whole panel and the button lies over its top right corner: 500 + 60 =
    // 560, the panel's width.
    EXPECT_EQ(panel.closeButton()->geometry(), QRect(500, 0, 60, 60));
    EXPECT_EQ(panel.closeButton()->iconSize(), QSize(40, 40));
    EXPECT_TRUE(panel.closeButton()->text().isEmpty());
    panel.show();
    QSignalSpy hidden(&panel, &TextShowWidget::sigHideWidget);
    QTest::mouseClick(panel.closeButton(), Qt::LeftButton);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_FALSE(panel.isVisible());
}

TEST(KitStyle, SchemesGiveTheirSheets)
{
    QPushButton b;
    C_Type_COM().setButtonScheme(&b, 2);
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(b.styleSheet(), QStringLiteral("QPushButton{border-style:none;padding:3px;border-radius:5px;color:#FFFFFF;"
                                             "background:#3498DB;}QPushButton:hover{color:#E5FEFF;background:#5DACE4;}"
                                             "QPushButton:pressed{color:#A0DAFB;background:#2483C7;}"));
    // The nearest values outside the schemes 0 to 3. Neither may fail, and the button must show
    // the blue of scheme 2 afterwards.
    for (int bad : {-1, 4}) {
        C_Type_COM::setButtonScheme(&b, bad);
        EXPECT_TRUE(b.styleSheet().contains(QStringLiteral("#3498DB")));
    }

    // Indexed by scheme number. Only the border of the focused field differs between schemes; the
    // resting border is #DCE4EC in all four.
    const char* focus[4] = {"#34495E", "#1ABC9C", "#3498DB", "#E74C3C"};
    for (int s = 0; s < 4; ++s) {
        QLineEdit e;
        C_Type_COM::setLineEditScheme(&e, s);
        EXPECT_EQ(e.styleSheet(), QStringLiteral("QLineEdit{border-style:none;padding:1px;border-radius:5px;border:2px "
                                                 "solid #DCE4EC;}QLineEdit:focus{border:2px solid %1;}")
                                      .arg(QLatin1String(focus[s])));
    }
    // The framed edit fields carry scheme 2.
    QLineEdit scheme2;
    C_Type_COM::setLineEditScheme(&scheme2, 2);
    Edit framed(0, nullptr, 1);
    EXPECT_EQ(framed.styleSheet(), scheme2.styleSheet());

    QProgressBar bar;
    // The first colour serves as both background and border, the second fills the chunk.
    C_Type_COM::setProgressBarQss(&bar, QStringLiteral("#E8EDF2"), QStringLiteral("#E74C3C"));
    EXPECT_EQ(bar.styleSheet(), QStringLiteral("QProgressBar{font:9pt;height:8px;background:#E8EDF2;border-radius:8px;"
                                               "text-align:center;border:1px solid #E8EDF2;}"
                                               "QProgressBar:chunk{border-radius:8px;background-color:#E74C3C;}"));
    QSlider slider;
    // The sheet is long, so it is checked in pieces. The red #E74C3C is what scheme 3 contributes,
    // the same as focus[3] above.
    C_Type_COM::setSliderScheme(&slider, 3);
    const QString sheet = slider.styleSheet();
    EXPECT_TRUE(sheet.startsWith(QStringLiteral("QSlider::groove:horizontal,QSlider::add-page:horizontal{height:14px;"
                                                "border-radius:4px;background:#FFFBF0;}")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("margin-top:-3px;margin-bottom:-3px;border-radius:6px;")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("stop:0.8 #E74C3C);}")));
    EXPECT_TRUE(sheet.endsWith(QStringLiteral("stop:1 rgba(50,50,50, 255), stop:0 blue)}")));
    EXPECT_TRUE(C_Type_COM::scrollAreaStyle().startsWith(QStringLiteral("QWidget{background-color:rgb(110,110,110);")));
}

}  // namespace
