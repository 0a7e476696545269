#include "widgets/screenprobe.h"

#include "platform/overrides.h"
#include "widgets/kitlook.h"
#include "widgets/messageboxes.h"
#include "widgets/slider.h"
#include "widgets/valuewidgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

namespace {
// Whether `text` drawn with `font` and `flags` stays inside `room` (one pixel of rounding allowed).
bool textFits(const QString& text, const QFont& font, const QRect& room, int flags)
{
    if (text.isEmpty()) return true;
    const QRect need = QFontMetrics(font).boundingRect(QRect(room.topLeft(), QSize(room.width(), 1 << 20)), flags, text);
    return need.width() <= room.width() + 1 && need.height() <= room.height() + 1;
}

// What a control shows and whether it is shown whole. `text` stays empty for controls without
// a text of their own.
void judgeText(QWidget* w, QString* text, bool* fits)
{
    *fits = true;
    if (auto* b = qobject_cast<ColorButton*>(w)) {
        *text = b->text();
        *fits = textFits(*text, kitFont(b->fittedPixelSize()), b->rect().adjusted(3, 0, -3, 0), Qt::AlignCenter);
        return;
    }
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        *text = c->text();
        QStyleOptionButton opt;
        opt.initFrom(c);
        opt.text = c->text();
        const QRect room = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c);
        *fits = textFits(*text, c->font(), room.intersected(c->rect()), Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        *text = b->text();
        *fits = textFits(*text, b->font(), b->rect().adjusted(2, 0, -2, 0), Qt::AlignCenter);
        return;
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        *text = c->currentText();
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        *fits = textFits(*text, c->font(), room, Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->echoMode() != QLineEdit::Normal) return;
        *text = e->text();
        *fits = textFits(*text, e->font(), e->rect().adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter);
        return;
    }
    if (auto* s = qobject_cast<Slider*>(w)) {
        // The caption is painted in the slider's caption room, at the size it is drawn at.
        *text = s->objectName();
        *fits = textFits(*text, kitFont(s->captionPixelSize()), s->captionRect(), s->captionFlags());
        return;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
            return;
        *text = l->text();
        const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
        *fits = textFits(*text, l->font(), l->contentsRect(), flags);
    }
}

bool isControl(QWidget* w)
{
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QAbstractSlider*>(w);
}

// A control inside another control (a slider's "+ 1", a combo's line edit) belongs to it.
bool insideControl(QWidget* w, QWidget* window)
{
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (isControl(p)) return true;
    return false;
}

// The part of `w` (window coordinates) that its ancestors let be seen. What a scroll area's
// viewport hides is not cut off: the operator scrolls to it (`scrolled` tells).
QRect shownRect(QWidget* w, QWidget* window, bool* scrolled)
{
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        const QRect panel(p->mapTo(window, QPoint(0, 0)), p->size());
        if (qobject_cast<QAbstractScrollArea*>(p->parentWidget()) && qobject_cast<QAbstractScrollArea*>(p->parentWidget())->viewport() == p &&
            !panel.contains(r)) {
            *scrolled = true;
            return QRect();
        }
        // Wholly in a scroll area's view, it is judged as any other: by the panels around that.
        r &= panel;
    }
    return r & window->rect();
}

// Where in `w` its text is drawn, empty for a widget whose text place is not known here.
QRect textPlace(QWidget* w, const QString& text)
{
    if (text.isEmpty()) return {};
    if (auto* b = qobject_cast<ColorButton*>(w))
        return QFontMetrics(kitFont(b->fittedPixelSize())).boundingRect(b->rect(), Qt::AlignCenter, text);
    if (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QCheckBox*>(w))
        return QFontMetrics(w->font()).boundingRect(w->rect(), Qt::AlignCenter, text);
    if (auto* l = qobject_cast<QLabel*>(w))
        return QFontMetrics(l->font()).boundingRect(l->contentsRect(), int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0), text);
    return {};
}

// The control that is hit at `pt` (window coordinates) instead of `w`, if any.
QWidget* coverAt(QWidget* w, QWidget* window, const QPoint& pt)
{
    QWidget* hit = window->childAt(pt);
    if (!hit) return nullptr;
    for (QWidget* p = hit; p; p = p->parentWidget()) {
        if (p == w) return nullptr;
        if (p == window) break;
    }
    // Hits on the control's own ancestors (a panel drawn below it) do not cover it.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (p == hit) return nullptr;
    return hit;
}

