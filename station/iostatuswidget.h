#pragma once
// The status strip along the bottom edge: one lamp per IO terminal with its name, then the active
// parameter group, the login state, the date and time and the last cycle time.
#include <QDateTime>
#include <QRect>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

// Where the strip reads what it shows. The defaults read the IO board link, the touch kit's login
// level and the clock; the main window puts in its cycle time; tests put their own in.
struct StripSource {
    std::function<int(bool output, int bit)> readBit;
    std::function<int()> loginLevel;
    std::function<qint64()> cycleTenths;           // last cycle time, tenths of a second
    std::function<QStringList()> parameterGroups;  // the settings screen's parameter-group list
    std::function<QDateTime()> now;
};
StripSource& stripSource();
void resetStripSource();

class IOStatusWidget : public QWidget {
public:
    explicit IOStatusWidget(QWidget* parent);

    // Where the text column starts (767, or 1107 with the four NG outputs shown).
    static int textColumnStart(bool ngOutputsShown) { return ngOutputsShown ? 1107 : 767; }

    // What the strip paints (each lamp with its name, each text), in the strip's coordinates. The
    // strip lets the views show through everywhere else: their labels keep clear of these only.
    QVector<QRect> paintedParts() const;

protected:
    // A press anywhere on the strip logs the operator out.
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
