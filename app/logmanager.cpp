#include "app/logmanager.h"

LogManager* LogManager::__instance = nullptr;

LogManager::LogManager(QObject* parent) : QObject(parent) { __instance = this; }