// Where a control over `w` is found: the points of a grid over `r` (window coordinates), about
// every 10 pixels, 2 pixels inside its edges. A control lying over any part of another takes the
// taps meant for it there, and hides what is drawn there (a zoom button over a slider's caption).
QVector<QPoint> probePoints(const QRect& r)
{
    QVector<QPoint> points;
    const QRect in = r.adjusted(2, 2, -2, -2);
    if (in.isEmpty()) return {r.center()};
    const int columns = std::min(48, std::max(1, in.width() / 10)), rows = std::min(8, std::max(1, in.height() / 10));
    for (int i = 0; i <= columns; ++i)
        for (int j = 0; j <= rows; ++j) points << QPoint(in.left() + in.width() * i / columns, in.top() + in.height() * j / rows);
    return points;
}

QString pathOf(QWidget* w, QWidget* window)
{
    QString path = QString::fromLatin1(w->metaObject()->className());
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        path.prepend(QString::fromLatin1(p->metaObject()->className()) + QLatin1Char('/'));
    return path;
}

// Notes in `o` the first control found over `w` ("covered_by", and the screen it lies on,
// "cover_path").
void coverOf(QWidget* w, QWidget* window, const QRect& r, QJsonObject& o)
{
    for (const QPoint& pt : probePoints(r)) {
        QWidget* cover = coverAt(w, window, pt);
        if (!cover) continue;
        QWidget* owner = cover;
        while (owner && owner != window && !isControl(owner)) owner = owner->parentWidget();
        if (!owner || owner == window) continue;  // a plain panel or picture above: reported by X shots
        o.insert(QStringLiteral("covered_by"),
                 QString::fromLatin1(owner->metaObject()->className()) + QLatin1Char(' ') +
                     (qobject_cast<QAbstractButton*>(owner) ? qobject_cast<QAbstractButton*>(owner)->text() : owner->objectName()));
        o.insert(QStringLiteral("cover_path"), pathOf(owner, window));
        return;
    }
}

// Whether any of the widget's centre and the points half-way to its corners shows the widget itself.
bool inSight(QWidget* w, QWidget* window)
{
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    const QPoint c = r.center();
    for (const QPoint& d : {QPoint(0, 0), QPoint(-r.width() / 4, -r.height() / 4), QPoint(r.width() / 4, -r.height() / 4),
                            QPoint(-r.width() / 4, r.height() / 4), QPoint(r.width() / 4, r.height() / 4)})
        for (QWidget* p = window->childAt(c + d); p; p = p->parentWidget())
            if (p == w) return true;
    return false;
}

// Whether `w` (one that lets what is under it show through) paints at `pt` (window coordinates):
// inside one of the parts it says it painted.
bool paintsAt(QWidget* w, QWidget* window, const QPoint& pt)
{
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    for (const QVariant& v : w->property("paintedTexts").toList()) {
        const QVariantMap t = v.toMap();
        const QRect part(at + QPoint(t.value(QStringLiteral("x")).toInt(), t.value(QStringLiteral("y")).toInt()),
                         QSize(t.value(QStringLiteral("w")).toInt(), t.value(QStringLiteral("h")).toInt()));
        if (part.contains(pt)) return true;
    }
    return false;
}

