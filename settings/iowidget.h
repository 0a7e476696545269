#pragma once
// The multiple-detection IO page: for each of 2..8 passes its trigger input, the outputs it drives
// and its cut mode. IOCheckComBO is one row (one pass). The page edits the settings' editing copy
// of the system record only on accept.
#include <QString>
#include <QWidget>

#include <functional>

class CheckBox;
class ColorButton;
class ComboBox;
class IOWidget;

// The function names of the IO terminals, in the current language; empty outside the lists.
QString ioOutputFunctionName(int index);
QString ioInputFunctionName(int index);
constexpr int kIoOutputFunctions = 14;
constexpr int kIoInputFunctions = 16;

class IOCheckComBO : public QWidget {
    Q_OBJECT
public:
    IOCheckComBO(IOWidget* page, const QString& caption, int boxes);

    int row = 0;
    int triggerInput = 0;
    int firstInput = 0;

    void fillTriggerList(int count, int first);
    void retargetTrigger(int first);
    void setBoxEnabled(int box, bool on);
    void setBoxChecked(int box, bool on);
    bool isBoxChecked(int box) const;
    bool isBoxEnabled(int box) const;
    void refreshRowCaptions();
    CheckBox* box(int b) const { return boxes_[b]; }
    ComboBox* triggerBox() const { return trigger_; }
    ComboBox* cutModeBox() const { return cut_; }

signals:
    void clickeCheckBox(int row, int box, int state);
    void changeTrigin(int row, int input);

public slots:
    void Slotclick0(int s) { onBoxToggled(0, s); }
    void Slotclick1(int s) { onBoxToggled(1, s); }
    void Slotclick2(int s) { onBoxToggled(2, s); }
    void Slotclick3(int s) { onBoxToggled(3, s); }
    void Slotclick4(int s) { onBoxToggled(4, s); }
    void Slotclick5(int s) { onBoxToggled(5, s); }
    void Slotclick6(int s) { onBoxToggled(6, s); }
    void Slotclick7(int s) { onBoxToggled(7, s); }
    void SlotChangeTrigin(int index);
    void SlotChangeCutMode(int index);

private:
    void onBoxToggled(int box, int state);
    IOWidget* page_;
    ComboBox* trigger_;
    ComboBox* cut_;
    CheckBox* boxes_[8];
};

class IOWidget : public QWidget {
    Q_OBJECT
public:
    // `window`: the settings window it is centred on; `accepted` redraws the window's current page.
    explicit IOWidget(QWidget* window, std::function<void()> accepted = {});

    int rowCount = 2;
    int outputPass[8];
    int cutMode[8];
    int inputFunction[8];
    int outputFunction[8];
    IOCheckComBO* rows[8];

    void loadFromRecord();
    void refreshCaptions();
    ComboBox* passCountBox() const { return count_; }

public slots:
    void reset();
    void SlotChangeDetectNum(int index);
    void SlotClickCheckBox(int row, int box, int state);
    void SlotChangeTrigin(int row, int input);
    void accept();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void refreshChecks();
    void forbid(int row, int box, bool on);
    ComboBox* count_;
    ColorButton* reset_;
    ColorButton* confirm_;
    std::function<void()> accepted_;
};
