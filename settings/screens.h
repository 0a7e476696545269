#pragma once
// The settings screens the main window makes hidden at start. They are plain pages for now; each
// grows into its own screen with the settings work.
#include "settings/customionamewidget.h"
#include "settings/hardwareconfigurationwidget.h"
#include "settings/helpwidget.h"
#include "settings/widgetchangecamera.h"

#include <QWidget>

class WizardParaWidget : public QWidget {
public:
    explicit WizardParaWidget(QWidget* parent);
};


