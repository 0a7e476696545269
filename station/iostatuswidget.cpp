#include "station/iostatuswidget.h"

#include "platform/tavv.h"

IOStatusWidget::IOStatusWidget(QWidget* parent) : QWidget(parent) { setGeometry(0, gShowH - 180, gShowW, 180); }

IndexButton::IndexButton(QWidget* parent) : QWidget(parent)
{
    setGeometry(gShowW - 240, 0, 240, gShowH - 180);
    hide();
}
