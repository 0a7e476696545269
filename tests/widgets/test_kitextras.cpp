// The kit's ready components and the directory listings (checked against ls and find on a
// real tree).
#include "tests/support/tempworkdir.h"
#include "widgets/dirlisting.h"
#include "widgets/kitextras.h"
#include "tests/support/eventwait.h"

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

TEST(Splash, ProgressOnlyMovesForwardThroughSetProgress)
{
    SplashFrameInit splash;
    // Masking out the window type leaves only the hint flags to compare.
    EXPECT_EQ(splash.windowFlags() & ~Qt::WindowType_Mask,
              Qt::WindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint));
    EXPECT_EQ(splash.progressBar()->size(), QSize(300, 30));
    // setProgress: held to 0..100 and never below the progress already shown.
    const int sets[][2] = {{-5, 0}, {150, 100}, {30, 100}};
    // The rows share one splash and build on each other: -5 is held to 0, 150 to 100, and 30 then
    // leaves 100 standing. Their order matters.
    for (const auto& s : sets) {
        splash.setProgress(s[0]);
        EXPECT_EQ(splash.progress(), s[1]) << s[0];
    }

    SplashFrameInit second;
    // Again one running state. After 60, setting 30 changes nothing, but adding -20 gives 40, from
    // where setting 50 moves forward again. Adding 70 would make 120 and is held to 100; adding
    // -250 gives -150, as addProgress has no lower limit.
    const struct {
        char op;  // 's' setProgress, 'a' addProgress
        int arg, expected;
    } more[] = {{'s', 60, 60}, {'s', 30, 60}, {'a', -20, 40}, {'s', 50, 50}, {'a', 70, 100}, {'a', -250, -150}};
    for (const auto& s : more) {
        if (s.op == 's') second.setProgress(s.arg);
        else second.addProgress(s.arg);
        EXPECT_EQ(second.progress(), s.expected) << s.op << s.arg;
    }
    // QProgressBar ignores a value outside its range, so the stored progress and the bar can
    // differ, here -150 against 100.
    EXPECT_EQ(second.progressBar()->value(), 100);  // the bar keeps its last value in range
}

TEST(IPAddressEdite, SetGetAndPeriodMovesOn)
{
    IPAddressEdite ip(nullptr);
    const struct {
        const char* in;
        const char* fields[4];
    } sets[] = {{"192.168.1.20", {"192", "168", "1", "20"}},
                {"192.168.1", {"0", "0", "0", "0"}},
                {"10..0.0.1", {"10", "0", "0", "1"}},
                {"1.2.3.4.5", {"0", "0", "0", "0"}},
                {"", {"0", "0", "0", "0"}}};
    // An address needs exactly four non-empty parts. "10..0.0.1" passes because the empty part is
    // skipped, leaving 10, 0, 0 and 1; three or five parts set all fields to 0. The one widget is
    // reused, so the zeros also show that the previous address is replaced.
    for (const auto& s : sets) {
        ip.setIP(QString::fromLatin1(s.in));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ip.field(i)->text(), QLatin1String(s.fields[i])) << s.in << i;
    }
    for (int i = 0; i < 4; ++i) ip.field(i)->clear();
    EXPECT_EQ(ip.getIP(), QStringLiteral("0.0.0.0"));
    ip.setIP(QStringLiteral("192.168.7.1"));
    ip.field(2)->clear();
    EXPECT_EQ(ip.getIP(), QStringLiteral("192.168..1"));

    ip.setReadOnly(true);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ip.field(i)->isReadOnly());
    ip.setReadOnly(false);

    // Typing "10.2" into the first field: the period moves to the second one and is refused.
    for (int i = 0; i < 4; ++i) ip.field(i)->clear();
    ip.show();
    // QApplication::focusWidget() needs an active window, so activation comes before setFocus, and
    // the ASSERT stops the test if the keys would go nowhere.
    QApplication::setActiveWindow(&ip);
    ip.field(0)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), ip.field(0));
    // Created after the fields are cleared, so that it records only what the typing causes.
    QSignalSpy changed(&ip, &IPAddressEdite::sigChangeStr);
    QTest::keyClicks(ip.field(0), QStringLiteral("10"));
    QTest::keyClick(ip.field(0), Qt::Key_Period, Qt::NoModifier);
    EXPECT_EQ(QApplication::focusWidget(), ip.field(1));
    QTest::keyClicks(ip.field(1), QStringLiteral("2"));
    EXPECT_EQ(ip.field(0)->text(), QStringLiteral("10"));
    EXPECT_EQ(ip.field(1)->text(), QStringLiteral("2"));
    ASSERT_FALSE(changed.isEmpty());
    // The signal carries the whole address, with empty fields left as gaps between the periods.
    EXPECT_EQ(changed.last().at(0).toString(), QStringLiteral("10.2.."));
    // Three digits at most; letters are refused. (Above 255 is only "intermediate" to the
    // validator: the field holds it but reports no acceptable input.)
    QTest::keyClicks(ip.field(1), QStringLiteral("x997"));
    EXPECT_EQ(ip.field(1)->text(), QStringLiteral("299"));
    EXPECT_FALSE(ip.field(1)->hasAcceptableInput());
    // Such an address is not taken: the field is named.
    ip.field(0)->setText(QStringLiteral("10"));
    ip.field(2)->setText(QStringLiteral("0"));
    ip.field(3)->setText(QStringLiteral("1"));
    EXPECT_EQ(ip.badField(), 1);
    ip.field(1)->setText(QStringLiteral("255"));
    EXPECT_EQ(ip.badField(), -1);
    ip.field(3)->clear();
    EXPECT_EQ(ip.badField(), 3);
}