// A text a widget painted itself (its "paintedTexts" property: text, x, y, w, h in the widget):
// cut when it runs past the widget, covered when another widget lies over a part of it.
QJsonObject describePainted(QWidget* w, QWidget* window, const QVariantMap& t)
{
    const QRect inWidget(t.value(QStringLiteral("x")).toInt(), t.value(QStringLiteral("y")).toInt(),
                         t.value(QStringLiteral("w")).toInt(), t.value(QStringLiteral("h")).toInt());
    const QRect r(w->mapTo(window, inWidget.topLeft()), inWidget.size());
    QJsonObject o;
    o.insert(QStringLiteral("class"), QStringLiteral("PaintedText"));
    o.insert(QStringLiteral("painted"), true);
    o.insert(QStringLiteral("x"), r.x());
    o.insert(QStringLiteral("y"), r.y());
    o.insert(QStringLiteral("w"), r.width());
    o.insert(QStringLiteral("h"), r.height());
    o.insert(QStringLiteral("control"), false);
    o.insert(QStringLiteral("path"), pathOf(w, window));
    o.insert(QStringLiteral("text"), t.value(QStringLiteral("text")).toString());
    // Painted by a strip laid over other screens (the status strip over the views): what else is
    // painted keeps clear of it.
    if (w->property("seeThrough").toBool()) o.insert(QStringLiteral("overlay"), true);
    // What it names (an ROI label its ROI), where it must stand by.
    if (t.contains(QStringLiteral("names"))) {
        const QVariantMap n = t.value(QStringLiteral("names")).toMap();
        const QPoint np = w->mapTo(window, QPoint(n.value(QStringLiteral("x")).toInt(), n.value(QStringLiteral("y")).toInt()));
        o.insert(QStringLiteral("names"), QJsonObject{{QStringLiteral("x"), np.x()}, {QStringLiteral("y"), np.y()},
                                                      {QStringLiteral("w"), n.value(QStringLiteral("w")).toInt()},
                                                      {QStringLiteral("h"), n.value(QStringLiteral("h")).toInt()}});
    }
    // The place it must keep to (a chart's value its bar's column): beyond it, it runs into
    // what stands beside.
    bool inRoom = true;
    if (t.contains(QStringLiteral("room"))) {
        const QVariantMap n = t.value(QStringLiteral("room")).toMap();
        const QRect room(w->mapTo(window, QPoint(n.value(QStringLiteral("x")).toInt(), n.value(QStringLiteral("y")).toInt())),
                         QSize(n.value(QStringLiteral("w")).toInt(), n.value(QStringLiteral("h")).toInt()));
        inRoom = room.adjusted(-1, -1, 1, 1).contains(r);
    }
    // Whole when the widget, the panels around it and the window show all of it (two pixels of
    // rounding allowed): a chart larger than the page that holds it is cut where the page ends.
    QRect shown(w->mapTo(window, QPoint(0, 0)), w->size());
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    o.insert(QStringLiteral("fits"), inRoom && (shown & window->rect()).adjusted(-2, -2, 2, 2).contains(r));
    // Probed along the text (ends, quarters, centre) half-way up: a widget of its own over any of
    // these points hides a part of what it says.
    for (int k = 0; k <= 4; ++k) {
        const QPoint pt(r.left() + 2 + (r.width() - 4) * k / 4, r.center().y());
        QWidget* hit = window->childAt(pt);
        if (!hit || hit == w) continue;
        // A strip that lets the views show through hides only what lies under what it paints.
        if (hit->property("seeThrough").toBool() && !paintsAt(hit, window, pt)) continue;
        // A panel drawn below the widget hides nothing of it; a part of the widget itself hides
        // its text only when it is a control (a button of its own laid over the text).
        bool below = false;
        for (QWidget* p = w->parentWidget(); p && !below; p = p->parentWidget()) below = p == hit;
        if (below) continue;
        bool inside = false;
        bool control = false;
        for (QWidget* p = hit; p && p != window && !inside; p = p->parentWidget()) {
            control = control || isControl(p);
            inside = p == w;
        }
        if (inside && !control) continue;
        const auto* b = qobject_cast<QAbstractButton*>(hit);
        o.insert(QStringLiteral("covered_by"), QString::fromLatin1(hit->metaObject()->className()) + QLatin1Char(' ') +
                                                   (b ? b->text() : hit->objectName()));
        o.insert(QStringLiteral("cover_path"), pathOf(hit, window));
        break;
    }
    return o;
}

