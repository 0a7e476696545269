/*
 * Edits, for two to eight rows, the input that triggers a row, the outputs it drives and its cut
 * mode. IOWidget holds the shared state (rowCount, outputPass, cutMode and the function arrays);
 * its IOCheckComBO rows write to it through their page pointer and report changes by signals. Two
 * orders run down the rows: a row's trigger list starts at the trigger of the row above, and a
 * checked output bars the rows below from it and from the outputs before it. loadFromRecord fills
 * the state from the live record, and accept writes it to the settings edit copy.
 */
#include "settings/iowidget.h"
#include "app/stationport.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "widgets/messageboxes.h"
#include "widgets/valuewidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

namespace {
// The table is flat, with kLanguageCount entries to a row, one for each language.
QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

// Rows of the language table used by the page.
constexpr int kTitleRow = 499, kFirstCountRow = 501, kResetRow = 497, kConfirmRow = 121, kMissingLastRow = 512;
// The order matters: an item's position in the combo is the value kept in cutMode.
constexpr int kCutModeRows[3] = {474, 475, 523};

// Fixed tables of the terminal functions: Simplified Chinese, English, Traditional Chinese; the
// Japanese entry is the English one.
struct Names {
    const char* zh;
    const char* en;
    const char* tw;
};
// The position here is the function index held in outputFunction, as it is for kInputs and
// inputFunction. Reordering a table would change what stored indexes mean.
const Names kOutputs[kIoOutputFunctions] = {
    {"允许合模", "Al clam", "允許合模"}, {"允许顶针", "Al thim", "允許頂針"}, {"中子A进", "Neu A I", "中子A進"}, {"中子A退", "Neu A O", "中子A退"},
    {"中子B进", "Neu B I", "中子B進"}, {"中子B退", "Neu B O", "中子B退"}, {"中子C进", "Neu C I", "中子C進"}, {"中子C退", "Neu C O", "中子C退"},
    {"允许绞牙", "Al thread", "允許絞牙"}, {"允许旋转", "Rot", "允許旋轉"}, {"允许左移", "L shift", "允許左移"}, {"允许右移", "R shift", "允許右移"},
    {"允许移模", "Mov mol", "允許移模"}, {"机手动作", "Mac mov", "機手動作"}};
const Names kInputs[kIoInputFunctions] = {
    {"开模到位", "Mol op", "開模到位"}, {"安全门关", "clo door", "安全門關"}, {"安全门开", "op door", "安全門開"}, {"顶针退", "Thim O", "頂針退"},
    {"顶针进", "Thim I", "頂針進"}, {"开模阀", "Mol val", "開模閥"}, {"机械手", "Manip", "機械手"}, {"复位键", "Res but", "復位鍵"},
    {"滑块退", "Slid back", "滑塊退"}, {"机手上行", "Mac up", "機手上行"}, {"中子A进", "Neu A I", "中子A進"}, {"中子A退", "Neu A O", "中子A退"},
    {"中子B进", "Neu B I", "中子B進"}, {"中子B退", "Neu B O", "中子B退"}, {"中子C进", "Neu C I", "中子C進"}, {"中子C退", "Neu C O", "中子C退"}};

QString pick(const Names& n)
{
    switch (languageIndex) {
    case kLangSimplifiedChinese: return QString::fromUtf8(n.zh);
    case kLangTraditionalChinese: return QString::fromUtf8(n.tw);
    default: return QString::fromUtf8(n.en);
    }
}

QFont pageFont(int px)
{
    QFont f(QStringLiteral("wqy-microhei"));
    f.setPixelSize(px);
    return f;
}

ComboBox* makeCombo(QWidget* parent, int w, int h, int px)
{
    ComboBox* box = new ComboBox(parent);
    box->setFont(pageFont(px));
    box->setFixedSize(w, h);
    setComboItemHeight(box, 40);
    return box;
}
}  // namespace

