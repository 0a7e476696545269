#pragma once
// One network card as a row of the network dialog (name, hardware address, addresses, link bar,
// receive rate, edit button), and the dialog that edits the card. Accepting an edit makes the row
// ask the network dialog to write and apply every card.
#include "remote/networkmanager.h"
#include "widgets/dialogframe.h"

#include <QWidget>

class EditIP;
class QLabel;

// The first octet of `editor` that is not a number 0..255 (-1: none). An empty octet reads as 0.
int badAddressOctet(EditIP* editor);
// True when some octets of `editor` are typed and others left empty: the editor would read the
// empty ones as 0, an address nobody entered.
bool partlyTyped(EditIP* editor);
// The octets of `editor` as typed, joined by dots (empty ones stay empty).
QString typedAddress(EditIP* editor);
// False when `address` is the broadcast or network address of its subnet under `netmask` (a
// mask of fewer than two host addresses, or texts that are no addresses, give true).
bool hostAddressOfSubnet(const QString& address, const QString& netmask);
// True for an address a card may take as its own or reach as a gateway: not 0.x.x.x, not
// loopback (127/8), not multicast, reserved or the limited broadcast (224.0.0.0 and above).
bool usableHostAddress(const QString& address);
// True for a subnet mask: a run of ones from the top, at least one.
bool validNetmask(const QString& netmask);
// True when `a` and `b` lie in one subnet under `netmask` (false for texts that are no addresses).
bool sameSubnet(const QString& a, const QString& b, const QString& netmask);
// The subnet of `address` under `netmask` as "network/prefix length" ("10.0.1.0/24").
QString subnetText(const QString& address, const QString& netmask);
// Tells the operator, through the kit's message box, that `caption`'s address is wrong.
void showBadAddress(const QString& caption, const QString& address);
// The same with the language table's text `row`, filled with the caption, the address and `extra`.
void showAddressProblem(int row, const QString& caption, const QString& address, const QString& extra = QString());

class Network_CardItem : public QWidget {
    Q_OBJECT
public:
    explicit Network_CardItem(const NetCardInfo& card, QWidget* parent = nullptr);

    const NetCardInfo& card() const { return card_; }
    void setLinkActive(bool active);
    void setRateText(const QString& text);
    QLabel* rateLabel() const { return rate_; }

    // The row's sheets: the bar at the left is green while the card moves traffic.
    static QString linkSheet(bool active);

signals:
    void sigUpdateAll();

public slots:
    void reload_information(NetCardInfo card);
    void slotChgCardInfo();

private:
    void showCard();

    NetCardInfo card_;
    QLabel* rate_;
};

class Network_CardItem_SetDia : public CComp_DialogFrame {
    Q_OBJECT
public:
    explicit Network_CardItem_SetDia(const NetCardInfo& card, QWidget* parent = nullptr);

    // The edited card: the working copy with every editor of the dialog read back into it.
    NetCardInfo card();

    // Refuses to close while one of the addresses is not an address, and says which.
    void acceptDialog() override;

private:
    NetCardInfo card_;
};
