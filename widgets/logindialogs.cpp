#include "widgets/logindialogs.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "platform/tavv.h"
#include "widgets/edit.h"
#include "widgets/keypads.h"
#include "widgets/kithost.h"
#include "widgets/kitlook.h"
#include "widgets/valuewidgets.h"

#include <QFontMetrics>
#include <QPainter>

PasswordBox* passwordBox = nullptr;

namespace {
// The service code's fixed part. It lives here and only here; it is never logged nor shown.
const char kServiceCodePrefix[] = "7315";

const int kRowConfirm = 121;
const int kRowCancel = 124;
const int kRowPasswordPrompt = 125;
const int kRowCaption = 356;
const int kRowWrongPassword = 357;
const int kNoticePixelSize = 27;

const QString& row(int r) { return kitText(r); }

std::function<QDateTime()>& clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime now()
{
    const auto& clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

void centre(QWidget* w) { w->setGeometry(gShowW / 2 - 375, gShowH / 2 - 185, 750, 370); }

// The stored station password up to its terminating zero (also when a damaged record has none).
QString stationPassword()
{
    if (!systemParams) return QString();
    const char* p = systemParams->password;
    return QString::fromLatin1(p, int(qstrnlen(p, sizeof systemParams->password)));
}
}  // namespace

void PasswordBox::setClock(std::function<QDateTime()> clock) { clockFunction() = std::move(clock); }

QString PasswordBox::serviceCode(const QDateTime& at, bool dated)
{
    QString code = QString::fromLatin1(kServiceCodePrefix);
    if (dated) code += at.toString(QStringLiteral("MMddHH"));
    return code;
}

PasswordBox::PasswordBox(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    centre(this);

    ok_ = new ColorButton(row(kRowConfirm), this, 3);
    ok_->setGeometry(100, height() - 150, 220, 100);
    connect(ok_, &QAbstractButton::clicked, this, &PasswordBox::accept);
    cancel_ = new ColorButton(row(kRowCancel), this, 3);
    cancel_->setGeometry(width() - 320, height() - 150, 220, 100);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);

    // Numeric keypad, opened in this dialog; a password field gets the shuffled digit keys.
    field_ = new Edit(5, this, 1);
    field_->setEchoMode(QLineEdit::Password);
    field_->setGeometry(245, 70, languageIndex == kLangJapanese ? 420 : 350, 50);
    field_->setFont(kitFont(27));
    connect(field_, &QLineEdit::textChanged, this, &PasswordBox::SlotTextChanged);

    ensureKeypads();
    connectKeypad();
    kitHost().loginDialogs.append(this);
    hide();
}

PasswordBox::~PasswordBox()
{
    auto& dialogs = kitHost().loginDialogs;
    for (int i = dialogs.size() - 1; i >= 0; --i)
        if (!dialogs[i] || dialogs[i] == this) dialogs.remove(i);
    if (passwordBox == this) passwordBox = nullptr;
}

void PasswordBox::connectKeypad()
{
    // The keypad may have been replaced since (a destroyed keypad is made anew by the next field).
    if (numberKeypad)
        connect(numberKeypad, &NumberInput::chkpassword, this, &PasswordBox::slotKeypadConfirm, Qt::UniqueConnection);
}

void PasswordBox::slotKeypadConfirm()
{
    // Every login dialog listens to the one keypad; only the one on the screen takes the entry.
    if (isVisible()) accept();
}

QRect PasswordBox::captionArea() const
{
    // Up to 10 px before the field: a caption that reached the field ran into it.
    const int left = languageIndex == kLangJapanese ? 45 : 95;
    return QRect(left, 75, qMin(200, field_->x() - 10 - left), 40);
}

QFont PasswordBox::captionFont() const
{
    // 40 px, or as much smaller as the caption needs to stay clear of the field.
    int size = 40;
    while (size > 20 && QFontMetrics(kitFont(size)).horizontalAdvance(row(kRowCaption)) > captionArea().width()) --size;
    return kitFont(size);
}

QRect PasswordBox::noticeArea() const
{
    // Between the field and the buttons, as wide as the field's right edge allows.
    const int top = field_->geometry().bottom() + 1 + 8;
    return QRect(field_->x(), top, width() - field_->x() - 20, ok_->y() - 5 - top);
}

void PasswordBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kitPaintBackground(p, this);
    p.setPen(Qt::yellow);
    p.setFont(captionFont());
    p.drawText(captionArea(), Qt::AlignLeft | Qt::AlignVCenter, row(kRowCaption));
    if (wrongNoticeShown_) {
        // The field's placeholder holds one short line; the whole notice (two sentences in
        // Japanese) stands under the field until the operator types again.
        p.setPen(Qt::red);
        p.setFont(kitFont(kNoticePixelSize));
        p.drawText(noticeArea(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row(kRowWrongPassword));
    }
    kitPaintFrame(p, this);
}

void PasswordBox::showEvent(QShowEvent* e)
{
    centre(this);
    connectKeypad();
    wrongNoticeShown_ = false;
    field_->clear();
    field_->setPlaceholderText(row(kRowPasswordPrompt));
    QDialog::showEvent(e);
}

void PasswordBox::hideEvent(QHideEvent* e)
{
    KitHost& host = kitHost();
    if (Edit* target = host.keypadTarget) {
        target->clearFocus();
        host.keypadTarget = nullptr;
    }
    if (numberKeypad) numberKeypad->HideUpdate();
    QDialog::hideEvent(e);
}

void PasswordBox::mouseReleaseEvent(QMouseEvent*)
{
    // A tap beside the field closes the keypad, which submits the entry while a login dialog is open.
    if (numberKeypad) numberKeypad->HideUpdate();
}

void PasswordBox::SlotTextChanged(const QString& text)
{
    if (!text.isEmpty()) {
        if (wrongNoticeShown_) {
            wrongNoticeShown_ = false;
            update();
        }
        field_->setPlaceholderText(QString());
    } else if (failure_ == 2) {
        field_->setPlaceholderText(row(kRowWrongPassword));
        failure_ = 0;
    } else {
        field_->setPlaceholderText(row(kRowPasswordPrompt));
    }
}

int PasswordBox::matchLevel(bool datedCode) const
{
    const QString entry = field_->text();
    if (entry == serviceCode(now(), datedCode)) return 2;
    if (systemParams && entry == stationPassword()) return 1;
    return 0;
}

void PasswordBox::finishCheck(int level)
{
    if (level > 0) {
        failure_ = 0;
        field_->setPlaceholderText(row(kRowPasswordPrompt));
        QDialog::accept();
        return;
    }
    failure_ = 2;
    field_->clear();
    field_->setPlaceholderText(row(kRowWrongPassword));
    wrongNoticeShown_ = true;
    update();
}

void PasswordBox::accept()
{
    if (!isVisible()) return;
    const int level = matchLevel(systemParams && systemParams->isPswUsed != 0);
    kitHost().loginLevel = level;
    finishCheck(level);
}

// ---------------------------------------------------------------------------------------------

PasswordDialog::PasswordDialog(QWidget* parent) : PasswordBox(parent) {}

void PasswordDialog::accept()
{
    if (!isVisible()) return;
    // One action, always the full code: the main window's login level is left alone.
    level_ = matchLevel(true);
    finishCheck(level_);
}

void PasswordDialog::showEvent(QShowEvent* e)
{
    level_ = 0;
    PasswordBox::showEvent(e);
}
