#include "settings/helpwidget.h"

#include "app/languagetable.h"
#include "platform/tavv.h"
#include "widgets/valuewidgets.h"

#include <QDir>
#include <QPainter>

int helpPageIndex = 0;

namespace {
constexpr int kMaxPages = 50;
constexpr int kAlarmPage = 6;  // the seventh page handles the alarms
QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }
}  // namespace

QString HelpWidget::pageFolder() { return languageIndex == kLangSimplifiedChinese ? QStringLiteral("./help/") : QStringLiteral("./help-en/"); }

HelpWidget::HelpWidget(QWidget* parent) : QWidget(parent)
{
    setGeometry(0, 0, gShowW, gShowH);
    const struct {
        int row;
        int left;
        void (HelpWidget::*slot)();
    } buttons[] = {{339, 10, &HelpWidget::SlotLast}, {340, 165, &HelpWidget::SlotNext}, {146, 320, &HelpWidget::SlotAlarm}, {58, 475, &HelpWidget::SlotReturn}};
    for (const auto& b : buttons) {
        ColorButton* button = new ColorButton(text(b.row), this, 3);
        button->setGeometry(b.left, 5, 150, 60);
        connect(button, &QPushButton::clicked, this, b.slot);
    }
    const QString folder = pageFolder();
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable, QDir::Name);
    for (int n = 0; n < files.size() && n < kMaxPages; ++n) pages_ << QPixmap(folder + files[n]);
    hide();
}

void HelpWidget::SlotLast()
{
    if (pages_.isEmpty()) return;
    helpPageIndex = helpPageIndex - 1 < 0 ? pages_.size() - 1 : helpPageIndex - 1;
    update();
}

void HelpWidget::SlotNext()
{
    if (pages_.isEmpty()) return;
    helpPageIndex = (helpPageIndex + 1) % pages_.size();
    update();
}

void HelpWidget::SlotAlarm()
{
    // A manual shorter than seven pages shows its last one.
    helpPageIndex = pages_.isEmpty() ? 0 : std::min(kAlarmPage, pages_.size() - 1);
    update();
}

void HelpWidget::SlotReturn() { hide(); }

void HelpWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The help covers the screen: nothing of the live picture shows round a page.
    painter.fillRect(rect(), Qt::black);
    // An index left by a manual of more pages (or another language) never reads past this one. A
    // page larger than the screen (a 1920 x 1080 manual on a 1024 x 768 station) is shrunk whole.
    if (helpPageIndex >= 0 && helpPageIndex < pages_.size()) {
        const QPixmap& page = pages_[helpPageIndex];
        if (page.width() <= width() && page.height() <= height()) {
            painter.drawPixmap(0, 0, page);
        } else {
            const QSize fitted = page.size().scaled(size(), Qt::KeepAspectRatio);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(QRect(QPoint(0, 0), fitted), page);
        }
    }
    painter.fillRect(QRect(0, 0, 630, 70), QColor(0xa0, 0xa0, 0xa4));
}
