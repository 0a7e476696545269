/*
 * Builds the kit's frameless dialogs and hands out the style sheets they share. The frame's
 * constructor lays out the title bar with OK as its last item, and the title bar methods rely on
 * that position. The static style functions join a fixed sheet with the caller's extra rules and
 * keep no state. The wait dialog starts its worker in the constructor; the worker runs the task,
 * then queues finish() to the dialog's own thread, which ends exec(). The text panel only reports
 * and hides itself.
 */
#include "widgets/dialogframe.h"

#include "platform/tavv.h"
#include "widgets/kitlook.h"
#include "widgets/kitresources.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QThread>
#include <QVBoxLayout>

namespace {
const int kRowConfirm = 121;
}

CComp_DialogFrame::CComp_DialogFrame(const QString& title, QWidget* parent) : QDialog(parent)
{
    qInfo() << "open dialog:" << title;

    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(60);
    // Without a selector the sheet also reaches the title label and whatever is inserted later; OK
    // overrides it with a sheet of its own.
    titleBar->setStyleSheet(QStringLiteral("color:white;background-color:rgb(80,80,80);font-size:32px"));

    titleLabel_ = new QLabel(titleBar);
    titleLabel_->setFixedHeight(60);
    titleLabel_->setText(title);

    // Confirm in the interface language.
    auto* ok = new QPushButton(kitText(kRowConfirm), this);
    sizeTitleButton(ok);
    ok->setStyleSheet(
        QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#8BC34A;"));
    // Reacts to the press, not to the release. The slot is virtual, so a subclass's acceptDialog()
    // runs here and decides whether the dialog closes.
    connect(ok, &QPushButton::pressed, this, &CComp_DialogFrame::acceptDialog);

    titleLayout_ = new QHBoxLayout;
    titleLayout_->addWidget(titleLabel_);
    titleLayout_->addStretch();
    // OK has to stay the last item: okButton() and insertWidget() find it by position, not by a
    // stored pointer.
    titleLayout_->addWidget(ok);
    titleLayout_->setContentsMargins(8, 0, 8, 0);
    titleBar->setLayout(titleLayout_);

    content_ = new QWidget(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleBar);
    layout->addWidget(content_);
    layout->setMargin(0);
    layout->setSpacing(5);
    layout->setContentsMargins(0, 0, 0, 5);

    setMinimumSize(minimumFrameSize());
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
}

QSize CComp_DialogFrame::minimumFrameSize()
{
    // 1000 x 800 does not fit the 1024 x 768 screens the station also runs on: a frame never
    // asks for more than the screen.
    QSize screen(gShowW, gShowH);
    // Screen sizes not set yet (zero or negative) fall back to the primary screen, and without one
    // to the full 1000 x 800.
    if (screen.width() <= 0 || screen.height() <= 0) {
        const QScreen* s = QGuiApplication::primaryScreen();
        screen = s ? s->geometry().size() : QSize(1000, 800);
    }
    // Each side is limited by itself: a 1024 x 768 screen gives 1000 x 768.
    return QSize(qMin(1000, screen.width()), qMin(800, screen.height()));
}

void CComp_DialogFrame::sizeTitleButton(QPushButton* button)
{
    // Measured with the 32 px kit font because callers set the button's style sheet, and with it
    // the type size, only afterwards. A text of 60 px needs 84 and gets the minimum of 100; one of
    // 150 px gets 174. The width is fixed here, so a later text needs another call.
    const int need = QFontMetrics(kitFont(32)).horizontalAdvance(button->text()) + 24;
    button->setFixedSize(qMax(100, need), 50);
}

QPushButton* CComp_DialogFrame::okButton() const
{
    // An empty layout gives a null item, and a last item that is no push button gives a null
    // result, so callers have to check.
    QLayoutItem* last = titleLayout_->itemAt(titleLayout_->count() - 1);
    return last ? qobject_cast<QPushButton*>(last->widget()) : nullptr;
}

// Title, stretch and OK make a count of 3, so the first widget goes to index 2 and the next to
// index 3: call order is kept and OK stays last.
void CComp_DialogFrame::insertWidget(QWidget* w) { titleLayout_->insertWidget(titleLayout_->count() - 1, w); }

void CComp_DialogFrame::setTitle(const QString& title)
{
    titleLabel_->setText(title);
    update();
}

void CComp_DialogFrame::acceptDialog() { accept(); }

QString CComp_DialogFrame::dialogSheet()
{
    return QStringLiteral(
        "QDialog{background-color:rgb(110,110,110);outline:0px;border:none;}"
        "QTabWidget::pane{border: 1px solid #BDBDBD;background-color:#616161;}"
        "QTabWidget::tab-bar{alignment:left;top:1px;}"
        "QTabBar::tab{color:white;border: 1px solid #BDBDBD;padding-left: 10px;padding-right: 10px;}"
        "QTabBar::tab:selected{height:50px;width:110px;color:white;font-size:26px;background-color:#616161;"
        "border: 1px solid #BDBDBD;border-bottom: 1px solid #616161;}"
        "QTabBar::tab:!selected{height:40px;width:110px;font-size:22px;top:10px;background-color: rgb(110, 110, 110);}"
        "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:#00BCD4;}"
        "QLabel{color:white;font-size:26px;}"
        "QRadioButton,QCheckBox{color:white;font-size:26px;}"
        "QRadioButton::indicator{width:32px;height:32px;}"
        "QCheckBox::indicator{width:32px;height:32px;}"
        "QRadioButton::indicator::unchecked {image: url(:/img/Resources/RadioBox1.png);}"
        "QRadioButton::indicator::checked {image: url(:/img/Resources/RadioBox2.png);}"
        "QCheckBox::indicator::unchecked {image: url(./images/CheckBox1.png);}"
        "QCheckBox::indicator::checked {image: url(./images/CheckBox2.png);}"
        "QListWidget{font-size:22px;color:white;background-color:#616161;alternate-background-color:#757575;"
        "border:1px solid #BDBDBD;}"
        "QScrollArea{background-color:rgb(80,80,80);}"
        "QLineEdit{color:white;font-size:20px;padding:0px 5px 0px 5px;border: 1px solid #959595;height:32px;}"
        "QLineEdit:!focus{border: 1px solid #959595;background:transparent;color:white;}"
        "QLineEdit:focus{background:white;color:black;}");
}

QString CComp_DialogFrame::comboBoxSheet()
{
    return QStringLiteral(
        "QComboBox {color:white;font-size:22px;height:40px;border:1px solid #BDBDBD;background-color:#607D8B;"
        "combobox-popup:0;}"
        "QComboBox::drop-down{width:40px;height:40px;border-style:none;}"
        "QComboBox::down-arrow{width:30px;height:30px;image:url(:/img/Resources/RightTriangle.png);}"
        "QComboBox::down-arrow:open{image: url(:/img/Resources/DownTriangle.png);}"
        // The list that drops down reads as large as the box (left alone it took 13 px).
        "QComboBox QAbstractItemView{font-size:22px;}"
        "QComboBox QAbstractItemView::item {outline:0px;color:black;min-height:45px;height:40px;"
        "background-color:white;}"
        "QComboBox QAbstractItemView::item:focus {color:white;min-height:50px;height:40px;"
        "background-color:#607D8B;}");
}

void CComp_DialogFrame::dialogStyle(QWidget* w, const QString& extra)
{
    // The sheet names pictures under :/img/, which are Qt resources and must be registered before
    // they are loaded. The ./images/ ones are plain files, found relative to the working
    // directory.
    initKitResources();
    // The extra rules come last, so they win over rules of the sheet with equal specificity.
    if (w) w->setStyleSheet(dialogSheet() + extra);
}

// The box takes ownership of the delegate, so every box needs an instance of its own.
void CComp_DialogFrame::comboBoxStyle(QComboBox* box, QAbstractItemDelegate* delegate, const QString& extra)
{
    if (!box) return;
    initKitResources();
    // The item rules of the sheet take effect only with a styled delegate.
    box->setItemDelegate(delegate);
    box->setStyleSheet(comboBoxSheet() + extra);
}

void CComp_DialogFrame::buttonStyle(QWidget* button, const QString& colour, int fontSize, const QString& extra)
{
    if (!button) return;
    // arg() fills the lowest marker first: the colour goes to %1 and the size to %2, although %2
    // stands earlier in the text. The extra rules are added after that, so a percent sign in them
    // is left alone.
    button->setStyleSheet(QStringLiteral("QPushButton{outline:0px;border:none;font-size:%2px;color:white;"
                                         "background-color:%1;}QPushButton:pressed{color:#ffffff;background:#f1c232;}")
                              .arg(colour)
                              .arg(fontSize) +
                          extra);
}

// Outside editing the field is transparent with white text; with the focus it turns white with
// black text. No pictures are named, so the kit resources are not needed here.
void CComp_DialogFrame::lineEditStyle(QWidget* w, const QString& extra)
{
    if (!w) return;
    w->setStyleSheet(QStringLiteral("QLineEdit{color:white;font-size:20px;border: 1px solid #959595;height:32px;}"
                                    "QLineEdit:!focus{border: 1px solid #959595;background:transparent;color:white;}"
                                    "QLineEdit:focus{background:white;color:black;}") +
                     extra);
}

// ---------------------------------------------------------------------------------------------

CComp_DiaWait::CComp_DiaWait(std::function<void()> fn, QWidget* parent) : QDialog(parent), fn_(std::move(fn))
{
    setFixedSize(64, 64);
    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(QStringLiteral("./images/wait.png")));
    auto* layout = new QHBoxLayout(this);
    layout->setMargin(0);
    layout->addWidget(picture);

    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);

    // A thread of its own: the UDP receive loops hold the global pool's threads for good, and a
    // task queued behind them would leave the indicator up for ever.
    worker_.reset(QThread::create([this] {
        // Lets the creating thread reach exec() and show the indicator first.
        QThread::msleep(100);
        // An exception that left the thread function would end the whole program.
        try {
            // Calling an empty std::function would throw; without a task the indicator just closes
            // after the short delay.
            if (fn_) fn_();
        } catch (...) {
            // The indicator closes all the same; the caller learns nothing of the exception.
            qWarning() << "wait dialog: the task ended with an exception";
        }
        // Queued, because accept() touches widgets and must run on the dialog's thread. If exec()
        // has not started yet, the call waits in the event queue until events are handled. The
        // lookup by name needs finish() to stay a slot or invokable.
        QMetaObject::invokeMethod(this, "finish", Qt::QueuedConnection);
    }));
    worker_->setObjectName(QStringLiteral("diawait"));
    // Started last, when fn_ and the window are set up. The task therefore runs even if exec() is
    // never called.
    worker_->start();
}

