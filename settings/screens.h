#pragma once
// The settings screens the main window makes hidden at start. They are plain pages for now; each
// grows into its own screen with the settings work.
#include <QWidget>

// The settings window has its own header; the screens that include this one still find it here.
#include "settings/wizardparawidget.h"

class HelpWidget : public QWidget {
public:
    explicit HelpWidget(QWidget* parent);
};

class WidgetChangeCamera : public QWidget {
public:
    explicit WidgetChangeCamera(QWidget* parent);
};

class CustomIONameWidget : public QWidget {
public:
    explicit CustomIONameWidget(QWidget* parent);
    // Sets the page's choices from the stored assignments.
    void loadAssignments() {}
};

class HardwareConfigurationWidget : public QWidget {
public:
    explicit HardwareConfigurationWidget(QWidget* parent);
};
