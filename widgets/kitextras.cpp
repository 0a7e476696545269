/*
 * Supplies small Qt widgets and dialogs that dress standard controls in fixed style sheets and
 * report the user's input through signals or dialog result codes. They work independently of one
 * another, except that the splash bar borrows the progress dialog's style sheet. Those that show
 * images from ":/" paths call initKitResources() first. Child widgets are owned through Qt
 * parents, and event filters change how keys and focus behave inside the composite fields. The
 * splash pumps the event queue itself, so its calls can run other handlers before they return.
 */
#include "widgets/kitextras.h"

#include "widgets/kitresources.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

CComp_EditComboBox::CComp_EditComboBox(QWidget* parent) : QComboBox(parent)
{
    initKitResources();
    auto* edit = new QLineEdit(this);
    setLineEdit(edit);
    // The combo box's default delegate ignores the ::item rules of the style sheet; a
    // QStyledItemDelegate applies them.
    setItemDelegate(new QStyledItemDelegate(this));
    installEventFilter(this);
    // Both objects are watched, because a focus change may be delivered to the box or to its
    // editor.
    edit->installEventFilter(this);
}

QString CComp_EditComboBox::sheetForSide(int side)
{
    // The one arg() call fills all four %1 places, so the drop-down button and its arrow stay
    // squares of the same side.
    return QStringLiteral(
               "QComboBox {color:black;font-size:20px;padding: 0 5px 0 5px;background: #ffffff;"
               "border:1px solid #DCE4EC;border-radius: 4px;margin:0;combobox-popup:0;}"
               "QComboBox::drop-down{padding: 0px 3px 0px 3px;width: %1px;height: %1px;border-style:none;}"
               "QComboBox::down-arrow{width: %1px;height: %1px;image:url(:/go-down.png);}"
               "QComboBox:hover{border:2px solid #3498DB;}"
               "QComboBox:!hover{border:2px solid #DCE4EC;}"
               "QComboBox::drop-down:hover{background-color: #DCE4EC;}"
               "QComboBox::down-arrow:on{image: url(:/go-up.png);}"
               "QComboBox QAbstractItemView {border: 2px solid #3498DB;selection-background-color: #3498DB;}"
               "QComboBox QAbstractItemView::item:hover {color: white;background-color: #3498DB;"
               "selection-background-color: #3498DB;}"
               "QComboBox QAbstractItemView::item:!hover {color: black;background-color: white;"
               "selection-background-color: #3498DB;}")
        .arg(side);
}

bool CComp_EditComboBox::eventFilter(QObject* watched, QEvent* e)
{
    QLineEdit* edit = lineEdit();
    if (edit && (watched == this || watched == edit) && e->type() == QEvent::FocusIn) {
        edit->selectAll();
        edit->setFocus(Qt::OtherFocusReason);
        // Once more after the focus handling, which would otherwise drop the selection.
        QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    }
    if (watched == this) {
        // Swallows Return before the combo box sees it. By default an editable combo box would add
        // the typed text to its list as a new item.
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->text() == QLatin1String("\r")) return true;
        // The event is passed on afterwards, so the popup still opens; a receiver of click() can
        // fill the list before that.
        if (e->type() == QEvent::MouseButtonPress) emit click();
    }
    return QComboBox::eventFilter(watched, e);
}

void CComp_EditComboBox::resizeEvent(QResizeEvent* e)
{
    // The side depends on the current height, so the sheet is rebuilt at each resize. The 4 px are
    // the 2 px borders at top and bottom: a box 40 px high gets a 36 px arrow.
    setStyleSheet(sheetForSide(height() - 4));
    QComboBox::resizeEvent(e);
}

// ---------------------------------------------------------------------------------------------

CComp_LabStatus::CComp_LabStatus(QWidget* parent) : QLabel(parent)
{
    initKitResources();
    setFixedSize(35, 35);
    movie_ = new QMovie(QStringLiteral(":/wait.gif"), QByteArray(), this);
    ok_ = std::make_unique<QPixmap>(QStringLiteral(":/right.png"));
    error_ = std::make_unique<QPixmap>(QStringLiteral(":/error.png"));
    // The label does not own the movie or delete it; the parent given above does. It can therefore
    // be set again after a still picture was shown.
    setMovie(movie_);
    movie_->start();
}