// An index outside the table, such as the -1 of a terminal without a function, gives an empty
// name.
QString ioOutputFunctionName(int index) { return index >= 0 && index < kIoOutputFunctions ? pick(kOutputs[index]) : QString(); }
QString ioInputFunctionName(int index) { return index >= 0 && index < kIoInputFunctions ? pick(kInputs[index]) : QString(); }

// All eight boxes are built whatever the boxes argument says; it sets how many show at first, and
// fillTriggerList changes that later. The page's outputFunction must already be filled, as the
// captions are read from it here.
IOCheckComBO::IOCheckComBO(IOWidget* page, const QString& caption, int boxes) : QWidget(page), page_(page)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!caption.isEmpty()) {
        QLabel* label = new QLabel(caption, this);
        label->setFixedSize(150, 40);
        label->setFont(pageFont(28));
        label->setStyleSheet(QStringLiteral("color: yellow"));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(label);
    }
    trigger_ = makeCombo(this, 150, 40, 28);
    layout->addWidget(trigger_);
    for (int b = 0; b < 8; ++b) {
        boxes_[b] = new CheckBox(this, ioOutputFunctionName(page->outputFunction[b]));
        boxes_[b]->setFixedSize(155, 40);
        layout->addWidget(boxes_[b]);
        boxes_[b]->setVisible(b < boxes);
    }
    cut_ = makeCombo(this, 185, 40, 28);
    // Filled before the signals are connected, so the automatic selection of the first item does
    // not reach SlotChangeCutMode while the row number is still to be set.
    for (int row : kCutModeRows) cut_->addItem(text(row));
    layout->addWidget(cut_);
    // Hidden boxes leave their room at the right end, not between the shown ones.
    layout->addStretch(1);

    connect(trigger_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &IOCheckComBO::SlotChangeTrigin);
    using Slot = void (IOCheckComBO::*)(int);
    // stateChanged tells the state but not which box sent it, so each box has a slot of its own.
    const Slot clicks[8] = {&IOCheckComBO::Slotclick0, &IOCheckComBO::Slotclick1, &IOCheckComBO::Slotclick2, &IOCheckComBO::Slotclick3,
                            &IOCheckComBO::Slotclick4, &IOCheckComBO::Slotclick5, &IOCheckComBO::Slotclick6, &IOCheckComBO::Slotclick7};
    for (int b = 0; b < 8; ++b) connect(boxes_[b], &QCheckBox::stateChanged, this, clicks[b]);
    connect(cut_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &IOCheckComBO::SlotChangeCutMode);
    connect(this, &IOCheckComBO::clickeCheckBox, page, &IOWidget::SlotClickCheckBox);
    connect(this, &IOCheckComBO::changeTrigin, page, &IOWidget::SlotChangeTrigin);
}

// outputPass holds one row for each output, so checking a box stores this row and clearing it
// stores -1. The signal then lets the page bar or free boxes in the other rows.
void IOCheckComBO::onBoxToggled(int box, int state)
{
    page_->outputPass[box] = state ? row : -1;
    emit clickeCheckBox(row, box, state);
}

void IOCheckComBO::SlotChangeTrigin(int index)
{
    if (index < 0) return;  // the list was cleared
    // The list need not start at input 0: with firstInput 2, item 1 is input 3.
    triggerInput = firstInput + index;
    emit changeTrigin(row, triggerInput);
}

void IOCheckComBO::SlotChangeCutMode(int index)
{
    if (index >= 0 && index < 3) page_->cutMode[row] = index;
}

