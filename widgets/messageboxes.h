#pragma once
// The station's message and question boxes for the keyboard-less touch screen: a message with one
// Confirm button, a question with YES and NO, and two questions of the settings screens (set the
// clock, choose the number of touch-calibration points). Top-level windows without title bar,
// drawn on the interface background with a white frame, the text in large red type.
#include <QDialog>
#include <QString>

class ColorButton;
class ComboBox;
class EditDateTime;

class WarnBox : public QDialog {
    Q_OBJECT
public:
    explicit WarnBox(QWidget* parent);

    // Stored and shown at the next repaint; the box is not modal: callers setText, then show().
    void setText(const QString& text);
    QString text() const { return text_; }
    // The owner may change its text (the main window sets the current language's "Confirm").
    ColorButton* confirmButton() const { return confirm_; }

    // The box is 750 x 370 unless its message needs more room when wrapped at the message font;
    // it then grows up to the screen (gShowW x gShowH). textArea: where the message is drawn.
    static QSize sizeFor(const QString& text);
    static QRect textArea(const QSize& box);

public slots:
    // Waits for Confirm. With a responder installed (tests) the message is recorded and confirmed
    // at once, as a question box is answered at once.
    int exec() override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void tellResponder();

    QString text_;
    ColorButton* confirm_;
};

class ChooseBox : public QDialog {
    Q_OBJECT
public:
    // Built hidden, centred on the screen at width x height.
    ChooseBox(QWidget* parent, int width, int height);

    // Callers setText, then exec(): 1 for YES, 0 for NO.
    void setText(const QString& text);
    QString text() const { return text_; }
    ColorButton* yesButton() const { return yes_; }
    ColorButton* noButton() const { return no_; }

    // The requested size unless the question needs more room when wrapped; it then grows up to
    // the screen. questionArea: where the question is drawn, above the buttons.
    static QSize sizeFor(const QString& text, const QSize& requested);
    static QRect questionArea(const QSize& box);

public slots:
    // With a responder installed (tests) it answers at once instead of waiting for a tap.
    int exec() override;

protected:
    void paintEvent(QPaintEvent* e) override;
    // The question in red over the lower edge of the upper half; the subclasses place it elsewhere.
    void paintQuestion(QPainter& painter, const QRect& area, int flags);
    // Size, centre and buttons for a box of `size`.
    void place(const QSize& size);

    int width_;
    int height_;
    int requestedW_;
    int requestedH_;
    bool growsWithText_ = true;
    QString text_;
    ColorButton* yes_;
    ColorButton* no_;
};

// Sets the system date and time: the owner runs it with exec() and, when accepted, calls
// dateTimeEditor()->applyTime().
class ModifyTimeWidget : public ChooseBox {
    Q_OBJECT
public:
    explicit ModifyTimeWidget(QWidget* parent);
    EditDateTime* dateTimeEditor() const { return editor_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    EditDateTime* editor_;
};

// Chooses the number of touch-calibration points: " 4 ", " 9 " or " 25 ".
class ChooseCaliNumWidget : public ChooseBox {
    Q_OBJECT
public:
    explicit ChooseCaliNumWidget(QWidget* parent);
    ComboBox* pointsBox() const { return points_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ComboBox* points_;
};

// True when `text`, wrapped at the message font, fits inside `area` (the measure the boxes use).
bool messageFits(const QString& text, const QRect& area);
// True when a line of `text` is wider than `area` at the message font: the box breaks it where
// its author did not, which in Chinese or Japanese may be inside a word ("ありま" / "せん").
bool messageBreaksLines(const QString& text, const QRect& area);

// Created once by the main window, without parent, and never deleted.
extern WarnBox* warnBox;
extern ChooseBox* chooseBox;