// The rows a list or table shows (a drop-down list's items, a day list, a record table): each is
// a finger's target like a button, judged by its own place and text. Rows partly scrolled out of
// the list are its scroll bar's business (`scrolled`).
void describeRows(QAbstractItemView* view, QWidget* window, QJsonArray& items)
{
    const QAbstractItemModel* model = view->model();
    QWidget* viewport = view->viewport();
    if (!model || !viewport || !viewport->isVisible()) return;
    QString path;
    for (QWidget* p = view; p && p != window; p = p->parentWidget())
        path.prepend(QString::fromLatin1(p->metaObject()->className()) + (p == view ? QString() : QStringLiteral("/")));
    const QRect port(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
    const bool table = model->columnCount(view->rootIndex()) > 1;
    const QModelIndex first = view->indexAt(QPoint(1, 1));
    if (!first.isValid()) return;
    for (int r = first.row(); r < model->rowCount(view->rootIndex()); ++r) {
        const QModelIndex index = model->index(r, 0, view->rootIndex());
        QRect cell = view->visualRect(index);
        if (cell.isEmpty()) continue;
        if (cell.top() >= viewport->height()) break;
        // A table's row is the whole line across the view.
        if (table) cell = QRect(0, cell.top(), viewport->width(), cell.height());
        const QRect r2(viewport->mapTo(window, cell.topLeft()), cell.size());
        QJsonObject o;
        o.insert(QStringLiteral("class"), QStringLiteral("ListItem"));
        o.insert(QStringLiteral("name"), view->objectName());
        o.insert(QStringLiteral("x"), r2.x());
        o.insert(QStringLiteral("y"), r2.y());
        o.insert(QStringLiteral("w"), r2.width());
        o.insert(QStringLiteral("h"), r2.height());
        o.insert(QStringLiteral("control"), true);
        o.insert(QStringLiteral("part"), true);
        o.insert(QStringLiteral("path"), path);
        o.insert(QStringLiteral("current"), view->currentIndex().row() == r);
        const bool scrolled = !port.contains(r2);
        o.insert(QStringLiteral("scrolled"), scrolled);
        o.insert(QStringLiteral("clipped"), false);
        const QString text = index.data(Qt::DisplayRole).toString();
        o.insert(QStringLiteral("text"), text);
        bool fits = true;
        if (!table) {
            const QVariant f = index.data(Qt::FontRole);
            const QFont font = f.canConvert<QFont>() ? f.value<QFont>() : view->font();
            const QVariant a = index.data(Qt::TextAlignmentRole);
            const int flags = a.isValid() ? a.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
            fits = textFits(text, font, QRect(QPoint(0, 0), cell.size()).adjusted(3, 0, -3, 0), flags);
        }
        o.insert(QStringLiteral("fits"), fits);
        const QVariant f = index.data(Qt::FontRole);
        o.insert(QStringLiteral("pixels"), QFontInfo(f.canConvert<QFont>() ? f.value<QFont>() : view->font()).pixelSize());
        // Another widget over the row's middle takes the tap meant for it.
        QWidget* hit = scrolled ? nullptr : window->childAt(r2.center());
        bool own = !hit;
        for (QWidget* p = hit; p && !own; p = p->parentWidget()) own = p == view;
        if (!own) {
            const auto* b = qobject_cast<QAbstractButton*>(hit);
            o.insert(QStringLiteral("covered_by"),
                     QString::fromLatin1(hit->metaObject()->className()) + QLatin1Char(' ') + (b ? b->text() : hit->objectName()));
        }
        items.append(o);
    }
}

QJsonObject describe(QWidget* w, QWidget* window, bool control)
{
    QJsonObject o;
    o.insert(QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className()));
    o.insert(QStringLiteral("name"), w->objectName());
    const QPoint at = w->mapTo(window, QPoint(0, 0));
    o.insert(QStringLiteral("x"), at.x());
    o.insert(QStringLiteral("y"), at.y());
    o.insert(QStringLiteral("w"), w->width());
    o.insert(QStringLiteral("h"), w->height());
    o.insert(QStringLiteral("control"), control);
    // The screens it lies on, outermost first: tests pick one screen's controls by it.
    QStringList path;
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        // A screen without a class of its own goes by its object name.
        if (!p->objectName().isEmpty()) path.prepend(p->objectName());
        path.prepend(QString::fromLatin1(p->metaObject()->className()));
    }
    o.insert(QStringLiteral("path"), path.join(QLatin1Char('/')));
    // A caption tells which widget it names (its "captionOf" property): the two must stand together.
    if (auto* named = qobject_cast<QWidget*>(w->property("captionOf").value<QObject*>()); named && named->isVisible() && named->window() == window) {
        const QPoint n = named->mapTo(window, QPoint(0, 0));
        o.insert(QStringLiteral("names"), QJsonObject{{QStringLiteral("x"), n.x()}, {QStringLiteral("y"), n.y()},
                                                      {QStringLiteral("w"), named->width()}, {QStringLiteral("h"), named->height()}});
    }
    // Wholly shown unless an ancestor cuts a part of it away.
    bool scrolled = false;
    const QRect shown = shownRect(w, window, &scrolled);
    o.insert(QStringLiteral("scrolled"), scrolled);
    o.insert(QStringLiteral("clipped"), !scrolled && !shown.isNull() && shown != QRect(at, w->size()));
    QString text;
    bool fits = true;
    judgeText(w, &text, &fits);
    if (qobject_cast<QComboBox*>(w)) o.insert(QStringLiteral("pixels"), QFontInfo(w->font()).pixelSize());
    o.insert(QStringLiteral("text"), text);
    o.insert(QStringLiteral("fits"), fits);
    // A text may fit its own widget and still be cut where a panel around it ends (a page
    // larger than the tab that holds it): what of it lies outside the part shown is not read.
    const QRect place = textPlace(w, text).translated(at);
    if (!scrolled && !place.isEmpty() && !shown.adjusted(-1, -1, 1, 1).contains(place)) o.insert(QStringLiteral("text_cut"), true);
    if (control) coverOf(w, window, QRect(at, w->size()), o);
    return o;
}
}  // namespace