// Rebuilds the list with inputs first to count - 1 and keeps the trigger where it still fits. With
// count 5 and first 2, a trigger of 6 becomes 4 and selects item 2. Signals are blocked because
// SlotChangeDetectNum goes through the rows itself, handing each trigger to the next row.
void IOCheckComBO::fillTriggerList(int count, int first)
{
    {
        const QSignalBlocker blocker(trigger_);
        trigger_->clear();
        firstInput = first;
        if (first < count) {
            for (int k = first; k < count; ++k) trigger_->addItem(ioInputFunctionName(page_->inputFunction[k]));
            // A trigger below the list's first input would select a negative item: it takes the first.
            triggerInput = std::max(first, std::min(triggerInput, count - 1));
            trigger_->setCurrentIndex(triggerInput - first);
        } else {
            // With first at or past count, the list holds just the last input, which becomes the
            // trigger.
            firstInput = triggerInput = count - 1;
            trigger_->addItem(ioInputFunctionName(page_->inputFunction[count - 1]));
            trigger_->setCurrentIndex(0);
        }
    }
    for (int b = 0; b < 8; ++b) boxes_[b]->setVisible(b < count);
}

// Moves the start of the list after the row above took a new trigger. With rowCount 5 and first 2,
// a trigger of 1 rises to 2, while a trigger of 3 stays and becomes item 1. Unlike fillTriggerList
// it reports the result, so the change runs on down the rows.
void IOCheckComBO::retargetTrigger(int first)
{
    {
        const QSignalBlocker blocker(trigger_);
        trigger_->clear();
        firstInput = first;
        for (int k = first; k < page_->rowCount; ++k) trigger_->addItem(ioInputFunctionName(page_->inputFunction[k]));
    }
    if (triggerInput < first) triggerInput = first;
    const int last = std::max(first, page_->rowCount - 1);
    triggerInput = std::min(triggerInput, last);
    trigger_->setCurrentIndex(triggerInput - first);
    // Emitted here as well, since setCurrentIndex is silent when the index stays the same, as it
    // does for item 0, and the next row still needs its new start.
    emit changeTrigin(row, triggerInput);
}

void IOCheckComBO::setBoxEnabled(int box, bool on)
{
    // Unchecked while the box is still checkable, because setChecked has no effect afterwards. The
    // stateChanged this causes also clears the output's entry in outputPass.
    if (!on) boxes_[box]->setChecked(0);
    boxes_[box]->setCheckable(on);
    boxes_[box]->setStyleSheet(on ? QStringLiteral("color: yellow") : QStringLiteral("color: gray"));
    update();
}

void IOCheckComBO::setBoxChecked(int box, bool on) { boxes_[box]->setChecked(on ? 1 : 0); }
bool IOCheckComBO::isBoxChecked(int box) const { return boxes_[box]->isChecked(); }
// Enabled means checkable here; a barred box remains an enabled widget in Qt's sense and is only
// shown gray.
bool IOCheckComBO::isBoxEnabled(int box) const { return boxes_[box]->isCheckable(); }

void IOCheckComBO::refreshRowCaptions()
{
    const int count = page_->rowCount;
    for (int k = 0; k < count; ++k) {
        // Item k stands for input firstInput + k. A list that starts later has fewer items than
        // there are rows, so both the list and the array of eight are bounded.
        if (k < trigger_->count() && firstInput + k < 8) trigger_->setItemText(k, ioInputFunctionName(page_->inputFunction[firstInput + k]));
        boxes_[k]->setText(ioOutputFunctionName(page_->outputFunction[k]));
    }
}

