#include "settings/screens.h"

#include "platform/tavv.h"

namespace {
// Each screen covers the station's screen and starts hidden.
void coverScreen(QWidget* w)
{
    w->setGeometry(0, 0, gShowW, gShowH);
    w->hide();
}
}  // namespace

WizardParaWidget::WizardParaWidget(QWidget* parent) : QWidget(parent) { coverScreen(this); }