// Blocks the calling thread until the task ends. Waiting here, before the members go, also keeps
// the QThread from being destroyed while it runs, which Qt treats as fatal.
CComp_DiaWait::~CComp_DiaWait()
{
    // The task may hold references into the caller's frame: it must be over before we go.
    worker_->wait();
}

void CComp_DiaWait::offerCancel(const QString& caption, const QString& cancelText, std::function<void()> onCancel)
{
    // Only the first call has an effect; later captions and callbacks are ignored.
    if (cancel_) return;
    // The busy picture alone floats over the screen; with words and a button it needs a panel.
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("waitPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the border on the panel and off the widgets inside it.
    panel->setStyleSheet(QStringLiteral("QWidget#waitPanel{background-color:rgb(80,80,80);border:1px solid #BDBDBD;}"));
    auto* text = new QLabel(caption, panel);
    text->setStyleSheet(QStringLiteral("color:white;border:none;"));
    text->setFont(kitFont(28));
    text->setAlignment(Qt::AlignCenter);
    cancel_ = new QPushButton(cancelText, panel);
    cancel_->setObjectName(QStringLiteral("btncancel"));
    CComp_DialogFrame::sizeTitleButton(cancel_);
    cancel_->setStyleSheet(QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#E91E63;"));
    connect(cancel_, &QPushButton::clicked, this, [this, onCancel] {
        // Disabled first, so that a second tap cannot run onCancel again while the task winds
        // down.
        cancel_->setEnabled(false);
        if (onCancel) onCancel();
    });
    // A widget holds one layout at a time, so the old one has to go before the outer one is
    // installed. The item is taken out first because it still leads to the picture label; deleting
    // a layout or an item leaves the widget alive.
    QLayoutItem* picture = layout()->takeAt(0);
    delete layout();
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(picture->widget(), 0, Qt::AlignHCenter);
    delete picture;
    column->addWidget(text);
    column->addWidget(cancel_, 0, Qt::AlignHCenter);
    auto* outer = new QHBoxLayout(this);
    outer->setMargin(0);
    outer->addWidget(panel);
    // The 40 are the column's side margins. A 300 px caption over a 100 px button gives 340, and
    // the dialog becomes 360 wide; a 180 px caption gives 220 and ends at the minimum of 320. The
    // height adds up picture, button, caption, two gaps of 16 and the margins above and below.
    const int width = qMax(cancel_->width(), QFontMetrics(text->font()).horizontalAdvance(caption)) + 40;
    setFixedSize(qMax(320, width + 20), 64 + 50 + text->sizeHint().height() + 2 * 16 + 40);
}

int CComp_DiaWait::exec()
{
    if (finished_) {
        setResult(QDialog::Accepted);
        return QDialog::Accepted;
    }
    return QDialog::exec();
}

void CComp_DiaWait::finish()
{
    // Remembered for an exec() that comes later, since accept() alone would not stop it from
    // waiting. No lock is needed: the worker only queues this call.
    finished_ = true;
    accept();
}

// ---------------------------------------------------------------------------------------------

TextShowWidget::TextShowWidget(QWidget* parent) : QWidget(parent)
{
    browser_ = new QTextBrowser(this);
    browser_->setStyleSheet(QStringLiteral("font-size:15px;"));
    browser_->setFixedSize(560, 300);

    // Made after the browser and therefore stacked above it; x 500 plus 60 px width ends exactly
    // at the panel's right edge of 560.
    close_ = new QPushButton(this);
    close_->setIcon(QIcon(QStringLiteral("./images/error.png")));
    // The panel's own sheet has no selector and reaches its children; border:none keeps that frame
    // off the button.
    close_->setStyleSheet(QStringLiteral("outline:0px;border:none;background-color:rgba(110,110,110,0)"));
    close_->move(500, 0);
    close_->setFixedSize(60, 60);
    close_->setIconSize(QSize(40, 40));
    connect(close_, &QPushButton::clicked, this, [this] {
        // Sent before hiding, so directly connected slots still find the panel visible.
        emit sigHideWidget();
        hide();
    });

    setFixedSize(560, 300);
    // No window type is among these flags, so a panel with a parent stays a child inside it.
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setStyleSheet(QStringLiteral("outline:0px; border:2px solid #00BCD4"));
}
