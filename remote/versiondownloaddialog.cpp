/*
 * Turns the crawled listings into a screen of paged button columns and runs downloads from it. The
 * constructor crawls first, since directoryNames and versionGroups decide which columns, buttons
 * and pages there are. The column index is the shared key: groups, currentPage, pageCount, the ids
 * of the page buttons and the painted x positions all use it, a column being a third of the width.
 * Turning a page hides the shown rows, moves currentPage and shows the new rows, in that order. A
 * press on a version button leads through a question box to downloadVersion and a result box.
 */
#include "remote/versiondownloaddialog.h"

#include "platform/overrides.h"
#include "platform/tavv.h"
#include "widgets/dialogframe.h"
#include "widgets/slider.h"
#include "widgets/valuewidgets.h"

#include <QButtonGroup>
#include <QPainter>
#include <QTransform>

namespace {

constexpr int kMaxPerPage = 7;
constexpr int kFirstRowY = 180;
constexpr int kRowStep = 80;
constexpr int kRowHeight = 50;
constexpr int kPageButtonsAbove = 100; // the page buttons' top, up from the bottom edge

// A function-local static, so the holder exists from its first use, whoever calls first. It starts
// as an empty std::function, which runBox takes as a sign to run the real box.
VersionDownloadDialog::BoxAnswer& boxAnswer()
{
    static VersionDownloadDialog::BoxAnswer answer;
    return answer;
}

} // namespace

void VersionDownloadDialog::setBoxAnswer(BoxAnswer answer) { boxAnswer() = std::move(answer); }

VersionDownloadDialog::VersionDownloadDialog(QWidget* parent) : QDialog(parent)
{
    rootUrl_ = overrides::updateRoot();
    baseUrl = rootUrl_;
    // The whole crawl runs before anything is built; its nested event loops keep the screen alive.
    fetchListing(rootUrl_);

    // The size must be set before the columns are built: perPage() and showGroupPage() read
    // height() and width().
    const bool small = gShowW <= 1024;
    const int W = small ? 700 : 1280;
    const int H = small ? 500 : 960;
    setGeometry(gShowW / 2 - W / 2, gShowH / 2 - H / 2, W, H);

    exitButton_ = new ColorButton(QStringLiteral("退出"), this, 3);
    exitButton_->setGeometry(W - 155, 5, 150, 50);
    connect(exitButton_, &QAbstractButton::clicked, this, &VersionDownloadDialog::acceptDialog);

    for (const QString& d : directoryNames) {
        groupTitles.append(d);
        repaint();
    }

    for (int g = 0; g < versionGroups.size(); ++g) {
        auto* group = new QButtonGroup(this);
        const QStringList& names = versionGroups[g].first;
        for (int k = 0; k < names.size(); ++k) {
            auto* b = new ColorButton(names[k], this, 3);
            // The id is the version's index in its column, so a page is a plain run of ids. The
            // buttons start hidden and showGroupPage reveals those of the first page.
            group->addButton(b, k);
            b->hide();
            connect(b, &QAbstractButton::clicked, this, [this, b](bool) { startDownload(b); });
        }
        // Rounded up: with 7 to a page, 8 names give (8 + 6) / 7 = 2 pages and 7 names give 13 / 7
        // = 1.
        pageCount.append((names.size() + perPage() - 1) / perPage());
        currentPage.append(0);
        // Must come before showGroupPage(g), which ignores a column not yet in groups.
        groups.append(group);
        showGroupPage(g);
    }

    lastPage_ = new QButtonGroup(this);
    nextPage_ = new QButtonGroup(this);
    for (int i = 0; i < directoryNames.size(); ++i) {
        auto* last = new ColorButton(QStringLiteral("上一页"), this, 3);
        auto* next = new ColorButton(QStringLiteral("下一页"), this, 3);
        // The pair is centred at one and three quarters of the column's width. The top at H - 100
        // is the room perPage() reserves through kPageButtonsAbove, so the two must change
        // together.
        last->setGeometry(W / 12 - 50 + (W / 3) * i, H - 100, 100, 50);
        next->setGeometry(W / 4 - 50 + (W / 3) * i, H - 100, 100, 50);
        last->setStyleSheet(QStringLiteral("background:transprent;"));
        next->setStyleSheet(QStringLiteral("background:transprent;"));
        lastPage_->addButton(last, i);
        nextPage_->addButton(next, i);
    }
    connect(lastPage_, &QButtonGroup::idClicked, this, &VersionDownloadDialog::slotToLastPage);
    connect(nextPage_, &QButtonGroup::idClicked, this, &VersionDownloadDialog::slotToNextPage);

    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    CComp_DialogFrame::dialogStyle(this, QString());

    background_.load(QStringLiteral("./images/background.png"));
    title_.load(QStringLiteral("./images/title.png"));
    line_.load(QStringLiteral("./images/line.png"));
}

void VersionDownloadDialog::acceptDialog() { accept(); }

