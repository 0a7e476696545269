#pragma once
// The texts the station reads about its network cards from ifconfig and /proc/net/dev. (The card
// objects, the Wi-Fi scan and the rate text are NetworkManager's static members, defined beside
// these.)
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct IfconfigUp {
    QString name;
    bool running = false;
};

// Every interface that ifconfig lists as up ("<UP,BROADCAST,...>"), and whether it is RUNNING.
QList<IfconfigUp> parseIfconfigUp(const QByteArray& text);
// Received-bytes counter per interface line of /proc/net/dev, lo included, in order.
QList<QPair<QString, quint64>> parseNetDevCounters(const QByteArray& text);