CComp_LabStatus::~CComp_LabStatus() = default;

void CComp_LabStatus::setStatus(int s)
{
    // 1 shows the running animation, 2 the error picture and 0 the success picture. Any other
    // value leaves the picture as it is but is still stored, and the label is shown.
    if (s == 1) {
        // setPixmap() detaches the movie from the label, so returning to the animation takes a new
        // setMovie() as well as start().
        setMovie(movie_);
        movie_->start();
    } else if (s == 2) {
        movie_->stop();
        setPixmap(*error_);
    } else if (s == 0) {
        movie_->stop();
        setPixmap(*ok_);
    }
    status_ = s;
    show();
}

// ---------------------------------------------------------------------------------------------

MulCheckbox::MulCheckbox(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new QStyledItemDelegate(this));
    // The list becomes the popup; the box takes it over as its view.
    list_ = new QListWidget(parent);
    // Must come before setView(). That call hands the box's model to a view whose model differs,
    // and a QListWidget does not allow its own model to be exchanged.
    setModel(list_->model());
    setView(list_);
}

void MulCheckbox::addItem(const QString& text, bool checked)
{
    auto* box = new QCheckBox(text, this);
    box->setFixedWidth(200);
    box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // Constructing the item with the list appends it, which has to happen before setItemWidget().
    // The item carries neither the text nor the check state; both live in the check box, which the
    // list then owns.
    auto* item = new QListWidgetItem(list_);
    list_->setItemWidget(item, box);
}

// ---------------------------------------------------------------------------------------------

QString CComp_ProgressDialog::progressSheet(bool withDialogRule)
{
    QString sheet;
    // The frame rule is kept apart so that the splash bar can use the remaining rules without a
    // dialog around it.
    if (withDialogRule)
        sheet = QStringLiteral("QProgressDialog{background-color:#606060;border:1px;border-style: solid;"
                               "border-color: orange;text-align: left;}");
    return sheet + QStringLiteral("QProgressBar{font-size:15px;text-align: center;background-color: white;}"
                                  "QProgressBar::chunk:enabled {border-radius: 2px; background: #3498DB;}"
                                  "QLabel{font-size:20px;color:white;}"
                                  "QPushButton{outline:0px;border:none;font-size:15px;height:40px;width:80px;"
                                  "color:white;background-color:#E91E63;}"
                                  "QPushButton:hover{background-color:#FFC107;}"
                                  "QPushButton:!hover{background-color:#E91E63;}");
}

CComp_ProgressDialog::CComp_ProgressDialog(QWidget* parent)
    : QProgressDialog(tr("please wait..."), tr("cancel"), 0, 100, parent)
{
    // These flags carry no window type, so with a parent the dialog lies inside it as a child;
    // without one it is a window of its own.
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // By default Qt holds the dialog back for about four seconds; with 0 it appears as soon as
    // progress is set. Reaching the maximum of 100 resets and hides it, since auto-reset and
    // auto-close keep their defaults.
    setMinimumDuration(0);
    setAutoFillBackground(true);
    setStyleSheet(progressSheet(true));
}

// ---------------------------------------------------------------------------------------------

CComp_MoreDialog::CComp_MoreDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setFixedWidth(500);
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // Without a selector the rule also reaches the child widgets, so the title bar and the buttons
    // set backgrounds of their own.
    setStyleSheet(QStringLiteral("background-color:gray;"));

    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(60);
    titleBar->setStyleSheet(
        QStringLiteral("color:white;background-color:rgb(80,80,80);font-size:32px;padding: 5px, 0px, 0px, 0px;"));
    title_ = new QLabel(titleBar);
    title_->move(0, 0);
    title_->setFixedHeight(60);
    title_->setText(title);

    message_ = new QLabel(this);
    message_->setStyleSheet(QStringLiteral("color:white;font-size:25px;"));
    message_->setFixedHeight(150);
    message_->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(message_);
    // Stays empty until addButton() is called; the buttons then stack below the message in the
    // order of the calls.
    buttons_ = new QVBoxLayout;
    buttons_->setSpacing(2);
    layout->addLayout(buttons_);
}

