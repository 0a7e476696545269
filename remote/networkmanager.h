#pragma once
// The station's side of the network-card exchange. The station never configures an interface
// itself: the card script "python3 ./cnt_net/tavrk40_upnetcard.py" describes the machine's cards
// in two JSON files of the netplan directory, and applies whatever the station writes back into
// them. This object reads those files, turns their objects into NetCardInfo records and back,
// measures each card's link and receive rate while the network dialog is open, and scans for
// Wi-Fi networks.
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

struct NetCardInfo {
    bool isdhcp = false;
    bool iswifi = false;
    bool ispriority = false;  // the preferred route ("优先启用")
    QString name;             // interface name, the key everywhere
    QString address;
    QString netmask;
    QString gateway;
    QString mac;
    QString dns;
    QString status;    // the script's own text, carried through
    QString describe;  // shown under the card
    bool use = true;   // read and written for Wi-Fi cards only
    QString hotname;   // ESSID to join
    QString passwd;
};

struct CardLinkState {
    bool active = false;
    quint64 lastBytes = 0;
    quint64 currentBytes = 0;
    QString rateText = QStringLiteral("0 kb/s");
    // A counter seen for the first time is only remembered: comparing it with 0 would show the
    // whole history of the card as one burst.
    bool seeded = false;
};

class NetworkManager : public QObject {
public:
    // The one manager; made, and the cards loaded, on first use (GUI thread).
    static NetworkManager* instance();
    // Loads the cards at once, as the station's manager does. Tests make their own.
    explicit NetworkManager(QObject* parent = nullptr);

    // The card files in the netplan directory.
    static QString wiredFile();  // "<netplan>/netplan_prejson.txt"
    static QString wifiFile();   // "<netplan>/wifi_prejson.txt"
    // The command that runs the card script from the working directory.
    static QString scriptCommand();

    // (Re)loads the cards; true when at least one wired card of the file is present now.
    bool loadNetcards(bool force);
    // Every card object as a record, by name; a later object of the same name wins.
    QMap<QString, NetCardInfo> setCardsFromJson() const;
    static NetCardInfo cardFromJson(const QJsonObject& o);
    // Writes "ispriority" true only for the card named priorityCard.
    QJsonObject cardToJson(const NetCardInfo& card) const;
    // Writes {"netcard_info": cards} in the indented layout, all or nothing; false when it could
    // not be written (the old file stays).
    static bool writeCardFile(const QString& path, const QJsonArray& cards);

    // Starts (on) or stops the link measuring; the dialog uses 500 ms.
    void setMonitoring(bool on, int periodMs);
    bool monitoring() const { return monitorTimer_ != nullptr; }
    // One tick of the measuring: "ifconfig" every tick, "/proc/net/dev" every fifth.
    void refreshLinkStates();
    // The two halves of a tick on given texts.
    void applyIfconfig(const QByteArray& text);
    void applyNetDev(const QByteArray& text);

    // ESSIDs seen on `interface` (runs "iwlist" behind the wait dialog); empty interface: none.
    QStringList scanWifi(const QString& interface);
    // The worker half of the scan: runs the command and fills essids.
    void scanWifiEssids();
    // ESSIDs of "iwlist ... | grep ESSID" output, in order of first sighting, no empty ones.
    static QStringList parseEssids(const QByteArray& output);
    // Interface names listed in "/proc/net/dev", without "lo".
    static QStringList presentInterfaces(const QByteArray& procNetDev);
    // The rate as shown: "1.20mb/s", "1.00kb/s", "819.20b/s".
    static QString rateText(float bytesPerSecond);

    QJsonArray cards;
    QString lastError;
    QMap<QString, CardLinkState> linkStates;
    int tick = 0;
    QString wifiInterface;
    QStringList essids;
    QString priorityCard;

    static constexpr float kMeasureSeconds = 2.5f;  // five ticks of 500 ms

private:
    void runNetcardScript();
    // Runs `job` on the wait dialog's worker while its modal loop keeps the screen alive.
    static void runBehindWait(const std::function<void()>& job);

    QTimer* monitorTimer_ = nullptr;
};
