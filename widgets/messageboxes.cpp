#include "widgets/messageboxes.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/systemutils.h"
#include "platform/tavv.h"
#include "widgets/dialogresponder.h"
#include "widgets/edit.h"
#include "widgets/kithost.h"
#include "widgets/kitlook.h"
#include "widgets/valuewidgets.h"

#include <QPainter>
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
}  // namespace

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

void WarnBox::setText(const QString& text)
{
    text_ = text;
    update();
    if (isVisible()) tellResponder();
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
    p.drawText(QRect(0, 5, width(), (2 * height()) / 3), Qt::AlignHCenter | Qt::AlignVCenter, text_);
    kitPaintFrame(p, this);
}

void WarnBox::showEvent(QShowEvent* e)
{
    // The screen size may have been set after the box was built.
    centre(this, kBoxW, kBoxH);
    // A warning always wakes a dark screen, and gives it the full screen-off time again.
    const KitHost& host = kitHost();
    if (host.screenIsOff()) {
        setBacklight(true);
        if (systemParams && systemParams->screenOffSeconds > 0 && host.screenOffTimer)
            host.screenOffTimer->start(systemParams->screenOffSeconds * 1000);
    }
    QDialog::showEvent(e);
    tellResponder();
}

void WarnBox::hideEvent(QHideEvent* e) { QDialog::hideEvent(e); }

// ---------------------------------------------------------------------------------------------

ChooseBox::ChooseBox(QWidget* parent, int width, int height) : QDialog(parent), width_(width), height_(height)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    centre(this, width, height);
    yes_ = new ColorButton(row(kRowYes), this, 3);
    yes_->setGeometry(width / 2 - 270, height / 2 + 50, 220, 100);
    no_ = new ColorButton(row(kRowNo), this, 3);
    no_->setGeometry(width / 2 + 50, height / 2 + 50, 220, 100);
    connect(yes_, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(no_, &QAbstractButton::clicked, this, &QDialog::reject);
    hide();
}

void ChooseBox::setText(const QString& text)
{
    text_ = text;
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
    p.drawText(area, flags, text_);
}

void ChooseBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kitPaintBackground(p, this);
    // The bottom flag decides: the question sits just above the buttons.
    paintQuestion(p, QRect(0, 0, width_, height_ / 2 - 50), Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom);
    kitPaintFrame(p, this);
}

// ---------------------------------------------------------------------------------------------

ModifyTimeWidget::ModifyTimeWidget(QWidget* parent) : ChooseBox(parent, kBoxW, kBoxH)
{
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
