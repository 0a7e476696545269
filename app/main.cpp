/*
 * Starts the Qt application, its log and one blank full-screen window.
 */
#include "app/logmanager.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    new LogManager(nullptr);
    QWidget w;
    w.showFullScreen();
    return app.exec();
}