TEST(EditComboBox, SquareDropDownReturnIgnoredPressReported)
{
    CComp_EditComboBox box(nullptr);
    box.resize(200, 40);
    box.show();
    // The arrow is a square 4 pixels smaller than the box's height: 40 gives 36, and 60 gives 56
    // after the second resize. The check follows show() because Qt delivers a hidden widget's
    // resize event only then.
    EXPECT_TRUE(box.styleSheet().contains(QStringLiteral("width: 36px;height: 36px;border-style:none;")));
    box.resize(200, 60);
    EXPECT_TRUE(box.styleSheet().contains(QStringLiteral("QComboBox::down-arrow{width: 56px;height: 56px;")));

    QApplication::setActiveWindow(&box);
    box.setFocus();
    QTest::keyClicks(&box, QStringLiteral("mould"));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.count(), 0);  // Return would otherwise have added the text as an item
    EXPECT_EQ(box.currentText(), QStringLiteral("mould"));

    QSignalSpy clicks(&box, &CComp_EditComboBox::click);
    // Sent to the box itself and without a release, so the signal has to come from the press
    // alone.
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);

    // Focus coming back selects the whole text.
    box.clearFocus();
    box.lineEdit()->deselect();
    box.setFocus();
    // Lets a selection made only after the focus event take effect before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(box.lineEdit()->selectedText(), QStringLiteral("mould"));
}

TEST(LabStatus, PicturesFollowTheStatus)
{
    CComp_LabStatus label(nullptr);
    EXPECT_EQ(label.size(), QSize(35, 35));
    ASSERT_TRUE(label.waitMovie()->isValid());
    EXPECT_EQ(label.waitMovie()->frameCount(), 12);
    // A new label starts in status 1, the waiting state, with its animation running. Status 0 is
    // the success picture and 2 the error picture.
    EXPECT_EQ(label.status(), 1);
    EXPECT_EQ(label.waitMovie()->state(), QMovie::Running);

    label.setStatus(0);
    EXPECT_EQ(label.waitMovie()->state(), QMovie::NotRunning);
    // Qt::ReturnByValue picks the overload that returns a pixmap instead of a pointer.
    const QImage ok = label.pixmap(Qt::ReturnByValue).toImage();
    ASSERT_FALSE(ok.isNull());
    // Column 17 is the middle of the 35-pixel label. Comparing two channels, not an exact colour,
    // leaves room for shading in the picture.
    EXPECT_GT(ok.pixelColor(17, 8).green(), ok.pixelColor(17, 8).red());  // green badge
    label.setStatus(2);
    const QImage error = label.pixmap(Qt::ReturnByValue).toImage();
    EXPECT_GT(error.pixelColor(17, 8).red(), error.pixelColor(17, 8).green());  // red badge
    label.setStatus(7);  // unknown: picture stays, status is stored
    EXPECT_EQ(label.status(), 7);
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).toImage(), error);
    label.setStatus(1);
    EXPECT_EQ(label.waitMovie()->state(), QMovie::Running);
    // The test never calls show(), so the label has made itself visible.
    EXPECT_TRUE(label.isVisible());
}

