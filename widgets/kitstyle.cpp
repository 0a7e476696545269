/*
 * Builds style sheets from colour strings and puts them on the widget passed in; the scroll-area
 * sheet is instead returned as text for the caller to set. The scheme functions turn a number from
 * 0 to 3 into colours and hand them to the matching Qss function. A null widget or an unknown
 * scheme returns early and changes nothing. Nothing is remembered between calls, and a new sheet
 * replaces the widget's previous one whole, so the last call wins.
 */
#include "widgets/kitstyle.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

namespace {
// Accent colours of the four schemes: dark, green, blue, red.
const char* const kAccent[4] = {"#34495E", "#1ABC9C", "#3498DB", "#E74C3C"};
// Same accents as kAccent except for scheme 0, where sliders use a darker colour of their own.
const char* const kSliderAccent[4] = {"#191532", "#1ABC9C", "#3498DB", "#E74C3C"};

// Guards the colour arrays against an index outside them. A further scheme needs this limit raised
// together with a new entry in both accent arrays and a new row in the button table.
bool knownScheme(int scheme) { return scheme >= 0 && scheme <= 3; }
}  // namespace

C_Type_COM::C_Type_COM(QWidget* parent) : QWidget(parent) {}

void C_Type_COM::initForm() {}

QString C_Type_COM::scrollAreaStyle()
{
    return QStringLiteral(
        "QWidget{background-color:rgb(110,110,110);border:0px;}"
        "QScrollBar:vertical{background:#FFFFFF;padding-top:0px;padding-bottom:0px;padding-left:0px;"
        "padding-right:0px;solid #d7d7d7;border-radius:7px;}"
        "QScrollBar::handle:vertical{background:#B7B7B7;border-radius:7px;min-height:80px}"
        "QScrollBar::handle:vertical:hover{background:#949494;}"
        "QScrollBar::add-line:vertical {height:0px;subcontrol-position:bottom;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical {height:0px;subcontrol-position:top;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical:pressed {background-color:#FFC107;}");
}

// The parameters run background then text for each state, while the templates take text as %1 and
// background as %2, hence the swapped order in the arg calls. A pressed button under the pointer
// matches both the hover and the pressed rule; with equal weight the later one wins, so the
// pressed rule has to stay last.
void C_Type_COM::setButtonQss(QPushButton* button, const QString& normalBackground, const QString& normalText,
                              const QString& hoverBackground, const QString& hoverText,
                              const QString& pressedBackground, const QString& pressedText)
{
    if (!button) return;
    // Without focus, a tap on the button does not take the keyboard focus away from the field
    // being edited.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(
        QStringLiteral("QPushButton{border-style:none;padding:3px;border-radius:5px;color:%1;background:%2;}")
            .arg(normalText, normalBackground) +
        QStringLiteral("QPushButton:hover{color:%1;background:%2;}").arg(hoverText, hoverBackground) +
        QStringLiteral("QPushButton:pressed{color:%1;background:%2;}").arg(pressedText, pressedBackground));
}

void C_Type_COM::setButtonScheme(QPushButton* button, int scheme)
{
    // One row per scheme, its columns in the parameter order of setButtonQss. Scheme 2 gives
    // #3498DB at rest, #5DACE4 under the pointer and #2483C7 when pressed, each followed by its
    // text colour.
    static const char* const kColours[4][6] = {
        {"#323232", "#FFFFFF", "#323232", "#FFFFFF", "#C8934A", "#FFFFFF"},
        {"#1ABC9C", "#E6F8F5", "#2EE1C1", "#FFFFFF", "#16A086", "#A7EEE6"},
        {"#3498DB", "#FFFFFF", "#5DACE4", "#E5FEFF", "#2483C7", "#A0DAFB"},
        {"#E74C3C", "#FFFFFF", "#EC7064", "#FFF5E7", "#DC2D1A", "#F5A996"},
    };
    if (!knownScheme(scheme)) return;
    const auto& c = kColours[scheme];
    setButtonQss(button, QLatin1String(c[0]), QLatin1String(c[1]), QLatin1String(c[2]), QLatin1String(c[3]),
                 QLatin1String(c[4]), QLatin1String(c[5]));
}

void C_Type_COM::setLineEditQss(QLineEdit* edit, const QString& normalColour, const QString& focusColour)
{
    if (!edit) return;
    // The later border declaration overrides border-style:none. Both states use a 2 px border, so
    // the text does not shift when the focus arrives.
    edit->setStyleSheet(
        QStringLiteral("QLineEdit{border-style:none;padding:1px;border-radius:5px;border:2px solid %1;}")
            .arg(normalColour) +
        QStringLiteral("QLineEdit:focus{border:2px solid %1;}").arg(focusColour));
}

void C_Type_COM::setLineEditScheme(QLineEdit* edit, int scheme)
{
    if (!knownScheme(scheme)) return;
    // The resting border is the same light grey in every scheme; only the focus colour changes,
    // for example to #1ABC9C in scheme 1.
    setLineEditQss(edit, QStringLiteral("#DCE4EC"), QLatin1String(kAccent[scheme]));
}

void C_Type_COM::setProgressBarQss(QProgressBar* bar, const QString& background, const QString& chunk)
{
    if (!bar) return;
    // Each chained arg fills the lowest marker still open: the background goes to both %1 places,
    // so the border blends into the fill, then height and radius become 8.
    bar->setStyleSheet(QStringLiteral("QProgressBar{font:9pt;height:%2px;background:%1;border-radius:%3px;"
                                      "text-align:center;border:1px solid %1;}")
                           .arg(background)
                           .arg(8)
                           .arg(8) +
                       QStringLiteral("QProgressBar:chunk{border-radius:%2px;background-color:%1;}").arg(chunk).arg(8));
}

void C_Type_COM::setSliderQss(QSlider* slider, const QString& groove, const QString& subPage, const QString& handle)
{
    if (!slider) return;
    slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal,QSlider::add-page:horizontal{height:%2px;border-radius:%3px;"
                       "background:%1;}")
            .arg(groove)
            .arg(14)
            .arg(4) +
        QStringLiteral("QSlider::sub-page:horizontal{height:%2px;border-radius:%3px;background:%1;}")
            .arg(subPage)
            .arg(14)
            .arg(4) +
        QStringLiteral("QSlider::handle:horizontal{width:%2px;margin-top:-%3px;margin-bottom:-%3px;border-radius:%4px;"
                       "background:qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,"
                       "stop:0.6 #FFFFFF,stop:0.8 %1);}")
            .arg(handle)
            .arg(16)
            .arg(3)
            .arg(6) +
        QStringLiteral("QSlider {background:rgb(170,170,170);margin:5px;padding:2px;height:10px;border-radius:4px}") +
        QStringLiteral("QSlider::sub-page:horizontal{background:qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, "
                       "stop:1 rgba(50,50,50, 255), stop:0 blue)}"));
}

void C_Type_COM::setSliderScheme(QSlider* slider, int scheme)
{
    if (!knownScheme(scheme)) return;
    setSliderQss(slider, QStringLiteral("#FFFBF0"), QLatin1String(kSliderAccent[scheme]),
                 QLatin1String(kSliderAccent[scheme]));
}
