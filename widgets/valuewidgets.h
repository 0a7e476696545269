#pragma once
// Value widgets of the touch kit: step boxes, check box, clickable picture, jump slider,
// tap-signalling combo box and the picture push button every dialog uses.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

class QHBoxLayout;
class QAbstractButton;
class QAbstractItemView;
class QLineEdit;
class EditParam;
class EditTempParam;

// Auto-repeat for held step buttons: first repeat after 300 ms, then every 50 ms.
void setButtonAutoRepeat(QAbstractButton* button);
// Item height of any combo box's list; replaces the box's earlier style sheet.
void setComboItemHeight(QComboBox* box, int height);
// Row height of a list or table the operator taps (a day list, the operation record): a finger's
// height, whatever the font (the font's own height is about 17 px).
void setListRowHeight(QAbstractItemView* view, int height);

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    // Text on the kit's button picture; font class 3 or 4 sets the text size.
    ColorButton(const QString& text, QWidget* parent, int fontClass);
    // Own picture only, no text and no pressed look.
    ColorButton(const QPixmap& picture, QWidget* parent);

    void setPicture(const QPixmap& picture) { picture_ = picture; }
    int fontClass() const { return fontClass_; }
    // Pixel size of the text for the current language.
    int textPixelSize() const;
    // The size the text is drawn at: textPixelSize(), made smaller only when the text would not
    // fit the button's width (a long word of another language on a 65 or 80 pixel key).
    int fittedPixelSize() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int fontClass_ = 3;
    int mode_ = 0;  // 0 text on the kit picture, 1 own picture
    QPixmap picture_;
};

class EditBox : public QWidget {
    Q_OBJECT
public:
    EditBox(int minimum, int maximum, QWidget* parent, const QString& caption, const QString& unit,
            int type, int divisor);

    int value() const { return value_; }
    void setInputValue(int v) { value_ = v; }
    void setValue(int v);
    void setValue();  // shows the stored value in the value field
    void setText(const QString& caption);
    int getType() const { return type_; }
    void setSampleShow();
    void setLabelColor(const QColor& color);
    void setZeroAllowed(int allowed) { zeroAllowed_ = allowed; }

    EditParam* valueField() const { return field_; }
    ColorButton* stepButton(int i) const { return buttons_[i]; }  // 0: -5, 1: -1, 2: +1, 3: +5
    QLabel* captionLabel() const { return captionLabel_; }

signals:
    void valueChanged(int value);

public slots:
    void AddOne();
    void SubOne();
    void AddFive();
    void SubFive();
    void CheckRange();

private:
    int minimum_;
    int maximum_;
    int value_ = 0;
    int zeroAllowed_ = 0;
    int type_;
    int divisor_;
    int sizeClass_ = 4;
    QString caption_;
    QLabel* captionLabel_;
    EditParam* field_;
    ColorButton* buttons_[4];
    QHBoxLayout* layout_;
};

class EditTempBox : public QWidget {
    Q_OBJECT
public:
    EditTempBox(int minimum, int maximum, int, int, QWidget* parent, const QString& caption,
                const QString& unit, int type, int divisor);

    void setLowerValue(int v);
    void setUpperValue(int v);
    void setBounds(int lower, int upper);
    int lowerValue() const { return lower_; }
    int upperValue() const { return upper_; }
    void setCurrentValue(int v);
    bool isCurrentInRange() const { return lower_ <= current_ && current_ <= upper_; }

    EditTempParam* lowerField() const { return lowerField_; }
    EditTempParam* upperField() const { return upperField_; }
    QLabel* readingLabel() const { return readingLabel_; }

public slots:
    void CheckRange();

private:
    void showBound(QLineEdit* field, int v);
    QString shownText(int v, bool* ok) const;

    int minimum_;
    int maximum_;
    int lower_ = 0;
    int upper_ = 0;
    int current_ = 0;
    int type_;
    int divisor_;
    int sizeClass_ = 4;
    QString caption_;
    QLabel* captionLabel_;
    EditTempParam* lowerField_;
    EditTempParam* upperField_;
    QLabel* readingLabel_;
    QHBoxLayout* layout_;
};

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    CheckBox(QWidget* parent, const QString& text);
    bool isChecked() const { return checkState() == Qt::Checked; }
    void setChecked(int on) { setCheckState(on ? Qt::Checked : Qt::Unchecked); }
    bool wasPressed() const { return pressed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool pressed_ = false;
};

class Label : public QLabel {
    Q_OBJECT
public:
    Label(QWidget* parent, const QPixmap& picture);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

class C_Slider : public QSlider {
    Q_OBJECT
public:
    explicit C_Slider(QWidget* parent);

signals:
    void cChgValue(int value);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent);

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;
};
