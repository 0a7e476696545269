#pragma once
// Edit fields of the touch kit. The station has no keyboard: a tap on a field brings up one of
// the two shared on-screen keypads next to it, and the keypad types into the field that holds
// the focus (the keypad target).
#include <QDateTime>
#include <QLineEdit>
#include <QWidget>
#include <memory>

class QDateEdit;
class QTimeEdit;
class QLabel;
class EditBox;
class EditTempBox;

class Edit : public QLineEdit {
    Q_OBJECT
public:
    // mode bits: 0x2 character keyboard (else numeric keypad); 0x8 the keypad opens in the
    // field's grandparent; 0x10 (without 0x8) in its great-grandparent; else in its parent.
    // kind 1: the framed look.
    Edit(int mode, QWidget* parent, int kind);
    ~Edit() override;

    void setRange(int minimum, int maximum);
    int mode() const { return mode_; }
    int rangeMinimum() const { return minimum_; }
    int rangeMaximum() const { return maximum_; }

    void setNumber(int v);
    void setNumber(double v);
    int toInt() const;
    double toDouble() const;
    void clearText();

    // Typing and erasing by the numeric keypad; number fields turn keys into a value.
    virtual void appendKey(const QString& key, bool replace);
    virtual void eraseLastChar(bool& becameEmpty);

signals:
    void sig_Dot();

public slots:
    void SlotRange(QString text);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void openKeypad();
    // Where the digits typed into this field show, in `host`'s coordinates: the field itself,
    // or the box its "keypadBox" property names in the field's parent.
    QRect shownBox(const QWidget* host) const;

    int mode_;
    int minimum_ = -1;
    int maximum_ = -1;
};

// Digits typed after `value` (value * 10 + digit), held at the int limits instead of wrapping.
int appendDigit(int value, int digit);

// A number field with its unit to the right of the centred number; the base of the number
// fields of the value boxes, which check their range when the field loses the focus.
class UnitEdit : public Edit {
    Q_OBJECT
public:
    UnitEdit(int mode, const QString& unit, QWidget* owner);
    QLabel* unitLabel() const { return unitLabel_; }
    int unitX() const { return unitX_; }

signals:
    void focusOut();

public slots:
    void ChangeLabelP(QString text);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QLabel* unitLabel_ = nullptr;
    int unitPixelSize_ = 27;
    int unitX_ = 0;
};

// The value field of an EditBox: keys change the box's value, not the text.
class EditParam : public UnitEdit {
    Q_OBJECT
public:
    EditParam(int mode, const QString& unit, EditBox* owner);

    void appendKey(const QString& key, bool replace) override;
    void eraseLastChar(bool& becameEmpty) override;

private:
    EditBox* owner_;
};

// A bound field of an EditTempBox: keys change that bound; erasing only shortens the text.
class EditTempParam : public UnitEdit {
    Q_OBJECT
public:
    EditTempParam(int mode, const QString& unit, EditTempBox* owner);

    void appendKey(const QString& key, bool replace) override;

private:
    EditTempBox* owner_;
};

class EditIP : public QWidget {
    Q_OBJECT
public:
    EditIP(const QString& caption, QWidget* parent);

    QString text();
    void setText(const QString& address);
    Edit* octet(int i) const { return octets_[i]; }

signals:
    void textchange(QString address);

public slots:
    void SlotPressDot_0();
    void SlotPressDot_1();
    void SlotPressDot_2();

private:
    QLabel* caption_;
    QLabel* dots_[3];
    Edit* octets_[4];
    QColor textColor_;
    QString address_;
};

class EditDateTime : public QWidget {
    Q_OBJECT
public:
    EditDateTime(const QString& caption, QWidget* parent);
    ~EditDateTime() override;

    void setCurrent();
    // Sets the system clock (and the hardware clock from it) to the shown date and time.
    void applyTime();
    QDateTime storedDateTime() const { return *stored_; }
    QDateEdit* dateEditor() const { return date_; }
    QTimeEdit* timeEditor() const { return time_; }

private:
    QDateEdit* date_;
    QTimeEdit* time_;
    QLabel* caption_;
    std::unique_ptr<QDateTime> stored_;
};
