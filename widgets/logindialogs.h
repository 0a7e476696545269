#pragma once
// The login dialogs. A password typed on the numeric keypad (its digit keys shuffled) is compared
// with two secrets: the station password of the system parameters, which gives level 1, and the
// service code, built anew at every check from a fixed prefix and the current month, day and
// hour, which gives level 2. The login box logs the operator in for the whole station (the main
// window's login level); the password dialog asks for one action and keeps the level itself.
#include <QDateTime>
#include <QDialog>
#include <functional>

class ColorButton;
class Edit;

class PasswordBox : public QDialog {
    Q_OBJECT
public:
    explicit PasswordBox(QWidget* parent);
    ~PasswordBox() override;

    Edit* passwordField() const { return field_; }
    ColorButton* okButton() const { return ok_; }
    ColorButton* cancelButton() const { return cancel_; }
    int failureFlag() const { return failure_; }
    // Where the caption "PWD" and, after a wrong entry, the whole wrong-password notice are drawn,
    // and the caption's font (smaller when the caption would reach the field).
    QRect captionArea() const;
    QFont captionFont() const;
    QRect noticeArea() const;
    bool wrongNoticeShown() const { return wrongNoticeShown_; }

    // The clock the service code is built from: the system clock unless one is set (tests); an
    // empty function restores the system clock.
    static void setClock(std::function<QDateTime()> clock);
    // The service code of the moment `now`: the prefix alone, or followed by month, day and hour
    // (two digits each) when `dated`. Compared with, never shown nor logged.
    static QString serviceCode(const QDateTime& now, bool dated);

public slots:
    // The check: a match logs in and closes the dialog; a wrong entry empties the field and says
    // so. Only a dialog on the screen checks: a hidden one ignores the keypad's Confirm.
    void accept() override;
    void SlotTextChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

    // 2 for the service code (tested first), 1 for the station password, 0 for neither.
    int matchLevel(bool datedCode) const;
    // Closes the dialog as accepted for a level above 0; else marks the failure and empties the field.
    void finishCheck(int level);

private slots:
    void slotKeypadConfirm();

private:
    void connectKeypad();

    Edit* field_;
    ColorButton* ok_;
    ColorButton* cancel_;
    int failure_ = 0;
    bool wrongNoticeShown_ = false;
};

class PasswordDialog : public PasswordBox {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent);
    // 0 none, 1 station password, 2 service code; for the owner to read after exec().
    int level() const { return level_; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int level_ = 0;
};

// The login box of the whole station, created by the main window and kept for the whole run.
extern PasswordBox* passwordBox;
