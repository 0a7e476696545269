#include "remote/network_carditem.h"

#include "app/languagetable.h"
#include "app/mapplication.h"
#include "platform/tavv.h"
#include "widgets/edit.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The card row's "preferred" mark, the card dialog's check box, its title and the Wi-Fi rows' captions.
constexpr int kRowPreferred = 637;
constexpr int kRowPreferredBox = 638;
constexpr int kRowCardDialogTitle = 639;
constexpr int kRowWifiName = 640;
constexpr int kRowPassword = 125;
// A gateway outside the card's subnet, and one that is the card's own address.
constexpr int kRowOutsideSubnet = 661;
constexpr int kRowOwnAddress = 662;
const QString kWhiteText = QStringLiteral("QLabel{outline:0px;border:none;font-size:15px;color:white;}");
const QString kGreyButton = QStringLiteral(
    "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:rgb(110,110,110)}"
    "QPushButton:pressed{color:#ffffff;background:#f1c232;}");
const QString kCancelStyle =
    QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#E91E63;");
const QString kCaptionStyle = QStringLiteral("QLabel{color:white;font-size:28px;border:none;}");

QString text(int row) { return LanguageTable[row * 4 + languageIndex]; }

void tellOperator(const QString& message)
{
    if (warnBox) {
        warnBox->setText(message);
        warnBox->exec();
        return;
    }
    // The kit's box is no window of its own: inside a dialog it would only show with it.
    WarnBox box(nullptr);
    box.setText(message);
    box.exec();
}

QLabel* label(const QString& name, const QString& value, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(value, parent);
    l->setObjectName(name);
    l->setStyleSheet(style);
    return l;
}

QComboBox* combo(const QString& name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setMinimumWidth(300);
    box->setView(new QListView(box));
    CComp_DialogFrame::comboBoxStyle(box, new QStyledItemDelegate(box), QString());
    return box;
}

QHBoxLayout* captionRow(QVBoxLayout* into, const QString& caption, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    auto* l = new QLabel(caption, parent);
    l->setStyleSheet(kCaptionStyle);
    row->addWidget(l);
    into->addLayout(row);
    return row;
}
}

int badAddressOctet(EditIP* editor)
{
    for (int i = 0; i < 4; ++i) {
        const QString t = editor->octet(i)->text();
        if (t.isEmpty()) continue;
        bool ok = false;
        const uint v = t.toUInt(&ok, 10);
        if (!ok || v > 255) return i;
    }
    return -1;
}

bool partlyTyped(EditIP* editor)
{
    int typed = 0;
    for (int i = 0; i < 4; ++i)
        if (!editor->octet(i)->text().isEmpty()) ++typed;
    return typed > 0 && typed < 4;
}

QString typedAddress(EditIP* editor)
{
    QStringList octets;
    for (int i = 0; i < 4; ++i) octets << editor->octet(i)->text();
    return octets.join(QLatin1Char('.'));
}

bool usableHostAddress(const QString& address)
{
    QHostAddress a;
    if (!a.setAddress(address) || a.protocol() != QAbstractSocket::IPv4Protocol) return false;
    const quint32 first = a.toIPv4Address() >> 24;
    return first != 0 && first != 127 && first < 224;
}

bool validNetmask(const QString& netmask)
{
    QHostAddress m;
    if (!m.setAddress(netmask) || m.protocol() != QAbstractSocket::IPv4Protocol) return false;
    const quint32 mv = m.toIPv4Address();
    return mv != 0 && (~mv & (~mv + 1)) == 0;
}

