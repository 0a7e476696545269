/*
 * Shows eight columns, each with a combo for one input and one for one output terminal, and hands
 * on the chosen function indexes. setSettingsWindow names the IO page to work with;
 * loadAssignments reads that page, so it has to run afterwards for the page's values to appear.
 * accept copies the choices to the page and to the settings edit copy, hides the dialog and brings
 * back the settings window. Page and window are held as QPointers, and the steps that need them
 * are left out once they are null.
 */
#include "settings/customionamewidget.h"
#include "app/stationport.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "settings/iowidget.h"
#include "widgets/valuewidgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

namespace {
// Terminal labels; the terminal numbers skip input 2 and output 3. Traditional Chinese has none of
// its own and shows the Simplified Chinese ones.
const int kInputNumbers[8] = {1, 3, 4, 5, 6, 7, 8, 9};
const int kOutputNumbers[8] = {1, 2, 4, 5, 6, 7, 8, 9};

// The column is an index from 0 to 7 and is not checked here. In English, column 1 reads "Input 3"
// and "Output 2".
QString terminalLabel(bool input, int column)
{
    const int n = input ? kInputNumbers[column] : kOutputNumbers[column];
    switch (languageIndex) {
    case kLangEnglish: return QStringLiteral("%1 %2").arg(input ? QStringLiteral("Input") : QStringLiteral("Output")).arg(n);
    case kLangJapanese: return QStringLiteral("%1 %2").arg(input ? QStringLiteral("入力") : QStringLiteral("出力")).arg(n);
    default: return QStringLiteral("%1 %2").arg(input ? QStringLiteral("输入") : QStringLiteral("输出")).arg(n);
    }
}

QFont dialogFont()
{
    QFont f(QStringLiteral("wqy-microhei"));
    f.setPixelSize(30);
    return f;
}

QLabel* makeLabel(const QString& text, QWidget* parent)
{
    QLabel* label = new QLabel(text, parent);
    label->setFixedSize(180, 60);
    label->setFont(dialogFont());
    label->setStyleSheet(QStringLiteral("color: yellow"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}
}  // namespace

CustomIONameWidget::CustomIONameWidget(QWidget* parent) : QWidget(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    QGridLayout* grid = new QGridLayout(this);
    grid->setSpacing(10);
    // The layout holds the widget at its size hint, so no size is set here and showEvent centres
    // whatever results.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    for (int i = 0; i < 8; ++i) {
        grid->addWidget(makeLabel(terminalLabel(true, i), this), 0, i);
        inputs_[i] = new ComboBox(this);
        // An item's position is the function index itself, which is why loadAssignments and accept
        // can use currentIndex without a conversion.
        for (int k = 0; k < kIoInputFunctions; ++k) inputs_[i]->addItem(ioInputFunctionName(k));
        grid->addWidget(makeLabel(terminalLabel(false, i), this), 2, i);
        outputs_[i] = new ComboBox(this);
        for (int k = 0; k < kIoOutputFunctions; ++k) outputs_[i]->addItem(ioOutputFunctionName(k));
        for (ComboBox* box : {inputs_[i], outputs_[i]}) {
            box->setFixedSize(180, 60);
            box->setFont(dialogFont());
        }
        grid->addWidget(inputs_[i], 1, i);
        grid->addWidget(outputs_[i], 3, i);
    }
    confirm_ = new ColorButton(LanguageTable[121 * kLanguageCount + languageIndex], this, 3);
    confirm_->setFixedSize(180, 70);
    grid->addWidget(confirm_, 4, 7);
    connect(confirm_, &QPushButton::clicked, this, &CustomIONameWidget::accept);
    show();
}

void CustomIONameWidget::setSettingsWindow(QWidget* window, IOWidget* ioPage)
{
    settingsWindow_ = window;
    ioPage_ = ioPage;
}

void CustomIONameWidget::loadAssignments()
{
    const IOWidget* page = ioPage_.data();
    for (int i = 0; i < 8; ++i) {
        // The page's choices, perhaps not yet stored, go before the live record; with neither,
        // terminal i gets function i.
        const int in = page ? page->inputFunction[i] : systemParams ? systemParams->inputFunction[i] : i;
        const int out = page ? page->outputFunction[i] : systemParams ? systemParams->outputFunction[i] : i;
        // A value outside its list leaves the combo without a selection.
        inputs_[i]->setCurrentIndex(in >= 0 && in < kIoInputFunctions ? in : -1);
        outputs_[i]->setCurrentIndex(out >= 0 && out < kIoOutputFunctions ? out : -1);
    }
}

void CustomIONameWidget::accept()
{
    IOWidget* page = ioPage_.data();
    for (int i = 0; i < 8; ++i) {
        // A combo without a selection reads -1, which is passed on as it is; the IO page shows an
        // empty caption for it.
        const int in = inputs_[i]->currentIndex();
        const int out = outputs_[i]->currentIndex();
        if (page) {
            page->inputFunction[i] = in;
            page->outputFunction[i] = out;
        }
        if (SystemParams* edit = stationPort().settingsEditCopy()) {
            edit->inputFunction[i] = in;
            edit->outputFunction[i] = out;
        }
    }
    hide();
    // Only after the loop, because the captions are read from the arrays just written.
    if (page) page->refreshCaptions();
    if (settingsWindow_) settingsWindow_->show();
}

void CustomIONameWidget::showEvent(QShowEvent* e)
{
    // The position is relative to the parent and worked out at each showing, so it follows a
    // change of either size.
    if (QWidget* main = parentWidget()) move((main->width() - width()) / 2, (main->height() - height()) / 2);
    QWidget::showEvent(e);
}

void CustomIONameWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (uiPixmaps.background) painter.drawPixmap(rect(), *uiPixmaps.background);
}