void CComp_MoreDialog::addButton(const QString& text)
{
    auto* b = new QPushButton(text, this);
    b->setFixedSize(500, 40);
    // The focus moves on with each call, so the button added last ends up with it.
    b->setFocus();
    b->setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:15px;height:25px;color:white;background-color:#3498DB;"
        "text-align:left;padding-left: 5px;}QPushButton:hover{background-color:#FFC107;color:#3498DB;}"
        "QPushButton:!hover{background-color:#3498DB;color:white;}"));
    buttons_->addWidget(b);
    // The text is captured by value because the argument does not outlive this call. Every button
    // ends the dialog with Accepted, so the choice is known only from sigClick(), which is emitted
    // while the dialog is still open. Two buttons with the same text cannot be told apart.
    connect(b, &QPushButton::clicked, this, [this, text] {
        emit sigClick(text);
        accept();
    });
}

// ---------------------------------------------------------------------------------------------

CComp_SimpMsgBox::CComp_SimpMsgBox(const QString& text, QWidget* parent) : QDialog(parent)
{
    initKitResources();
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);

    // Fixed texts: this box does not follow the interface language.
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // The three ways out give different results from exec(): 0 for cancel, 1 for ok and -1 for the
    // close icon.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("ok"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Made without a parent; the scroll area takes ownership in setWidget().
    auto* label = new QLabel(text);
    label->setMinimumSize(400, 200);
    label->setMaximumWidth(800);
    label->setMargin(5);
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont font(QStringLiteral("simsun"));
    font.setPointSize(15);
    label->setFont(font);
    label->setWordWrap(true);
    // Measured only after the text, font, width limits and wrapping are set, since each of them
    // affects the size. A long text wraps at no more than 800 px and grows downwards, so a
    // vertical scroll bar is enough.
    label->adjustSize();

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(label);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumSize(400, 200);
    scroll->setMaximumSize(800, 800);
    // The scroll bar's top padding keeps it clear of the close icon.
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea{background-color:white;border:0px;}"
        "QScrollBar:vertical{background:white;padding-top:40px;padding-bottom:0px;padding-left:0px;"
        "padding-right:0px;solid #d7d7d7;border-radius:7px;}"
        "QScrollBar::handle:vertical{background:#B7B7B7;border-radius:7px;min-height:80px}"
        "QScrollBar::handle:vertical:hover{background:#949494;}"
        "QScrollBar::add-line:vertical {height:0px;subcontrol-position:bottom;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical {height:0px;subcontrol-position:top;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical:pressed {background-color:#FFC107;}"));

    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(1);
    // Holds the dialog between the layout's minimum and maximum size, so the limits of the scroll
    // area carry over to it.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(scroll);
    auto* row = new QHBoxLayout;
    row->setMargin(0);
    row->setSpacing(1);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);

    // Made last, so that it lies over the scroll area's top-right corner.
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("close"));
    close->setIcon(QIcon(QStringLiteral(":/fork.png")));
    close->setFixedSize(40, 40);
    // Placed by hand, outside the layout: 360 is the scroll area's minimum width of 400 less the
    // icon's 40.
    close->move(360, 0);
    // With -1 the dialog emits finished() but neither accepted() nor rejected().
    connect(close, &QPushButton::clicked, this, [this] { done(-1); });

    setStyleSheet(QStringLiteral("QDialog{outline:0px;border:none;background-color:rgb(110,110,110);}"
                                 "QLabel{color:black;background-color:white;min-height:200px}"
                                 "QPushButton{outline:0px;border:none;font-size:15px;height:50px;color:black;"
                                 "background-color:white;}"
                                 "QPushButton:hover{background-color:#FFC107;}"
                                 "QPushButton:!hover{background-color:white;}"));
}

// ---------------------------------------------------------------------------------------------

SplashFrameInit::SplashFrameInit() : QSplashScreen(QPixmap())
{
    // The splash has an empty pixmap, so the layout around this bar gives it its size.
    bar_ = new QProgressBar(this);
    bar_->setFixedSize(300, 30);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setStyleSheet(CComp_ProgressDialog::progressSheet(false));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(bar_);

    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    // Has to be set before show() creates the native window. The area around the bar then stays
    // transparent.
    setAttribute(Qt::WA_TranslucentBackground, true);
    show();
    // Lets the splash appear even when the application's event loop is not running yet.
    QCoreApplication::processEvents();
}

