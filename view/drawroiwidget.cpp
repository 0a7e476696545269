#include "view/drawroiwidget.h"

#include "platform/tavv.h"

DrawROIWidget::DrawROIWidget(QWidget* parent) : QWidget(parent)
{
    setGeometry(0, 0, gShowW, gShowH);
    hide();
}