bool sameSubnet(const QString& a, const QString& b, const QString& netmask)
{
    QHostAddress x, y, m;
    if (!x.setAddress(a) || !y.setAddress(b) || !m.setAddress(netmask) || x.protocol() != QAbstractSocket::IPv4Protocol ||
        y.protocol() != QAbstractSocket::IPv4Protocol || m.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 mv = m.toIPv4Address();
    return (x.toIPv4Address() & mv) == (y.toIPv4Address() & mv);
}

QString subnetText(const QString& address, const QString& netmask)
{
    QHostAddress a, m;
    if (!a.setAddress(address) || !m.setAddress(netmask)) return netmask;
    const quint32 mv = m.toIPv4Address();
    int bits = 0;
    for (quint32 v = mv; v & 0x80000000u; v <<= 1) ++bits;
    return QHostAddress(a.toIPv4Address() & mv).toString() + QLatin1Char('/') + QString::number(bits);
}

bool hostAddressOfSubnet(const QString& address, const QString& netmask)
{
    QHostAddress a, m;
    if (!a.setAddress(address) || !m.setAddress(netmask) || a.protocol() != QAbstractSocket::IPv4Protocol) return true;
    const quint32 mv = m.toIPv4Address();
    // A mask that is no run of ones, or one that leaves fewer than two host addresses, names no
    // broadcast address to avoid; the script takes it as it is.
    if (mv == 0 || (~mv & (~mv + 1)) != 0 || (~mv) < 3) return true;
    const quint32 host = a.toIPv4Address() & ~mv;
    return host != 0 && host != ~mv;
}

void showBadAddress(const QString& caption, const QString& address)
{
    tellOperator(QStringLiteral("%1 %2\n(0-255)").arg(caption.trimmed(), address));
}

void showAddressProblem(int row, const QString& caption, const QString& address, const QString& extra)
{
    QString message = text(row).arg(caption.trimmed(), address);
    if (!extra.isEmpty()) message = message.arg(extra);
    tellOperator(message);
}

// ---------------------------------------------------------------------------------------------

Network_CardItem::Network_CardItem(const NetCardInfo& card, QWidget* parent) : QWidget(parent), card_(card)
{
    setFixedSize(680, 120);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 0, 10, 0);
    outer->setSpacing(5);
    auto* inner = new QWidget(this);
    inner->setMinimumWidth(620);
    outer->addWidget(inner);
    auto* row = new QHBoxLayout(inner);
    row->setSpacing(10);
    row->setContentsMargins(30, 0, 0, 0);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    auto* line1 = new QHBoxLayout;
    line1->setSpacing(20);
    if (card_.iswifi) {
        auto* icon = new QLabel(inner);
        icon->setFixedSize(40, 40);
        icon->setStyleSheet(QStringLiteral("QLabel{border:none;}"));
        icon->setPixmap(QPixmap(QStringLiteral("./images/wifi.png")).scaled(40, 40));
        line1->addWidget(icon);
    }
    auto* name = label(QStringLiteral("labname"), card_.name,
                       QStringLiteral("QLabel{outline:0px;border:none;font-weight:bold;font-size:30px;color:lightblue;}"), inner);
    // 300 as a minimum would push the edit button out of the 680 px row; card names are short.
    name->setMinimumWidth(150);
    auto* mac = label(QStringLiteral("labmac"), card_.mac, kWhiteText, inner);
    mac->setMaximumWidth(150);
    rate_ = label(QStringLiteral("labrate"), QString(),
                  QStringLiteral("QLabel{outline:0px;border:none;font-size:15px;color:lightblue;}"), inner);
    rate_->setMinimumWidth(80);
    line1->addWidget(name);
    line1->addWidget(mac);
    line1->addWidget(rate_);

    auto* line2 = new QHBoxLayout;
    line2->setSpacing(20);
    line2->addWidget(label(QStringLiteral("labip"), QString(), kWhiteText, inner));
    line2->addWidget(label(QStringLiteral("labmask"), QString(), kWhiteText, inner));
    line2->addWidget(label(QStringLiteral("labroute"), QString(), kWhiteText, inner));

    auto* line3 = new QHBoxLayout;
    auto* tip = label(QStringLiteral("labtip"), QString(), kWhiteText, inner);
    tip->setMaximumWidth(400);
    // The descriptions come from the script in Chinese; the Japanese screen leaves them out.
    tip->setVisible(languageIndex != kLangJapanese);
    auto* priority = label(QStringLiteral("labpriority"), QString(), kWhiteText, inner);
    // Tall enough for its text at the row's type.
    priority->setFixedSize(80, 24);
    line3->addWidget(tip);
    line3->addStretch();
    line3->addWidget(priority);

    column->addLayout(line1);
    column->addLayout(line2);
    column->addLayout(line3);
    row->addLayout(column);

    auto* use = new QLabel(inner);
    use->setObjectName(QStringLiteral("labuse"));
    use->setFixedSize(60, 60);
    // The row's sheet draws its link bar on every plain widget inside it.
    use->setStyleSheet(QStringLiteral("QLabel{border:none;}"));
    use->setPixmap(QPixmap(QStringLiteral("./images/error.png")).scaled(60, 60));
    row->addWidget(use);

    auto* edit = new QPushButton(inner);
    edit->setObjectName(QStringLiteral("btnmodify"));
    edit->setIcon(QIcon(QStringLiteral("./images/modify.png")));
    edit->setFixedSize(60, 60);
    edit->setIconSize(QSize(40, 40));
    edit->setStyleSheet(kGreyButton);
    connect(edit, &QPushButton::released, this, &Network_CardItem::slotChgCardInfo);
    row->addWidget(edit);

    if (card_.ispriority) NetworkManager::instance()->priorityCard = card_.name;
    setStyleSheet(linkSheet(false));
    showCard();
}