QByteArray screenProbeDump()
{
    QJsonArray windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        const Qt::WindowType type = window->windowType();
        if (type == Qt::ToolTip || type == Qt::Desktop) continue;
        QJsonObject wo;
        wo.insert(QStringLiteral("id"), QString::number(window->winId()));
        wo.insert(QStringLiteral("class"), QString::fromLatin1(window->metaObject()->className()));
        wo.insert(QStringLiteral("name"), window->objectName());
        wo.insert(QStringLiteral("modal"), window->isModal());
        wo.insert(QStringLiteral("w"), window->width());
        wo.insert(QStringLiteral("h"), window->height());
        // A message or question box draws its text itself: what it says.
        if (auto* warn = qobject_cast<WarnBox*>(window)) {
            wo.insert(QStringLiteral("message"), warn->text());
            wo.insert(QStringLiteral("message_broken"), messageBreaksLines(warn->text(), WarnBox::textArea(warn->size())));
        }
        if (auto* ask = qobject_cast<ChooseBox*>(window)) wo.insert(QStringLiteral("message"), ask->text());
        QJsonArray items;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->window() != window) continue;
            const bool control = isControl(w) && !insideControl(w, window);
            const bool caption = qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->text().isEmpty();
            const bool part = isControl(w) && insideControl(w, window) && qobject_cast<ColorButton*>(w);
            // A camera view tells whether it shows an alarm, so that what lies over it can be judged.
            const QVariant alarmed = w->property("alarmed");
            if (!control && !caption && !part && !alarmed.isValid() && !w->property("paintedTexts").isValid()) continue;
            QJsonObject item = describe(w, window, control || part);
            if (part) item.insert(QStringLiteral("part"), true);
            if (alarmed.isValid()) item.insert(QStringLiteral("alarmed"), alarmed.toBool());
            // A camera view's zoom (1 unzoomed), as its picture is drawn.
            if (w->property("zoom").isValid()) item.insert(QStringLiteral("zoom"), w->property("zoom").toDouble());
            items.append(item);
            // Painted texts count where the widget is in sight: behind a whole screen opened over
            // it (settings, help) they are not meant to be read.
            if (inSight(w, window)) {
                for (const QVariant& t : w->property("paintedTexts").toList()) items.append(describePainted(w, window, t.toMap()));
                // The ROI outlines a camera view drew, and their pens: the tour looks on the
                // screen whether one runs through a text.
                for (const QVariant& v : w->property("paintedOutlines").toList()) {
                    const QVariantMap t = v.toMap();
                    const QPoint at = w->mapTo(window, QPoint(t.value(QStringLiteral("x")).toInt(), t.value(QStringLiteral("y")).toInt()));
                    items.append(QJsonObject{{QStringLiteral("class"), QStringLiteral("Outline")},
                                             {QStringLiteral("outline"), true},
                                             {QStringLiteral("control"), false},
                                             {QStringLiteral("fits"), true},
                                             {QStringLiteral("path"), pathOf(w, window)},
                                             {QStringLiteral("x"), at.x()},
                                             {QStringLiteral("y"), at.y()},
                                             {QStringLiteral("w"), t.value(QStringLiteral("w")).toInt()},
                                             {QStringLiteral("h"), t.value(QStringLiteral("h")).toInt()},
                                             {QStringLiteral("pen"), t.value(QStringLiteral("pen")).toString()}});
                }
            }
        }
        for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>())
            if (view->isVisible() && view->window() == window) describeRows(view, window, items);
        wo.insert(QStringLiteral("items"), items);
        windows.append(wo);
    }
    QJsonObject root;
    root.insert(QStringLiteral("windows"), windows);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void installScreenProbe()
{
    const QString dir = overrides::value("MOLDEYE_SCREEN_PROBE", QString());
    if (dir.isEmpty() || !qApp) return;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [dir] {
        QFile request(QDir(dir).filePath(QStringLiteral("request")));
        if (!request.open(QIODevice::ReadOnly)) return;
        const QString tag = QString::fromUtf8(request.readAll()).trimmed();
        request.close();
        // Taken away before the answer exists: the asker sends its next request as soon as it
        // sees the answer, and a removal after that would throw the new request away unanswered.
        request.remove();
        QSaveFile out(QDir(dir).filePath(QStringLiteral("screen-%1.json").arg(tag)));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(screenProbeDump());
            out.commit();
        }
    });
    timer->start(100);
}
