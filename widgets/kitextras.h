#pragma once
// Ready components of the kit: editable combo box, status icon, multi-select combo box,
// progress dialog, choice dialog, OK/Cancel message box, start-up splash, IPv4 editor.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QSplashScreen>
#include <QWidget>

#include <memory>

class QLineEdit;
class QListWidget;
class QMovie;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// Editable combo box that selects its whole text when it gets the focus, ignores Return and
// reports a press with click().
class CComp_EditComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CComp_EditComboBox(QWidget* parent);

    // The sheet set on every resize: drop-down button and arrow square, `side` pixels.
    static QString sheetForSide(int side);

signals:
    void click();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

// 35 x 35 status icon: 1 busy (animation), 0 OK, 2 error.
class CComp_LabStatus : public QLabel {
    Q_OBJECT
public:
    explicit CComp_LabStatus(QWidget* parent);
    ~CComp_LabStatus() override;

    void setStatus(int s);
    int status() const { return status_; }
    QMovie* waitMovie() const { return movie_; }

private:
    int status_ = 1;
    QMovie* movie_;
    std::unique_ptr<QPixmap> ok_;
    std::unique_ptr<QPixmap> error_;
};

// Combo box whose popup is a list of check boxes.
class MulCheckbox : public QComboBox {
    Q_OBJECT
public:
    explicit MulCheckbox(QWidget* parent);

    void addItem(const QString& text, bool checked);
    QListWidget* listWidget() const { return list_; }

private:
    QListWidget* list_;
};

class CComp_ProgressDialog : public QProgressDialog {
    Q_OBJECT
public:
    explicit CComp_ProgressDialog(QWidget* parent);

    // The progress sheet; without its first rule it styles a bare progress bar.
    static QString progressSheet(bool withDialogRule);
};

// A title, a message and one full-width button per choice; a choice emits sigClick(its text)
// and closes the dialog.
class CComp_MoreDialog : public QDialog {
    Q_OBJECT
public:
    CComp_MoreDialog(const QString& title, QWidget* parent);

    void addButton(const QString& text);
    QLabel* messageLabel() const { return message_; }
    QLabel* titleLabel() const { return title_; }
    QVBoxLayout* buttonLayout() const { return buttons_; }

signals:
    void sigClick(QString text);

private:
    QLabel* message_;
    QLabel* title_;
    QVBoxLayout* buttons_;
};

// A scrolling text with 取消 / 确定 and a close icon: exec() gives Accepted, Rejected, or -1.
class CComp_SimpMsgBox : public QDialog {
    Q_OBJECT
public:
    CComp_SimpMsgBox(const QString& text, QWidget* parent);

    QPushButton* okButton() const { return findChild<QPushButton*>(QStringLiteral("ok")); }
    QPushButton* cancelButton() const { return findChild<QPushButton*>(QStringLiteral("cancel")); }
    QPushButton* closeButton() const { return findChild<QPushButton*>(QStringLiteral("close")); }
};

// The start-up splash: a progress bar that only moves forward through setProgress, each step
// left on screen for 100 ms.
class SplashFrameInit : public QSplashScreen {
    Q_OBJECT
public:
    SplashFrameInit();

    void refresh();
    void setProgress(int p);
    void addProgress(int d);
    int progress() const { return progress_; }
    QProgressBar* progressBar() const { return bar_; }

private:
    void showProgress();

    QProgressBar* bar_;
    int progress_ = 0;
};

// Four octet fields with dots between; '.' moves to the next field.
class IPAddressEdite : public QWidget {
    Q_OBJECT
public:
    explicit IPAddressEdite(QWidget* parent);

    void setIP(const QString& ip);
    QString getIP() const;
    // The first field whose input the validator does not accept as it stands (-1: none). The
    // validator lets "299" stand as input not yet complete; an address is only taken when this
    // says -1, and the index tells the operator which field is wrong.
    int badField() const;
    void setReadOnly(bool readOnly);
    QLineEdit* field(int i) const { return fields_[i]; }

signals:
    void sigChangeStr(QString ip);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QLineEdit* fields_[4];
};
