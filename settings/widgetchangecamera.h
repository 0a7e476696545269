#pragma once
// The camera order dialog: for every screen position, the position its camera shall take. On
// Confirm the serials are stored in the new order (SN.db) and the power-off question follows, so
// the new order takes effect at the next start.
#include <QVector>
#include <QWidget>

class ComboBox;
class ColorButton;
class QLabel;

class WidgetChangeCamera : public QWidget {
    Q_OBJECT
public:
    explicit WidgetChangeCamera(QWidget* parent);

    ComboBox* positionBox(int k) const { return k >= 0 && k < boxes_.size() ? boxes_[k] : nullptr; }
    ColorButton* confirmButton() const { return confirm_; }
    QLabel* caption(int k) const { return k >= 0 && k < captions_.size() ? captions_[k] : nullptr; }
    // For each camera view k, the position its serial is to be stored under (as the boxes show).
    const int* order() const { return order_; }

public slots:
    void SetCameraNO(int position, int value);
    void SetCameraNO0(int v) { SetCameraNO(0, v); }
    void SetCameraNO1(int v) { SetCameraNO(1, v); }
    void SetCameraNO2(int v) { SetCameraNO(2, v); }
    void SetCameraNO3(int v) { SetCameraNO(3, v); }
    void SetCameraNO4(int v) { SetCameraNO(4, v); }
    void SetCameraNO5(int v) { SetCameraNO(5, v); }
    void SetCameraNO6(int v) { SetCameraNO(6, v); }
    void SetCameraNO7(int v) { SetCameraNO(7, v); }
    void SlotOK();

protected:
    // The background; the captions are labels of their own.
    void paintEvent(QPaintEvent* e) override;

private:
    QVector<ComboBox*> boxes_;
    QVector<QLabel*> captions_;  // "Camera k switches to:", left of box k
    ColorButton* confirm_;
    int cameras_;
    int order_[8] = {0, 1, 2, 3, 4, 5, 6, 7};
};