// Places and shows the buttons of the column's current page. It hides nothing, so a caller that
// turns the page must call hideGroupPage first. With 7 to a page, page 1 of 10 versions covers ids
// 7 to 9, and id 8 lands in the second row at y = 180 + 80 = 260.
void VersionDownloadDialog::showGroupPage(int group)
{
    if (group < 0 || group >= groups.size()) return;
    const int W = width();
    const QList<QAbstractButton*> buttons = groups[group]->buttons();
    const int first = perPage() * currentPage[group];
    const int end = qMin(first + perPage(), buttons.size());
    for (int id = first; id < end; ++id) {
        QAbstractButton* b = groups[group]->button(id);
        if (!b) continue;
        b->setGeometry(W / 6 - 100 + (W / 3) * group, kFirstRowY + kRowStep * (id - first), 200, kRowHeight);
        b->show();
    }
}

int VersionDownloadDialog::perPage() const
{
    // Seven rows need the large dialog; the small one (700 x 500) has room for three above its
    // page buttons, and a row below them could not be pressed.
    const int rows = (height() - kPageButtonsAbove - 10 - kFirstRowY - kRowHeight) / kRowStep + 1;
    // A height of 500 gives 160 / 80 + 1 = 3 rows; 960 gives 620 / 80 + 1 = 8, cut to 7. The lower
    // bound keeps the divisor of the page count above zero.
    return qBound(1, rows, kMaxPerPage);
}

// Works out the same ids as showGroupPage from currentPage, so it must run before currentPage
// changes; otherwise the old rows would stay on the screen.
void VersionDownloadDialog::hideGroupPage(int group)
{
    if (group < 0 || group >= groups.size()) return;
    const int count = groups[group]->buttons().size();
    const int first = perPage() * currentPage[group];
    for (int id = first; id < qMin(first + perPage(), count); ++id)
        if (QAbstractButton* b = groups[group]->button(id)) b->hide();
}

void VersionDownloadDialog::slotToLastPage(int column)
{
    // The page buttons follow directoryNames and the groups follow versionGroups, so a page button
    // can exist for a column without a group; its press is ignored.
    if (column < 0 || column >= groups.size()) return;
    hideGroupPage(column);
    if (currentPage[column] > 0) --currentPage[column];
    showGroupPage(column);
}

void VersionDownloadDialog::slotToNextPage(int column)
{
    if (column < 0 || column >= groups.size()) return;
    hideGroupPage(column);
    // Pages count from 0: with a pageCount of 2, page 1 is the last and the column stays there.
    if (currentPage[column] + 1 != pageCount[column]) ++currentPage[column];
    showGroupPage(column);
}

void VersionDownloadDialog::setVersionButtonsEnabled(bool enabled)
{
    for (QButtonGroup* g : groups)
        for (QAbstractButton* b : g->buttons()) b->setEnabled(enabled);
}

int VersionDownloadDialog::runBox(v_SelectBox& box)
{
    if (boxAnswer()) return boxAnswer()(box);
    return box.exec();
}

void VersionDownloadDialog::startDownload(QAbstractButton* button)
{
    const int W = width();
    const int H = height();
    // Locked until the end of the method, so no second download can be started from a version
    // button while the boxes or this download are running.
    exitButton_->setEnabled(false);
    setVersionButtonsEnabled(false);
    v_SelectBox ask(W / 2 - 375, H / 2 - 185, this, 2);
    ask.setText(QStringLiteral("是否开始下载该版本?"));
    // Only 1 counts as a yes; another result skips the download and goes straight to the unlocking
    // below.
    if (runBox(ask) == 1) {
        v_SelectBox notice(W / 2 - 375, H / 2 - 185, this, 0);
        notice.setText(QStringLiteral("下载中..."));
        notice.show();
        const bool done = downloadVersion(button->text());
        notice.close();
        v_SelectBox result(W / 2 - 375, H / 2 - 185, this, 1);
        QString failed = QStringLiteral("下载失败");
        // replace() edits in place, hence the copy: refusal_ itself keeps its line ends.
        if (!refusal_.isEmpty()) failed += QLatin1Char('\n') + QString(refusal_).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        result.setText(done ? QStringLiteral("下载成功\n重启后自动更新") : failed);
        runBox(result);
    }
    // Whatever the result box gave back: the operator must always get the exit button back.
    setVersionButtonsEnabled(true);
    exitButton_->setEnabled(true);
}

void VersionDownloadDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width();
    const int H = height();
    if (!background_.isNull()) p.drawPixmap(rect(), background_);
    if (!title_.isNull()) p.drawPixmap(QRect(0, 0, W, 60), title_);
    QFont f(QStringLiteral("wqy-microhei"));
    f.setPixelSize(32);
    p.setFont(f);
    p.setPen(QColor(0, 255, 255));
    p.drawText(QRect(0, 0, W, 60), Qt::AlignCenter, QStringLiteral("版本库"));
    if (!line_.isNull()) {
        // The picture is turned a quarter to stand upright between neighbouring columns: three
        // columns in a width of 1280 get lines at x = 426 and 852.
        const QPixmap turned = line_.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
        for (int i = 1; i < directoryNames.size(); ++i) p.drawPixmap(QRect((W / 3) * i, 170, 10, H - 260), turned);
    }
    p.setPen(QColor(255, 255, 0));
    // Same x and width as the version buttons in showGroupPage, which keeps a title above its
    // column.
    for (int i = 0; i < groupTitles.size(); ++i)
        p.drawText(QRect(W / 6 - 100 + (W / 3) * i, 100, 200, 50), Qt::AlignCenter, groupTitles[i]);
}
