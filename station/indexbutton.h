#pragma once
// The logo menu at the right edge: the logo and a column of large touch buttons for the station's
// main actions. Opened by a touch on a camera view, closed by a tap on the logo or after two
// minutes.
#include <QWidget>

class ColorButton;
class QLabel;
class QTimer;

class IndexButton : public QWidget {
    Q_OBJECT
public:
    // The buttons call the slots of `target` (the main window) by name; the statistics button is
    // made only `withStatistics` (the statistics store exists since start-up).
    IndexButton(QWidget* parent, bool withStatistics, QObject* target = nullptr);

    // 0: close the menu, main buttons marked visible; 1: menu and main buttons visible exactly
    // when it is open; other: main buttons marked visible. Then the optional buttons by settings.
    void setButtonsVisible(int mode);
    // Opens the menu when closed (a touch on a camera view; the view restarts hideTimer).
    void openMenu();
    bool isOpen() const { return shown_; }

    enum Button {
        MultiScreen, StartStop, SystemParam, Resample, AreaSettings, Statistics, Help, MoldSnapshot, ProSnapshot,
        TemperatureWave, ButtonCount
    };
    ColorButton* buttons[ButtonCount] = {};  // Statistics is null when it was not made
    QLabel* logo = nullptr;
    QTimer* hideTimer = nullptr;
    static constexpr int kLogoHeight = 110;
    static constexpr int kHideMs = 120000;

public slots:
    void SlotShowHideTimeout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool shown_ = false;
};