QString Network_CardItem::linkSheet(bool active)
{
    return QStringLiteral(
               "QWidget{border-style:solid;background-color:rgb(110,110,110);border: 0px;border-left: 10px solid %1;}")
        .arg(active ? QStringLiteral("green") : QStringLiteral("red"));
}

void Network_CardItem::showCard()
{
    findChild<QLabel*>(QStringLiteral("labip"))->setText(card_.address);
    findChild<QLabel*>(QStringLiteral("labmask"))->setText(card_.netmask);
    findChild<QLabel*>(QStringLiteral("labroute"))->setText(card_.gateway);
    findChild<QLabel*>(QStringLiteral("labtip"))->setText(card_.describe);
    findChild<QLabel*>(QStringLiteral("labuse"))->setVisible(!card_.use);
    findChild<QLabel*>(QStringLiteral("labpriority"))->setText(card_.ispriority ? text(kRowPreferred) : QString());
}

void Network_CardItem::setLinkActive(bool active)
{
    setStyleSheet(linkSheet(active));
    update();
}

void Network_CardItem::setRateText(const QString& text)
{
    rate_->setText(text);
    update();
}

void Network_CardItem::reload_information(NetCardInfo card)
{
    card_ = card;
    showCard();
    update();
}

void Network_CardItem::slotChgCardInfo()
{
    Network_CardItem_SetDia dialog(card_, nullptr);
    if (dialog.exec() != QDialog::Accepted) return;
    card_ = dialog.card();
    if (card_.ispriority) NetworkManager::instance()->priorityCard = card_.name;
    // Out of the dialog's press first: the save runs the card script behind a wait dialog.
    QTimer::singleShot(100, this, &Network_CardItem::sigUpdateAll);
    if (MApplication* app = MApplication::instance()) app->stopLongPressTimer();
}

// ---------------------------------------------------------------------------------------------

