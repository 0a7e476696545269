#pragma once
// The frameless dialog frame of the settings dialogs, the wait indicator that runs one task on
// its own worker thread, and the framed text panel.
#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractItemDelegate;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextBrowser;
class QThread;

// A dark title bar (title, stretch, OK) over an empty content widget that a subclass fills.
class CComp_DialogFrame : public QDialog {
    Q_OBJECT
public:
    CComp_DialogFrame(const QString& title, QWidget* parent);

    // Puts w into the title bar just before OK: title, space, inserted widgets in order, OK.
    void insertWidget(QWidget* w);
    void setTitle(const QString& title);

    QLabel* titleLabel() const { return titleLabel_; }
    QWidget* contentWidget() const { return content_; }
    QHBoxLayout* titleLayout() const { return titleLayout_; }
    QPushButton* okButton() const;

    // A button of the title bar: 50 px high, at least 100 px wide and as wide as its text at the
    // bar's 32 px type needs.
    static void sizeTitleButton(QPushButton* button);

    static void dialogStyle(QWidget* w, const QString& extra);
    static void comboBoxStyle(QComboBox* box, QAbstractItemDelegate* delegate, const QString& extra);
    static void buttonStyle(QWidget* button, const QString& colour, int fontSize, const QString& extra);
    static void lineEditStyle(QWidget* w, const QString& extra);

    // The sheets on their own (what the functions above set before `extra`).
    static QString dialogSheet();
    static QString comboBoxSheet();

    // The smallest size a frame asks for: 1000 x 800, held inside the screen.
    static QSize minimumFrameSize();

public slots:
    virtual void acceptDialog();

protected:
    QLabel* titleLabel_;
    QWidget* content_;
    QHBoxLayout* titleLayout_;
};

// A 64 x 64 busy picture shown modally while `fn` runs on the dialog's own worker thread; it
// closes itself when `fn` has returned. Make it on the stack, exec() it, let it go:
//     CComp_DiaWait wait([&] { result = slowWork(); }, this);
//     wait.exec();
// `fn` must not touch widgets. The destructor waits for the worker, so whatever `fn` captured
// by reference stays valid while it runs.
class CComp_DiaWait : public QDialog {
    Q_OBJECT
public:
    CComp_DiaWait(std::function<void()> fn, QWidget* parent);
    ~CComp_DiaWait() override;

    // Returns at once with Accepted when the task already finished and its finish() was handled
    // before exec() (the caller let events run in between); the dialog would otherwise wait for
    // a finish() that has come and gone.
    int exec() override;

    QThread* worker() const { return worker_.get(); }

    // For a task that can be asked to stop: `caption` says what is being waited for, and a
    // button with `cancelText` runs `onCancel` (on this thread). The indicator still stays up
    // until the task has returned; the task must notice the request and end soon.
    void offerCancel(const QString& caption, const QString& cancelText, std::function<void()> onCancel);
    QPushButton* cancelButton() const { return cancel_; }

public slots:
    void finish();

private:
    QPushButton* cancel_ = nullptr;
    std::function<void()> fn_;
    std::unique_ptr<QThread> worker_;
    bool finished_ = false;
};

// A 560 x 300 framed text browser with a close button over its top-right corner.
class TextShowWidget : public QWidget {
    Q_OBJECT
public:
    explicit TextShowWidget(QWidget* parent);

    QTextBrowser* browser() const { return browser_; }
    QPushButton* closeButton() const { return close_; }

signals:
    void sigHideWidget();

private:
    QTextBrowser* browser_;
    QPushButton* close_;
};
