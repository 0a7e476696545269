#pragma once
// A bar chart of hourly counts: for each hour an OK bar (green) left of its tick and an NG bar
// (red) right of it, the value written at the top of each bar, a legend at the top right.
#include <QList>
#include <QWidget>

class Histogram : public QWidget {
    Q_OBJECT
public:
    Histogram(QWidget* parent, const QList<int>& hourLabels, const QList<int>& okValues, const QList<int>& ngValues);

    void setData(const QList<int>& okValues, const QList<int>& ngValues);

    int barCount() const { return barCount_; }
    int maxValue() const { return maxValue_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void measure();

    QList<int> okValues_;
    QList<int> ngValues_;
    QList<int> hourLabels_;
    int barCount_ = 0;
    int maxValue_ = 0;
};