TEST(MulCheckbox, ItemsAreCheckBoxesInTheListPopup)
{
    // Declared before the box and so destroyed after it; otherwise the page would try to delete a
    // child that lives on the stack.
    QWidget page;
    MulCheckbox box(&page);
    box.addItem(QStringLiteral("Prod"), true);
    box.addItem(QStringLiteral("Mold"), false);
    // The combo box works directly on the list widget's model and view, which is why the check
    // boxes can be reached as item widgets of the list's rows.
    EXPECT_EQ(box.model(), box.listWidget()->model());
    EXPECT_EQ(box.view(), box.listWidget());
    ASSERT_EQ(box.listWidget()->count(), 2);
    auto* first = qobject_cast<QCheckBox*>(box.listWidget()->itemWidget(box.listWidget()->item(0)));
    auto* second = qobject_cast<QCheckBox*>(box.listWidget()->itemWidget(box.listWidget()->item(1)));
    // qobject_cast yields null for a widget of another class, so this also proves that the rows
    // hold check boxes.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text(), QStringLiteral("Prod"));
    EXPECT_EQ(first->checkState(), Qt::Checked);
    EXPECT_EQ(second->checkState(), Qt::Unchecked);
    EXPECT_EQ(first->width(), 200);
}

TEST(KitDialogs, ProgressChoiceAndMessageBox)
{
    CComp_ProgressDialog progress(nullptr);
    EXPECT_EQ(progress.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    EXPECT_EQ(progress.labelText(), QStringLiteral("please wait..."));
    EXPECT_EQ(progress.maximum(), 100);
    // Zero removes QProgressDialog's default delay of four seconds before it appears.
    EXPECT_EQ(progress.minimumDuration(), 0);
    EXPECT_TRUE(progress.styleSheet().startsWith(QStringLiteral("QProgressDialog{background-color:#606060;")));
    // With false, the sheet lacks the QProgressDialog rule that the dialog's own sheet begins
    // with.
    EXPECT_FALSE(CComp_ProgressDialog::progressSheet(false).contains(QStringLiteral("QProgressDialog")));

    CComp_MoreDialog more(QStringLiteral("Parameter group"), nullptr);
    more.messageLabel()->setText(QStringLiteral("Choose one"));
    more.addButton(QStringLiteral("backup"));
    more.addButton(QStringLiteral("restore"));
    EXPECT_EQ(more.width(), 500);
    EXPECT_EQ(more.buttonLayout()->count(), 2);
    QSignalSpy chosen(&more, &CComp_MoreDialog::sigClick);
    auto* restore = qobject_cast<QPushButton*>(more.buttonLayout()->itemAt(1)->widget());
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->size(), QSize(500, 40));
    // exec() blocks, so the click is queued beforehand and delivered once its event loop runs.
    QTimer::singleShot(0, restore, &QPushButton::click);
    EXPECT_EQ(more.exec(), QDialog::Accepted);
    ASSERT_EQ(chosen.count(), 1);
    // exec() only reports Accepted; the choice itself travels in sigClick as the button's text.
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("restore"));

    // Closing gives -1, so a caller can tell it from Cancel, which is 0. A test for nonzero would
    // take closing for a yes.
    const struct {
        const char* button;
        int result;
    } answers[] = {{"ok", QDialog::Accepted}, {"cancel", QDialog::Rejected}, {"close", -1}};
    for (const auto& a : answers) {
        CComp_SimpMsgBox box(QStringLiteral("Restore the factory settings?"), nullptr);
        EXPECT_EQ(box.okButton()->text(), QStringLiteral("确定"));
        EXPECT_EQ(box.cancelButton()->text(), QStringLiteral("取消"));
        EXPECT_EQ(box.closeButton()->geometry(), QRect(360, 0, 40, 40));
        EXPECT_FALSE(box.closeButton()->icon().isNull());
        // findChild searches by object name, so "ok", "cancel" and "close" must remain the
        // buttons' object names.
        QPushButton* b = box.findChild<QPushButton*>(QLatin1String(a.button));
        QTimer::singleShot(0, b, &QPushButton::click);
        EXPECT_EQ(box.exec(), a.result) << a.button;
    }
}

