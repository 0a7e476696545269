#pragma once
// The camera panel's touch slider and the one- or two-button select box: both painted from the
// station's own pictures (loaded at start-up) instead of a widget style.
#include <QAbstractSlider>
#include <QDialog>

class ColorButton;
class Edit;

// Caption, value box, "- 1", picture groove with fill and thumb, "+ 1", from left to right.
// Tapping the value box opens the numeric keypad; the typed number becomes the value.
class Slider : public QAbstractSlider {
    Q_OBJECT
public:
    Slider(int minimum, int maximum, int pageStep, int value, QWidget* parent, const QString& name);

    void init(int minimum, int maximum, int pageStep, int value, const QString& name);

    ColorButton* plusButton() const { return plus_; }
    ColorButton* minusButton() const { return minus_; }
    Edit* valueField() const { return field_; }
    int grooveWidth() const { return grooveWidth_; }
    int fillOffset() const { return fillOffset_; }
    int fillSpan() const { return fillSpan_; }
    // Where the thumb was last painted.
    QRect thumbRect() const { return QRect(thumb_[0], thumb_[1], thumb_[2], thumb_[3]); }
    // Press position of the drag under way; x is -1 when there is none.
    QPoint dragAnchor() const { return QPoint(anchor_[0], anchor_[1]); }
    // Width of the fill for the current value (0 when minimum equals maximum).
    int fillWidth() const;
    // The caption (the slider's name) in its room at the slider's left end: at 30 pixels on one
    // line when it fits, else wrapped at word breaks and smaller (down to 14 px) until it does.
    QRect captionRect() const;
    int captionPixelSize() const;
    int captionFlags() const;
    // What the value box shows: the value, or while the keypad types into it, what is typed so far.
    QString shownValue() const;

public slots:
    void Add();
    void Sub();
    void SetText(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Tells the screen probe where the value box's text is and what it reads.
    void publishPaintedTexts(const QRect& box, const QString& shown);
    // Sets a value computed in 64 bits, held inside [minimum, maximum] first so that it never
    // wraps on the way to the base class.
    void setClampedValue(qint64 v);

    // The keypad's Confirm, while the keypad was opened from the value box.
    QMetaObject::Connection confirmLink_;
    ColorButton* plus_;
    ColorButton* minus_;
    Edit* field_ = nullptr;
    int grooveWidth_ = 0;
    int fillOffset_ = 0;
    int fillSpan_ = 0;
    int thumb_[4] = {0, 0, 0, 0};
    int anchor_[2] = {-1, -1};
};

// A message with Confirm (mode 1) or YES and NO (mode 2) on the background picture, sized by the
// screen width: 420 x 180 below 1025 pixels, else 750 x 370. exec() gives Accepted for Confirm or
// YES, Rejected for NO. Any other mode has no button; its owner closes it.
class v_SelectBox : public QDialog {
public:
    v_SelectBox(int x, int y, QWidget* parent, int mode);

    void setText(const QString& text) { message_ = text; }
    QString text() const { return message_; }
    ColorButton* firstButton() const { return first_; }
    ColorButton* secondButton() const { return second_; }
    int mode() const { return mode_; }
    // Whether the screen counts as small (gShowW below 1025).
    static bool smallScreen();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void placeAndSize();

    ColorButton* first_ = nullptr;
    ColorButton* second_ = nullptr;
    QString message_;
    int x_;
    int y_;
    int mode_;
};
