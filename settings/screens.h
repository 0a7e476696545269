#pragma once
// The settings screens the main window makes hidden at start. They are plain pages for now; each
// grows into its own screen with the settings work.
#include "settings/customionamewidget.h"
#include "settings/widgetchangecamera.h"

#include <QWidget>

class WizardParaWidget : public QWidget {
public:
    explicit WizardParaWidget(QWidget* parent);
};

class HelpWidget : public QWidget {
public:
    explicit HelpWidget(QWidget* parent);
};

class HardwareConfigurationWidget : public QWidget {
public:
    explicit HardwareConfigurationWidget(QWidget* parent);
};