// ---------------------------------------------------------------------------------------------

// Runs a program without a shell in the C locale; its standard output.
QString run(const QString& program, const QStringList& args, const QString& workDir = QString())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // In the C locale ls sorts by byte value, capitals before small letters, whatever the
    // machine's own settings. The expected order in the tests depends on it.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(program, args);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a string. After a failure the output read so far is still returned.
    EXPECT_TRUE(processFinished(p, 30000)) << program.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// What the station read from "ls -F <dir> | grep /$" ...
QString subdirsByLs(const QString& dir)
{
    QString result;
    // -F marks a directory with '/' and a symbolic link with '@', so a link to a directory is left
    // out. "--" keeps a path that begins with '-' from being read as an option.
    for (QString line : run(QStringLiteral("ls"), {QStringLiteral("-F"), QStringLiteral("--"), dir})
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.endsWith(QLatin1Char('/'))) continue;
        // A file name cannot contain '/', so only the mark is removed: "beta dir/" becomes "beta
        // dir;".
        result += line.remove(QLatin1Char('/')) + QLatin1Char(';');
    }
    return result;
}

// ... and from "ls -R" run in the directory.
QString recursiveByLs(const QString& dir)
{
    QJsonObject o;
    // ls -R separates directories by a blank line. "./alpha:" followed by its entries splits at
    // the colon into the key "./alpha" and the value "\none.bmp\nsub". A block with another colon,
    // such as that of Zeta with "has:colon", gives three parts and is dropped.
    for (const QString& block : run(QStringLiteral("ls"), {QStringLiteral("-R")}, dir).split(QStringLiteral("\n\n"))) {
        const QStringList parts = block.split(QLatin1Char(':'));
        if (parts.size() == 2) o.insert(parts.at(0), parts.at(1));
    }
    // QJsonObject keeps its keys sorted, so the text can be compared without regard to the order
    // of insertion.
    return o.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

// Each test gets a freshly built tree, which both the listing functions and the external programs
// read.
class Listing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A root whose path has a blank in it, as a USB stick's label may.
        root_ = wd_.file(QStringLiteral("stick label/export"));
        // The names hold blanks, a ';' and a "$(...)" that a shell would act on, plus a hidden
        // directory that must not be listed. A failed ASSERT here in SetUp also keeps the test
        // body from running.
        for (const char* d : {"alpha/sub/deeper", "beta dir", "Zeta", ".hidden/inside", "q;touch pwned/inner",
                              "$(touch pwned2)", "empty/last"})
            ASSERT_TRUE(QDir().mkpath(root_ + QLatin1Char('/') + QLatin1String(d)));
        for (const char* f : {"file.txt", "alpha/one.bmp", "alpha/sub/deeper/template0.bmp", "Zeta/has:colon",
                              "beta dir/Two Words.jpg", "B-upper"})
            ASSERT_TRUE(wd_.write(QStringLiteral("stick label/export/") + QLatin1String(f), "x"));
        // One link leads to a directory and the other to nothing. Neither may count as a
        // subdirectory, and the first must not be followed in the recursive listing.
        ASSERT_TRUE(QFile::link(root_ + QStringLiteral("/alpha"), root_ + QStringLiteral("/link_to_alpha")));
        ASSERT_TRUE(QFile::link(root_ + QStringLiteral("/nowhere"), root_ + QStringLiteral("/broken_link")));
    }

    TempWorkDir wd_;
    QString root_;
};