IOWidget::IOWidget(QWidget* window, std::function<void()> accepted) : QWidget(window), accepted_(std::move(accepted))
{
    const int w = window ? window->width() : 1800;
    const int h = window ? window->height() : 950;
    setGeometry(w / 2 - 900, h / 2 - 475, 1800, 950);
    const SystemParams* live = systemParams;
    // Filled before the rows are built, as their constructor reads outputFunction for the
    // captions.
    for (int i = 0; i < 8; ++i) {
        inputFunction[i] = live ? live->inputFunction[i] : i;
        outputFunction[i] = live ? live->outputFunction[i] : i;
        outputPass[i] = -1;
        cutMode[i] = 0;
    }
    count_ = new ComboBox(this);
    count_->setFont(pageFont(32));
    count_->setGeometry(40, 30, 150, 40);
    setComboItemHeight(count_, 40);
    for (int i = 0; i < 7; ++i) count_->addItem(text(kFirstCountRow + i));
    for (int r = 0; r < 8; ++r) {
        rows[r] = new IOCheckComBO(this, QString(), 8);
        // The row number goes out with the row's signals and indexes outputPass and cutMode, so it
        // is set before any of the row's controls can be used.
        rows[r]->row = r;
        rows[r]->setGeometry(30, 100 + 70 * r, 1740, 40);
    }
    // Selected before the signal is connected, so SlotChangeDetectNum first runs from
    // loadFromRecord, when the state is filled.
    count_->setCurrentIndex(6);
    reset_ = new ColorButton(text(kResetRow), this, 3);
    reset_->setGeometry(1320, 855, 200, 75);
    confirm_ = new ColorButton(text(kConfirmRow), this, 3);
    confirm_->setGeometry(1550, 855, 200, 75);
    connect(confirm_, &QPushButton::clicked, this, &IOWidget::accept);
    connect(reset_, &QPushButton::clicked, this, &IOWidget::reset);
    connect(count_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &IOWidget::SlotChangeDetectNum);
    loadFromRecord();
}

void IOWidget::loadFromRecord()
{
    const SystemParams* live = systemParams;
    rowCount = live && live->detectNum >= 2 && live->detectNum <= 8 ? live->detectNum : 2;
    for (int i = 0; i < 8; ++i) {
        // The record's field names differ from the page's: ioRowValue holds outputPass,
        // ioRowTrigger the cut mode and ioRowMode the trigger input; accept writes the same pairs.
        // Values out of range are replaced: a row of 9 becomes -1, a cut mode of 5 becomes 0 and a
        // trigger of 9 becomes 7.
        const int pass = live ? live->ioRowValue[i] : 0;
        outputPass[i] = pass >= 0 && pass <= 7 ? pass : -1;
        const int mode = live ? live->ioRowTrigger[i] : 0;
        cutMode[i] = mode >= 0 && mode <= 2 ? mode : 0;
        rows[i]->triggerInput = live ? std::max(0, std::min(live->ioRowMode[i], 7)) : 0;
        const QSignalBlocker blocker(rows[i]->cutModeBox());
        rows[i]->cutModeBox()->setCurrentIndex(cutMode[i]);
    }
    count_->setCurrentIndex(rowCount - 2);
    // Called directly because setCurrentIndex emits nothing when the count is unchanged, and the
    // rows must be refilled all the same.
    SlotChangeDetectNum(rowCount - 2);
    hide();
}

void IOWidget::refreshCaptions()
{
    for (IOCheckComBO* row : rows) row->refreshRowCaptions();
}

// Clears the output choices of all eight rows, hidden ones included, and leaves triggers and cut
// modes alone. Signals stay on, so outputPass is cleared along with the boxes.
void IOWidget::reset()
{
    for (IOCheckComBO* row : rows) {
        for (int b = 0; b < 8; ++b) {
            // Enabled first, since a barred box does not react to setChecked.
            row->setBoxEnabled(b, true);
            row->setBoxChecked(b, false);
        }
    }
}

void IOWidget::SlotChangeDetectNum(int index)
{
    if (index < 0 || index > 6) return;
    rowCount = index + 2;
    int first = 0;
    for (int r = 0; r < 8; ++r) {
        if (r < rowCount) {
            rows[r]->show();
            rows[r]->fillTriggerList(rowCount, first);
            // Read after fillTriggerList, which may have moved the trigger into range; the next
            // row's list starts from the corrected value.
            first = rows[r]->triggerInput;
        } else {
            rows[r]->hide();
        }
    }
    refreshChecks();
    refreshCaptions();
}

