#pragma once
// Names the machine function of each of the eight input and eight output terminals. The chosen
// functions caption the IO page at once; they reach the stored record only through the settings
// window's accept.
#include <QPointer>
#include <QWidget>

class ComboBox;
class ColorButton;
class IOWidget;

class CustomIONameWidget : public QWidget {
    Q_OBJECT
public:
    explicit CustomIONameWidget(QWidget* parent);
    // Input combo i selects the IO page's inputFunction[i], output combo i its outputFunction[i]
    // (the live record's values while there is no IO page).
    void loadAssignments();
    // The settings window the dialog came from (shown again on Confirm) and its IO page, which the
    // chosen functions caption; null while there is none.
    void setSettingsWindow(QWidget* window, IOWidget* ioPage);

    ComboBox* inputBox(int i) const { return inputs_[i]; }
    ComboBox* outputBox(int i) const { return outputs_[i]; }
    ColorButton* confirmButton() const { return confirm_; }

public slots:
    void accept();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<QWidget> settingsWindow_;
    QPointer<IOWidget> ioPage_;
    ComboBox* inputs_[8];
    ComboBox* outputs_[8];
    ColorButton* confirm_;
};
