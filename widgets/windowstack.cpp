#include "widgets/windowstack.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {
class RaiseOnShow : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow()) return false;
        // Pop-ups (drop-down lists, tool tips) are raised by Qt itself.
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) return false;
        w->raise();
        // Once more after the map: the show event comes before the window is mapped, and a window
        // shown again while the event loop is busy must not lose to one mapped in between.
        QPointer<QWidget> guard(w);
        QTimer::singleShot(0, w, [guard] {
            if (guard && guard->isVisible()) guard->raise();
        });
        return false;
    }
};
}  // namespace

QObject* raiseOnShowFilter()
{
    static RaiseOnShow filter;
    return &filter;
}

void installRaiseOnShow()
{
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    qApp->installEventFilter(raiseOnShowFilter());
}
