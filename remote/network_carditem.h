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
// False when `address` is the broadcast or network address of its subnet under `netmask` (a
// mask of fewer than two host addresses, or texts that are no addresses, give true).
bool hostAddressOfSubnet(const QString& address, const QString& netmask);
// Tells the operator, through the kit's message box, that `caption`'s address is wrong.
void showBadAddress(const QString& caption, const QString& address);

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