Network_CardItem_SetDia::Network_CardItem_SetDia(const NetCardInfo& card, QWidget* parent)
    : CComp_DialogFrame(text(kRowCardDialogTitle), parent), card_(card)
{
    setFixedSize(800, 500);
    auto* cancel = new QPushButton(text(124), this);
    cancel->setObjectName(QStringLiteral("btncancel"));
    sizeTitleButton(cancel);
    cancel->setStyleSheet(kCancelStyle);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    insertWidget(cancel);

    auto* layout = new QVBoxLayout(contentWidget());
    layout->setContentsMargins(20, 50, 20, 50);
    layout->setSpacing(10);
    QWidget* box = contentWidget();

    if (card_.iswifi) {
        const QStringList found = NetworkManager::instance()->scanWifi(card_.name);

        QHBoxLayout* use = captionRow(layout, text(613), box);
        // In English the caption is wider than the room its list leaves it (about 440 pixels): it
        // wraps there. A caption that fits keeps its one line.
        auto* useCaption = static_cast<QLabel*>(use->itemAt(0)->widget());
        QFont captionFont = useCaption->font();
        captionFont.setPixelSize(28);  // kCaptionStyle's
        useCaption->setMinimumWidth(qMin(QFontMetrics(captionFont).horizontalAdvance(useCaption->text()) + 4, 440));
        useCaption->setWordWrap(true);
        QComboBox* useBox = combo(QStringLiteral("QComboBox_pComUse"), box);
        useBox->addItem(text(250), 0);
        useBox->addItem(text(251), 1);
        useBox->setCurrentIndex(card_.use ? 0 : 1);
        use->addWidget(useBox);

        QHBoxLayout* hot = captionRow(layout, text(kRowWifiName), box);
        auto* hotEdit = new Edit(6, box, 1);
        hotEdit->setObjectName(QStringLiteral("Edit_editHotName"));
        hotEdit->setMaximumWidth(300);
        // A finger's height: in the dialog's 800 x 500 the rows came out 38 px.
        hotEdit->setMinimumHeight(44);
        if (!card_.hotname.isEmpty()) hotEdit->setText(card_.hotname);
        QComboBox* hotBox = combo(QStringLiteral("QComboBox_pLabHotName"), box);
        hotBox->addItems(found);
        if (!card_.hotname.isEmpty()) {
            if (!found.contains(card_.hotname)) hotBox->addItem(card_.hotname);
            hotBox->setCurrentText(card_.hotname);
        }
        connect(hotBox, &QComboBox::currentTextChanged, hotEdit, &QLineEdit::setText);
        hot->addWidget(hotEdit);
        hot->addWidget(hotBox);

        QHBoxLayout* pass = captionRow(layout, text(kRowPassword), box);
        auto* passEdit = new Edit(6, box, 1);
        passEdit->setObjectName(QStringLiteral("Edit_editPasswd"));
        passEdit->setMaximumWidth(300);
        passEdit->setMinimumHeight(44);
        if (!card_.passwd.isEmpty()) passEdit->setText(card_.passwd);
        pass->addWidget(passEdit);

        // The rows above need far less than 800 px. On a 768-line screen the dialog keeps inside
        // it, below the network dialog's title bar: as high as the screen it covered that bar
        // only in part, its title read on from the other's, and the two Confirms stood side by
        // side.
        const int titleBar = 60;
        if (gShowH > 0 && gShowH < 800 + titleBar) {
            setFixedSize(800, gShowH - titleBar);
            move(qMax(0, (gShowW - 800) / 2), titleBar);
        } else {
            setFixedSize(800, 800);
        }
    }

    QHBoxLayout* mode = captionRow(layout, text(610), box);
    mode->itemAt(0)->widget()->setMinimumWidth(160);
    static_cast<QLabel*>(mode->itemAt(0)->widget())->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QComboBox* modeBox = combo(QStringLiteral("QComboBox_pComTool"), box);
    modeBox->addItem(text(608), 0);
    modeBox->addItem(text(609), 1);
    modeBox->setCurrentIndex(card_.isdhcp ? 1 : 0);
    auto* preferred = new CheckBox(box, text(kRowPreferredBox));
    preferred->setMinimumHeight(44);
    preferred->setObjectName(QStringLiteral("RouteMetric"));
    preferred->setChecked(card_.ispriority);
    mode->addWidget(modeBox);
    mode->addWidget(preferred);
    mode->addStretch();

    const struct {
        const char* name;
        QString caption;
        QString value;
    } addresses[] = {
        {"IPAddressEdite_IP", QStringLiteral("IP :"), card_.address},
        {"IPAddressEdite_Mask", text(330), card_.netmask},
        {"IPAddressEdite_Route", text(611), card_.gateway},
        {"IPAddressEdite_DNS", text(612), card_.dns},
    };
    for (const auto& a : addresses) {
        auto* editor = new EditIP(a.caption, box);
        editor->setObjectName(QLatin1String(a.name));
        editor->setFixedWidth(550);
        editor->setText(a.value);
        layout->addWidget(editor);
    }
    layout->addStretch();

    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    dialogStyle(this, QStringLiteral("QDialog{background-color:rgb(110,110,110);border: 1px solid #BDBDBD;}"));
}

