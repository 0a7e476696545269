#include "widgets/messageboxes.h"

#include "app/stationport.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/systemutils.h"
#include "platform/tavv.h"
#include "widgets/dialogresponder.h"
#include "widgets/edit.h"
#include "widgets/kithost.h"
#include "widgets/kitlook.h"
#include "widgets/valuewidgets.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

WarnBox* warnBox = nullptr;
ChooseBox* chooseBox = nullptr;

namespace {
const int kRowConfirm = 121;
const int kRowYes = 122;
const int kRowNo = 123;
const int kRowCancel = 124;

const int kMessagePixelSize = 40;

const QString& row(int r) { return kitText(r); }

// The usual dialog: 750 x 370, centred on the screen.
const int kBoxW = 750;
const int kBoxH = 370;

void centre(QWidget* w, int width, int height)
{
    w->setGeometry(gShowW / 2 - width / 2, gShowH / 2 - height / 2, width, height);
}

// The text keeps clear of the white frame.
const int kSideMargin = 20;
const int kWrapFlags = Qt::AlignHCenter | Qt::TextWordWrap;

// The screen the boxes may grow to: never smaller than the usual box.
QSize screenSize() { return QSize(qMax(gShowW, kBoxW), qMax(gShowH, kBoxH)); }

QFont messageFont() { return kitFont(kMessagePixelSize); }

// The size of a box that shows `text` wrapped in the area `areaOf` gives for a box size: the
// requested size when the text fits there, else grown (height first, then width) up to the screen.
template <typename AreaOf>
QSize grownFor(const QString& text, QSize box, AreaOf areaOf)
{
    const QFontMetrics fm(messageFont());
    const QSize screen = screenSize();
    for (int guard = 0; guard < 400; ++guard) {
        const QRect area = areaOf(box);
        const QRect need = fm.boundingRect(QRect(0, 0, area.width(), 1 << 20), kWrapFlags, text);
        const bool wideEnough = need.width() <= area.width();
        if (wideEnough && need.height() <= area.height()) break;
        if (wideEnough && box.height() < screen.height()) {
            box.setHeight(qMin(screen.height(), box.height() + 10));
        } else if (box.width() < screen.width()) {
            box.setWidth(qMin(screen.width(), box.width() + 10));
        } else {
            break;
        }
    }
    return box;
}
}  // namespace

bool messageBreaksLines(const QString& text, const QRect& area)
{
    const QFontMetrics fm(messageFont());
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r"))))
        if (fm.horizontalAdvance(line.trimmed()) > area.width()) return true;
    return false;
}

bool messageFits(const QString& text, const QRect& area)
{
    const QRect need = QFontMetrics(messageFont()).boundingRect(QRect(0, 0, area.width(), 1 << 20), kWrapFlags, text);
    return need.width() <= area.width() && need.height() <= area.height();
}

// ---------------------------------------------------------------------------------------------

WarnBox::WarnBox(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    centre(this, kBoxW, kBoxH);
    // English whatever the language: the owner sets the current language's text (the main window
    // does it for the global box right after creating it).
    confirm_ = new ColorButton(LanguageTable[kRowConfirm * 4 + kLangEnglish], this, 3);
    confirm_->setFixedSize(220, 100);
    connect(confirm_, &QAbstractButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(20);
    layout->addWidget(confirm_, 0, Qt::AlignCenter);
    layout->addStretch(3);
}

QRect WarnBox::textArea(const QSize& box)
{
    // The upper two thirds, and never under the Confirm button, which the layout puts at 20/23 of
    // the room left beside it.
    const int buttonTop = (box.height() - 100) * 20 / 23;
    return QRect(kSideMargin, 5, box.width() - 2 * kSideMargin, qMin((2 * box.height()) / 3, buttonTop - 10));
}

QSize WarnBox::sizeFor(const QString& text)
{
    return grownFor(text, QSize(kBoxW, kBoxH), [](const QSize& b) { return textArea(b); });
}

void WarnBox::setText(const QString& text)
{
    text_ = text;
    if (isVisible()) {
        const QSize s = sizeFor(text_);
        centre(this, s.width(), s.height());
        // A new message in a box already open (perhaps under a screen opened since) comes to the top.
        raise();
    }
    update();
    if (isVisible()) tellResponder();
}

int WarnBox::exec()
{
    if (DialogResponder* r = DialogResponder::instance()) {
        r->message(this, text_);
        done(QDialog::Accepted);
        return QDialog::Accepted;
    }
    return QDialog::exec();
}

void WarnBox::tellResponder()
{
    DialogResponder* r = DialogResponder::instance();
    if (r && r->message(this, text_)) QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
}

void WarnBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kitPaintBackground(p, this);
    p.setPen(Qt::red);
    p.setFont(kitFont(kMessagePixelSize));
    // Wrapped inside the box, which has grown to hold it: no part of a message is ever cut off.
    p.drawText(textArea(size()), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, text_);
    kitPaintFrame(p, this);
}

