// The settings window on a screen that cannot hold its 1800 x 950 panel (1024 x 768): the window
// fills the screen, the tabs share the bottom row, and each page flows its controls at their own,
// finger-sized sizes into rows under the title bar, scrolling where a page is longer than the
// screen. The group captions that the large panel paints become labels in the flow, so they stay
// beside the controls they name. Every control keeps its object, connections and page.
#include "settings/wizardparawidget.h"

#include "app/languagetable.h"
#include "platform/tavv.h"
#include "settings/pageflow.h"
#include "widgets/edit.h"
#include "widgets/valuewidgets.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QTableView>

#include <cstring>

namespace {

QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }

const int kTitleHeight = 50;
const int kTabHeight = 70;
const int kGap = 8;

QLabel* caption(QWidget* parent, const QString& s, int pixels)
{
    auto* label = new QLabel(s, parent);
    label->setStyleSheet(QStringLiteral("color:white;font-size:%1px").arg(pixels));
    label->resize(label->sizeHint().width(), qMax(44, label->sizeHint().height()));
    return label;
}

}  // namespace

QScrollArea* WizardParaWidget::pageArea(int p) const
{
    return p >= 0 && p < 6 && flows_[p] ? flows_[p]->area() : nullptr;
}

void WizardParaWidget::arrangeCompact()
{
    const QVector<SettingsField>& fields = settingsFields();
    auto heading = [this](int slot, int row) {
        QLabel* label = caption(this, text(row), 28);
        extras_[slot].append(label);
        return label;
    };
    for (int slot : {0, 1, 3, 4}) {
        PageFlow* flow = flows_[slot] = new PageFlow(this);
        QVector<QWidget*> placed;
        auto add = [&](QWidget* w, int flags) {
            if (!w || placed.contains(w)) return;
            flow->add(w, flags);
            placed << w;
        };
        const SettingsPage page = static_cast<SettingsPage>(slot);
        // Page captions first, as the large panel paints them over its controls.
        if (slot == 1) {
            cameraCaption_ = caption(this, text(221).arg(1), 30);
            cameraCaption_->setMinimumWidth(cameraCaption_->width() + 40);
            cameraCaption_->resize(cameraCaption_->minimumWidth(), cameraCaption_->height());
            extras_[slot].append(cameraCaption_);
            add(cameraCaption_, PageFlow::KeepWithNext);
            QLabel* unit = caption(this, text(214), 25);
            extras_[slot].append(unit);
            add(unit, PageFlow::Natural);
            // The speed box first, then the tuning boxes, in the large panel's reading order.
            add(control("frameSpeed"), PageFlow::NewRow);
            for (EditBox* box : tuning_) add(box, PageFlow::NewRow);
        }
        // The value boxes in the order of the table, each group under its caption (System).
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].page != page || fields[i].kind != ControlKind::Edit) continue;
            if (slot == 0) {
                // Each heading names the first box of its group (and shows with it: the filter
                // heading's boxes show only while the details are hidden).
                const char* key = fields[i].key;
                const int row = std::strcmp(key, "prodDelay") == 0 ? 219
                                : std::strcmp(key, "moldRecheckCount") == 0 ? 222
                                : std::strcmp(key, "filterSize") == 0 ? 333
                                : -1;
                if (row >= 0) {
                    QLabel* label = heading(slot, row);
                    label->setProperty("captionOf", QVariant::fromValue<QObject*>(fieldControls_[i]));
                    add(label, PageFlow::Whole);
                }
            }
            add(fieldControls_[i], PageFlow::NewRow);
        }
        // Combo boxes with their captions, then the check boxes.
        bool first = true;
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].page != page || fields[i].kind != ControlKind::Combo) continue;
            for (QWidget* w : extras_[slot])
                if (w->property("captionOf").value<QObject*>() == fieldControls_[i]) {
                    add(w, PageFlow::KeepWithNext | (first ? PageFlow::NewRow : 0));
                    first = false;
                }
            add(fieldControls_[i], first ? PageFlow::NewRow : 0);
            first = false;
        }
        first = true;
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].page != page || fields[i].kind != ControlKind::Check) continue;
            if (first && slot == 0) {
                QLabel* label = heading(slot, 228);
                label->setProperty("captionOf", QVariant::fromValue<QObject*>(fieldControls_[i]));
                add(label, PageFlow::Whole);
            }
            add(fieldControls_[i], PageFlow::Column | (first ? PageFlow::NewRow : 0));
            first = false;
        }
        if (slot == 4) {
            // The save-all box closes the check boxes; then the groups, the password and the
            // maintenance buttons, each on rows of their own.
            add(saveAll_, PageFlow::Column);
            add(heading(slot, 261), PageFlow::Whole);
            add(paraGroupName_, PageFlow::NewRow);
            add(paraGroups_, 0);
            for (int row : {182, 183, 184}) add(button(row), 0);
            add(heading(slot, 225), PageFlow::Whole);
            QLabel* fresh = caption(this, text(226), 25);
            QLabel* again = caption(this, text(227), 25);
            extras_[slot] << fresh << again;
            add(fresh, PageFlow::NewRow | PageFlow::KeepWithNext);
            add(password_[0], 0);
            add(again, PageFlow::KeepWithNext);
            add(password_[1], 0);
            add(button(171), 0);
        }
        // The rest of the page's own controls (buttons, the language box) in the order made.
        bool buttons = true;
        for (QWidget* w : QVector<QWidget*>(extras_[slot])) {
            if (placed.contains(w) || w->property("captionOf").value<QObject*>()) continue;
            add(w, buttons ? PageFlow::NewRow : 0);
            buttons = false;
        }
    }
    // The Record page's list and table scroll by themselves: they share the page's place.
    placeCompactPages();
}

void WizardParaWidget::placeCompactPages()
{
    setGeometry(0, 0, gShowW, gShowH);
    const int tabWidth = (width() - 7 * kGap) / 6;
    const int tabTop = height() - kTabHeight - kGap;
    for (int i = 0; i < 6; ++i) tabs_[i]->setGeometry(kGap + i * (tabWidth + kGap), tabTop, tabWidth, kTabHeight);
    const QRect page(0, kTitleHeight, width(), tabTop - kGap - kTitleHeight);
    for (PageFlow* flow : flows_)
        if (flow) flow->area()->setGeometry(page);
    recordList_->setGeometry(page.x(), page.y(), 220, page.height());
    recordTable_->setGeometry(page.x() + 220, page.y(), page.width() - 220, page.height());
}

void WizardParaWidget::showCameraCaption()
{
    if (cameraCaption_) cameraCaption_->setText(text(221).arg(cameraIndex + 1));
}

void WizardParaWidget::reflow()
{
    if (!compact_) return;
    for (int p = 0; p < 6; ++p)
        if (flows_[p]) {
            flows_[p]->area()->setVisible(p == page);
            if (p == page) flows_[p]->arrange();
        }
}