NetCardInfo Network_CardItem_SetDia::card()
{
    if (auto* b = findChild<QComboBox*>(QStringLiteral("QComboBox_pComTool"))) card_.isdhcp = b->currentIndex() == 1;
    if (auto* c = findChild<CheckBox*>(QStringLiteral("RouteMetric"))) card_.ispriority = c->isChecked();
    if (auto* e = findChild<EditIP*>(QStringLiteral("IPAddressEdite_IP"))) card_.address = e->text();
    if (auto* e = findChild<EditIP*>(QStringLiteral("IPAddressEdite_Mask"))) card_.netmask = e->text();
    if (auto* e = findChild<EditIP*>(QStringLiteral("IPAddressEdite_Route"))) card_.gateway = e->text();
    if (auto* e = findChild<EditIP*>(QStringLiteral("IPAddressEdite_DNS"))) card_.dns = e->text();
    if (auto* b = findChild<QComboBox*>(QStringLiteral("QComboBox_pComUse"))) card_.use = b->currentIndex() == 0;
    if (auto* e = findChild<Edit*>(QStringLiteral("Edit_editHotName"))) card_.hotname = e->text();
    if (auto* e = findChild<Edit*>(QStringLiteral("Edit_editPasswd"))) card_.passwd = e->text();
    return card_;
}

void Network_CardItem_SetDia::acceptDialog()
{
    const auto captionOf = [](EditIP* editor) {
        const QLabel* caption = editor->findChild<QLabel*>();
        return caption ? caption->text() : editor->objectName();
    };
    // The script applies what it is given; an octet of 299, or one left empty (read as 0), would
    // leave the card without a working address, so the operator hears which one is wrong while
    // still in the dialog.
    for (EditIP* editor : findChildren<EditIP*>()) {
        if (badAddressOctet(editor) >= 0) {
            showBadAddress(captionOf(editor), typedAddress(editor));
            return;
        }
        if (partlyTyped(editor)) {
            showAddressProblem(625, captionOf(editor), typedAddress(editor));
            return;
        }
    }
    // A fixed address must be one a host may have, under a mask that is one: not the subnet's
    // broadcast or network address (the card would answer every broadcast of the subnet, or
    // nothing), not 0.0.0.0, loopback, multicast or the limited broadcast.
    const auto* mode = findChild<QComboBox*>(QStringLiteral("QComboBox_pComTool"));
    auto* ip = findChild<EditIP*>(QStringLiteral("IPAddressEdite_IP"));
    auto* mask = findChild<EditIP*>(QStringLiteral("IPAddressEdite_Mask"));
    auto* gateway = findChild<EditIP*>(QStringLiteral("IPAddressEdite_Route"));
    // An address field left empty names no fixed address (a Wi-Fi card set up only by its
    // network name): the script decides, as it always did.
    const bool addressGiven = ip && !typedAddress(ip).remove(QLatin1Char('.')).isEmpty();
    if (mode && mode->currentIndex() == 0 && addressGiven && mask) {
        const QString address = ip->text();
        const QString netmask = mask->text();
        if (!validNetmask(netmask)) {
            showAddressProblem(624, captionOf(mask), netmask);
            return;
        }
        if (!usableHostAddress(address)) {
            showAddressProblem(622, captionOf(ip), address);
            return;
        }
        if (!hostAddressOfSubnet(address, netmask)) {
            showAddressProblem(623, captionOf(ip), address, netmask);
            return;
        }
        // No gateway is written as 0.0.0.0. Any other is a host the card reaches directly: inside
        // its subnet, neither the subnet's network nor its broadcast address, and not the card
        // itself. The script would write any of those, and the card would have no way out.
        const QString route = gateway ? gateway->text() : QString();
        if (gateway && route != QLatin1String("0.0.0.0")) {
            if (!usableHostAddress(route)) {
                showAddressProblem(622, captionOf(gateway), route);
                return;
            }
            if (!sameSubnet(route, address, netmask)) {
                showAddressProblem(kRowOutsideSubnet, captionOf(gateway), route, subnetText(address, netmask));
                return;
            }
            if (!hostAddressOfSubnet(route, netmask)) {
                showAddressProblem(623, captionOf(gateway), route, netmask);
                return;
            }
            if (QHostAddress(route).isEqual(QHostAddress(address))) {
                showAddressProblem(kRowOwnAddress, captionOf(gateway), route);
                return;
            }
        }
    }
    CComp_DialogFrame::acceptDialog();
}