void WarnBox::showEvent(QShowEvent* e)
{
    // The screen size may have been set after the box was built; the text decides the size.
    const QSize size = sizeFor(text_);
    centre(this, size.width(), size.height());
    // A warning always wakes a dark screen (which then has the full screen-off time again).
    if (stationPort().screenOff()) setBacklight(true);
    QDialog::showEvent(e);
    tellResponder();
}

void WarnBox::hideEvent(QHideEvent* e) { QDialog::hideEvent(e); }

// ---------------------------------------------------------------------------------------------

ChooseBox::ChooseBox(QWidget* parent, int width, int height)
    : QDialog(parent), width_(width), height_(height), requestedW_(width), requestedH_(height)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    yes_ = new ColorButton(row(kRowYes), this, 3);
    no_ = new ColorButton(row(kRowNo), this, 3);
    place(QSize(width, height));
    connect(yes_, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(no_, &QAbstractButton::clicked, this, &QDialog::reject);
    hide();
}

void ChooseBox::place(const QSize& size)
{
    width_ = size.width();
    height_ = size.height();
    centre(this, width_, height_);
    yes_->setGeometry(width_ / 2 - 270, height_ / 2 + 50, 220, 100);
    no_->setGeometry(width_ / 2 + 50, height_ / 2 + 50, 220, 100);
}

QRect ChooseBox::questionArea(const QSize& box)
{
    return QRect(kSideMargin, 0, box.width() - 2 * kSideMargin, box.height() / 2 - 50);
}

QSize ChooseBox::sizeFor(const QString& text, const QSize& requested)
{
    return grownFor(text, requested, [](const QSize& b) { return questionArea(b); });
}

void ChooseBox::setText(const QString& text)
{
    text_ = text;
    // A question that needs more room than asked for grows the box, up to the screen; the
    // subclasses lay out their own contents and keep their size.
    if (growsWithText_) place(sizeFor(text_, QSize(requestedW_, requestedH_)));
    update();
}

int ChooseBox::exec()
{
    if (DialogResponder* r = DialogResponder::instance()) {
        const int result = r->answer(this, text_) ? QDialog::Accepted : QDialog::Rejected;
        done(result);
        return result;
    }
    return QDialog::exec();
}

void ChooseBox::paintQuestion(QPainter& p, const QRect& area, int flags)
{
    p.setPen(Qt::red);
    p.setFont(kitFont(kMessagePixelSize));
    p.drawText(area, flags | Qt::TextWordWrap, text_);
}

void ChooseBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kitPaintBackground(p, this);
    // The bottom flag decides: the question sits just above the buttons.
    paintQuestion(p, questionArea(QSize(width_, height_)), Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom);
    kitPaintFrame(p, this);
}

// ---------------------------------------------------------------------------------------------

ModifyTimeWidget::ModifyTimeWidget(QWidget* parent) : ChooseBox(parent, kBoxW, kBoxH)
{
    growsWithText_ = false;
    editor_ = new EditDateTime(QString(), this);
    // The editor's fixed-size layout decides its final size.
    editor_->setGeometry(0, 50, 280, 60);
    yes_->setText(row(kRowConfirm));
    no_->setText(row(kRowCancel));
}

void ModifyTimeWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kitPaintBackground(p, this);
}

// ---------------------------------------------------------------------------------------------

ChooseCaliNumWidget::ChooseCaliNumWidget(QWidget* parent) : ChooseBox(parent, kBoxW, kBoxH)
{
    growsWithText_ = false;
    points_ = new ComboBox(this);
    points_->setFont(kitFont(33));
    points_->setGeometry((width() - 200) / 2, height() / 4 + 30, 200, 50);
    for (const char* item : {" 4 ", " 9 ", " 25 "}) points_->addItem(QString::fromLatin1(item));
    points_->setFixedSize(200, 50);
    setComboItemHeight(points_, 50);
}

void ChooseCaliNumWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kitPaintBackground(p, this);
    paintQuestion(p, QRect(50, 50, width(), 50), Qt::AlignCenter);
    kitPaintFrame(p, this);
}
