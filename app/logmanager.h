#pragma once
#include <QObject>
#include <QString>

// Placeholder until the log module lands: keeps the build's shape.
class LogManager : public QObject {
    Q_OBJECT
public:
    explicit LogManager(QObject* parent = nullptr);
    static LogManager* __instance;
};
