#pragma once
// The kit's style-sheet functions: the scroll-area sheet and the colour schemes of buttons, line
// edits, progress bars and sliders. They use nothing of the object; screens call them on a
// temporary one or through the class.
#include <QWidget>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

class C_Type_COM : public QWidget {
    Q_OBJECT
public:
    explicit C_Type_COM(QWidget* parent = nullptr);

    static QString scrollAreaStyle();

    // Colours: normal background, normal text, hover background, hover text, pressed
    // background, pressed text.
    static void setButtonQss(QPushButton* button, const QString& normalBackground, const QString& normalText,
                             const QString& hoverBackground, const QString& hoverText,
                             const QString& pressedBackground, const QString& pressedText);
    // Schemes 0..3; any other value leaves the button as it is.
    static void setButtonScheme(QPushButton* button, int scheme);
    static void setLineEditQss(QLineEdit* edit, const QString& normalColour, const QString& focusColour);
    static void setLineEditScheme(QLineEdit* edit, int scheme);
    static void setProgressBarQss(QProgressBar* bar, const QString& background, const QString& chunk);
    static void setSliderQss(QSlider* slider, const QString& groove, const QString& subPage, const QString& handle);
    static void setSliderScheme(QSlider* slider, int scheme);

public slots:
    void initForm();
};