void SplashFrameInit::refresh()
{
    show();
    // Pending timers and input are delivered too, so other slots may run inside this call. The
    // sleep then blocks the calling thread; twenty progress steps take at least two seconds.
    QCoreApplication::processEvents();
    QThread::msleep(100);
}

void SplashFrameInit::setProgress(int p)
{
    // The bar never goes back.
    progress_ = qMax(qMin(qMax(p, 0), 100), progress_);
    showProgress();
}

void SplashFrameInit::addProgress(int d)
{
    // The 64-bit sum cannot overflow. At 60, a step of 50 gives 110 and is capped at 100, while a
    // step of -20 gives 40: unlike setProgress(), a negative step lowers the value. A result below
    // 0 is kept in progress_, but the bar ignores it as out of range.
    const qint64 sum = qint64(progress_) + d;
    progress_ = static_cast<int>(qBound<qint64>(INT_MIN, qMin<qint64>(sum, 100), INT_MAX));
    showProgress();
}

void SplashFrameInit::showProgress()
{
    bar_->setValue(progress_);
    bar_->repaint();
    // Each step stays on screen long enough to be seen during start-up.
    refresh();
}

// ---------------------------------------------------------------------------------------------

IPAddressEdite::IPAddressEdite(QWidget* parent) : QWidget(parent)
{
    // One validator serves all four fields. It restricts typing but not setText(), so values set
    // by code can still lie outside 0 to 255.
    auto* validator = new QIntValidator(0, 255, this);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setMargin(0);
    for (int i = 0; i < 4; ++i) {
        fields_[i] = new QLineEdit(this);
        fields_[i]->setAlignment(Qt::AlignCenter);
        fields_[i]->setValidator(validator);
        fields_[i]->setMaxLength(3);
        fields_[i]->installEventFilter(this);
        connect(fields_[i], &QLineEdit::textChanged, this, [this] { emit sigChangeStr(getIP()); });
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            dot->setFixedWidth(20);
            dot->setStyleSheet(QStringLiteral("color:white;font-size:38px;"));
            layout->addWidget(dot);
        }
        layout->addWidget(fields_[i]);
    }
    installEventFilter(this);
}

void IPAddressEdite::setIP(const QString& ip)
{
    // Empty parts are dropped before counting, so "10..0.0.1" still yields four octets. Any other
    // count, as in "10.0.1", sets all four fields to 0.
    const QStringList parts = ip.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (int i = 0; i < 4; ++i) fields_[i]->setText(parts.size() == 4 ? parts.at(i) : QStringLiteral("0"));
}

QString IPAddressEdite::getIP() const
{
    QStringList parts;
    bool allEmpty = true;
    for (QLineEdit* f : fields_) {
        parts << f->text();
        if (!f->text().isEmpty()) allEmpty = false;
    }
    // Only a completely empty entry becomes 0.0.0.0. With just the first and last octets filled in
    // as 10 and 5 the result is "10...5", so badField() is needed to tell whether the address is
    // complete.
    return allEmpty ? QStringLiteral("0.0.0.0") : parts.join(QLatin1Char('.'));
}

int IPAddressEdite::badField() const
{
    for (int i = 0; i < 4; ++i)
        if (!fields_[i]->hasAcceptableInput()) return i;
    return -1;
}

void IPAddressEdite::setReadOnly(bool readOnly)
{
    for (QLineEdit* f : fields_) f->setReadOnly(readOnly);
}

bool IPAddressEdite::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Period) {
        // '.' moves on to the next octet, as Tab would; the field's validator then refuses the
        // period itself.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QString(), false, 1);
        // sendEvent() returns after delivery, so the event can live on the stack. The Tab goes to
        // this widget, but the focus moves on from the field that holds it; from the fourth octet
        // it leaves the address entry.
        QApplication::sendEvent(this, &tab);
    }
    return QWidget::eventFilter(watched, e);
}
