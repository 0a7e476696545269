// Main window, section 4: the views' layout, zoom and pan, menus and housekeeping timers.
#include "station/mojuwizard.h"

#include "app/systemutils.h"
#include "platform/tavv.h"
#include "view/cammerwidget.h"

#include <QEvent>
#include <QTimer>

void MoJuWizard::ChangeCammer()
{
    viewZoom = 1.0;
    panX = panY = 0;
    const int w = gShowW, h = gShowH, n = cameraCount;
    auto place = [this](int i, int left, int top, int right, int bottom) {
        if (i < 8 && cammerViews[i]) {
            cammerViews[i]->setGeometry(left, top, right - left + 1, bottom - top + 1);
            cammerViews[i]->show();
        }
    };
    for (CammerWidget* v : cammerViews)
        if (v) v->hide();
    if (n == 1) {
        selectedView = 0;
        place(0, 0, 0, w - 1, h - 1);
        return;
    }
    if (selectedView != n) {
        place(selectedView, 0, 0, w - 1, h - 1);
        return;
    }
    const int h2 = h / 2;
    if (n == 2) {
        const int w2 = w / 2;
        place(0, 0, 0, w2 - 1, h - 1);
        place(1, w2, 0, 2 * w2 - 1, h - 1);
    } else if (n <= 4) {
        const int w2 = w / 2;
        for (int i = 0; i < n; ++i) place(i, (i % 2) * w2, (i / 2) * h2, (i % 2 + 1) * w2 - 1, (i / 2 + 1) * h2 - 1);
    } else {
        const int columns = n <= 6 ? 3 : 4;
        const int c = n <= 6 ? w / 3 + 1 : w / 4;
        for (int i = 0; i < n; ++i)
            place(i, (i % columns) * c, (i / columns) * h2, (i % columns + 1) * c - 1, (i / columns + 1) * h2 - 1);
    }
}

void MoJuWizard::SlotScreenOff()
{
    screenOffTimer->stop();
    setBacklight(false);
}

bool MoJuWizard::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }

// Not yet driven: the operator's screens give these their work.
void MoJuWizard::TimerLogout() {}
void MoJuWizard::TSClibrate() {}
void MoJuWizard::SlotDrawHint() {}
void MoJuWizard::TimerTempe() {}
void MoJuWizard::TimerTempe1() {}
void MoJuWizard::SlotFPS() {}
void MoJuWizard::MTimerScale() {}
void MoJuWizard::MEnlargeScale() {}
void MoJuWizard::MRecovery() {}
void MoJuWizard::MReductionScale() {}
void MoJuWizard::SlotMoveT() {}
void MoJuWizard::SlotMoveB() {}
void MoJuWizard::SlotMoveL() {}
void MoJuWizard::SlotMoveR() {}
