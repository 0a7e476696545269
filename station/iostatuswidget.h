#pragma once
// The status strip along the bottom edge and the logo menu at the right edge. For now they hold
// their places on the screen; their lamps, texts and buttons come with the operator's screens.
#include <QWidget>

class IOStatusWidget : public QWidget {
public:
    explicit IOStatusWidget(QWidget* parent);
};

class IndexButton : public QWidget {
public:
    explicit IndexButton(QWidget* parent);
};