TEST_F(Listing, SubdirectoriesMatchLs)
{
    const QString mine = listSubdirectories(root_);
    EXPECT_EQ(mine, subdirsByLs(root_));
    // The literal guards against both sides being wrong in the same way. '$' sorts before 'Z', and
    // 'Z' before the small letters. A ';' inside a name is not escaped, so "q;touch pwned" looks
    // like two entries to a caller that splits the result.
    EXPECT_EQ(mine, QStringLiteral("$(touch pwned2);Zeta;alpha;beta dir;empty;q;touch pwned;"));
    EXPECT_EQ(listSubdirectories(root_ + QStringLiteral("/q;touch pwned")), QStringLiteral("inner;"));
    // An empty directory, a missing one and a plain file all give an empty string, so the caller
    // cannot tell them apart.
    EXPECT_EQ(listSubdirectories(root_ + QStringLiteral("/empty/last")), QString());
    EXPECT_EQ(listSubdirectories(root_ + QStringLiteral("/missing")), QString());
    EXPECT_EQ(listSubdirectories(root_ + QStringLiteral("/file.txt")), QString());
    // Nothing the names say was run.
    EXPECT_FALSE(QFile::exists(wd_.file(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned2")));
}

TEST_F(Listing, RecursiveListingMatchesLsAndFind)
{
    const QString mine = listFilesRecursive(root_);
    // recursiveByLs also returns an empty string when ls prints nothing, so the comparison below
    // would pass on two empty results.
    ASSERT_FALSE(mine.isEmpty());
    EXPECT_EQ(mine, recursiveByLs(root_));

    const QJsonObject o = QJsonDocument::fromJson(mine.toUtf8()).object();
    // The value starts with a newline because it is everything after the colon in "./alpha:". The
    // subdirectory appears here by name and has a key of its own.
    EXPECT_EQ(o.value(QStringLiteral("./alpha")).toString(), QStringLiteral("\none.bmp\nsub"));
    EXPECT_EQ(o.value(QStringLiteral("./beta dir")).toString(), QStringLiteral("\nTwo Words.jpg"));
    // An empty directory reads "", but the last one listed keeps the final newline.
    EXPECT_EQ(o.value(QStringLiteral("./empty/last")).toString(), QString());
    EXPECT_EQ(o.value(QStringLiteral("./q;touch pwned/inner")).toString(), QStringLiteral("\n"));
    // A link is listed by name in its parent, even when its target doesn't exist.
    EXPECT_TRUE(o.value(QStringLiteral(".")).toString().contains(QStringLiteral("\nbroken_link\n")));

    // Every visible directory that find sees, but the one whose listing holds a ':'.
    QSet<QString> dirs;
    // The pattern ".?*" needs a character after the dot, so it prunes .hidden with all its
    // contents but not the starting point ".". find does not follow links by default, so
    // link_to_alpha is not printed as a directory.
    for (const QString& d : run(QStringLiteral("find"),
                                {QStringLiteral("."), QStringLiteral("-name"), QStringLiteral(".?*"),
                                 QStringLiteral("-prune"), QStringLiteral("-o"), QStringLiteral("-type"),
                                 QStringLiteral("d"), QStringLiteral("-print")},
                                root_)
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        dirs.insert(d);
    dirs.remove(QStringLiteral("./Zeta"));
    // Kept in a variable so that begin() and end() below come from the same list. The comparison
    // uses sets because find promises no order.
    const QStringList keys = o.keys();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), dirs);

    EXPECT_EQ(listFilesRecursive(root_ + QStringLiteral("/missing")), QString());
}

}  // namespace
