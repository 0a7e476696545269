#pragma once
// The two on-screen keypads shared by every edit field: a numeric keypad and a character
// keyboard. They never own text: they type into the keypad target (KitHost::keypadTarget).
//
// One instance of each lives for the whole process. An edit field moves a keypad into its own
// window to show it; as soon as the keypad is hidden it goes back to having no parent, so a
// dialog that is destroyed afterwards (a dialog on the stack included) cannot take the keypad,
// or the connections made to it, down with it.
#include <QVector>
#include <QWidget>

class QButtonGroup;
class ColorButton;

// What both keypads share: moving between the windows they are shown in.
class KeypadWidget : public QWidget {
public:
    using QWidget::QWidget;
    // Makes the keypad a child of `host` (flags Qt::Widget) or a window of its own above it
    // (Qt::Tool ...). A keypad that was a window drops its native window first: kept, the old
    // window would go on receiving the taps meant for the child.
    void moveInto(QWidget* host, Qt::WindowFlags flags);
};

class Edit;

class NumberInput : public KeypadWidget {
    Q_OBJECT
public:
    explicit NumberInput(QWidget* parent = nullptr);
    ~NumberInput() override;

    // Ten distinct digits in random order, a permutation of 0..9.
    static QVector<int> shuffledDigits();
    // The digit of one draw of rand(), or -1 for a draw that gives none (rand() == RAND_MAX).
    static int digitOfDraw(long draw);

    bool replaceNext() const { return replaceNext_; }
    ColorButton* digitKey(int position) const { return keys_[position]; }
    ColorButton* confirmKey() const { return confirm_; }
    ColorButton* bsKey() const { return bs_; }

signals:
    void chkpassword();
    // Confirm was pressed for `target`, which holds what was typed (not for a login box).
    void confirmed(Edit* target);

public slots:
    void setContent(int id);
    void eraseContent();
    void eraseAll();
    void HideUpdate();

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QButtonGroup* group_;
    ColorButton* keys_[10];
    ColorButton* confirm_;
    ColorButton* bs_;
    bool replaceNext_ = true;
};

class NumCharInput : public KeypadWidget {
    Q_OBJECT
public:
    explicit NumCharInput(QWidget* parent = nullptr);
    ~NumCharInput() override;

    enum { SymbolKey = 37, CapsKey = 38, BsKey = 39, ConfirmKey = 40 };
    ColorButton* key(int i) const { return keys_[i]; }

public slots:
    void SlotChgChar_Punc();
    void setContent(int id);
    void eraseContent();
    void HideUpdate();
    void SlotCap();

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void setLetterLabels(const char* row1, const char* row2, const char* row3);

    QButtonGroup* group_;
    ColorButton* keys_[41];
};

extern NumberInput* numberKeypad;
extern NumCharInput* charKeypad;

// Creates whichever keypad does not exist yet (numeric first), hidden and without parent.
// Returns true when it had to create one.
bool ensureKeypads();