void IOWidget::refreshChecks()
{
    for (int r = 0; r < 8; ++r) {
        for (int b = 0; b < 8; ++b) {
            // Inside the shown square the page keeps its choices; outside, a checked box gives its
            // output up.
            const bool inside = rowCount > std::max(r, b);
            // A blocker on a null pointer blocks nothing, so only boxes outside the square report
            // their clearing and set outputPass to -1. Going from four rows to three, a checked
            // box 3 in row 3 gives its output up, while box 1 in row 2 keeps its entry.
            const QSignalBlocker blocker(inside ? rows[r]->box(b) : nullptr);
            rows[r]->setBoxEnabled(b, true);
            rows[r]->setBoxChecked(b, false);
        }
    }
    for (int b = 0; b < 8; ++b) {
        // Signals are on here, so checking a box again also bars the boxes in the other rows that
        // conflict with it.
        if (outputPass[b] >= 0 && outputPass[b] <= 7) rows[outputPass[b]]->setBoxChecked(b, true);
    }
}

// Bars (on false) or frees the boxes that conflict with a checked one: in rows above, this output
// and those after it; in rows below, this output and those before it. With four rows, box 2
// checked in row 1 bars boxes 2 and 3 in row 0 and boxes 0 to 2 in rows 2 and 3. Other boxes of
// the same row are untouched, so a row can drive several outputs.
void IOWidget::forbid(int row, int box, bool on)
{
    for (int r = 0; r < rowCount; ++r) {
        if (r < row) {
            for (int b = box; b < rowCount; ++b) rows[r]->setBoxEnabled(b, on);
        } else if (r > row) {
            for (int b = 0; b <= box; ++b) rows[r]->setBoxEnabled(b, on);
        }
    }
}

void IOWidget::SlotClickCheckBox(int row, int box, int state)
{
    forbid(row, box, state == 0);
    if (state != 0) return;
    // A cleared box frees its outputs unless another checked box still forbids them.
    for (int r = 0; r < rowCount; ++r) {
        // Say box 0 of row 0 and box 2 of row 1 are checked among three rows. Clearing the latter
        // frees all of row 2, and this loop then bars box 0 there again for row 0.
        for (int b = 0; b < rowCount; ++b) {
            if (rows[r]->isBoxChecked(b)) forbid(r, b, false);
        }
    }
}

void IOWidget::SlotChangeTrigin(int row, int input)
{
    // Row 7 has no row below it, which ends the chain that retargetTrigger's own signal keeps
    // going.
    if (row < 0 || row > 6) return;
    rows[row + 1]->retargetTrigger(input);
}

void IOWidget::accept()
{
    // The last shown output must belong to a row: with four rows, output 3 is tested. If it has
    // none, the page stays open and nothing is stored, whether or not there is a box to say so.
    if (outputPass[rowCount - 1] == -1) {
        if (warnBox) {
            warnBox->setText(text(kMissingLastRow));
            warnBox->exec();
        }
        return;
    }
    if (SystemParams* edit = stationPort().settingsEditCopy()) {
        edit->detectNum = rowCount;
        for (int i = 0; i < 8; ++i) {
            edit->ioRowMode[i] = rows[i]->triggerInput;
            edit->ioRowValue[i] = outputPass[i];
            edit->ioRowTrigger[i] = cutMode[i];
        }
    }
    hide();
    if (accepted_) accepted_();
}

void IOWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn before the scaling, because rect() is already in the widget's own pixels.
    if (uiPixmaps.background) painter.drawPixmap(rect(), *uiPixmaps.background);
    painter.setPen(QColor(0, 255, 255));
    // Laid out for 1800 pixels; a page shrunk to a small screen draws its title to the same scale.
    const double f = width() < 1800 ? width() / 1800.0 : 1.0;
    painter.scale(f, f);
    painter.setFont(pageFont(35));
    // The width in scaled units: a page 1440 wide has f = 0.8 and w = 1800, so the title starts at
    // 650, which is pixel 520.
    const int w = qRound(width() / f);
    painter.drawText(QRect((w - 500) / 2, 20, 500, 50), Qt::AlignLeft | Qt::AlignVCenter, text(kTitleRow));
}
