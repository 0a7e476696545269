/*
 * Shrinks a widget tree laid out for a larger screen. screenFitFactor derives one factor from the
 * design and screen sizes, and scaleWidgetTree applies it to fonts, style sheets, layouts and
 * geometry below a root. Sizes are read from the widgets as they stand, so a second call on the
 * same tree shrinks it again.
 */
#include "settings/screenfit.h"

#include "platform/tavv.h"

#include <QLayout>
#include <QRegularExpression>
#include <QWidget>
#include <QtMath>

namespace {

int scaled(int v, double f) { return qRound(v * f); }

QRect scaled(const QRect& r, double f)
{
    return QRect(QPoint(scaled(r.left(), f), scaled(r.top(), f)), QSize(scaled(r.width(), f), scaled(r.height(), f)));
}

QString scaledStyle(const QString& style, double f)
{
    if (style.isEmpty()) return style;
    static const QRegularExpression px(QStringLiteral("(\\d+)px"));
    QString out;
    int from = 0;
    auto it = px.globalMatch(style);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += style.mid(from, m.capturedStart() - from);
        // Thin borders survive: 1px at a factor of 0.4 would round to 0, so it is held at 1px.
        out += QStringLiteral("%1px").arg(qMax(1, scaled(m.captured(1).toInt(), f)));
        from = m.capturedEnd();
    }
    return out + style.mid(from);
}

}  // namespace

double screenFitFactor(int designW, int designH)
{
    if (gShowW <= 0 || gShowH <= 0) return 1.0;
    // The tighter side decides: 1800 x 950 on 1024 x 768 gives min(0.569, 0.808) = 0.569. The
    // bound of 1 keeps a larger screen from enlarging the design.
    return qMin(1.0, qMin(double(gShowW) / designW, double(gShowH) / designH));
}

void scaleWidgetTree(QWidget* root, double factor)
{
    if (!root || factor >= 1.0) return;
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Only a font set on the widget itself is scaled; an inherited one already follows its
        // scaled parent and would shrink twice.
        if (w->testAttribute(Qt::WA_SetFont)) {
            QFont font = w->font();
            // pixelSize() is -1 for a font given in points, which takes the second branch.
            if (font.pixelSize() > 0) font.setPixelSize(qMax(8, scaled(font.pixelSize(), factor)));
            else if (font.pointSizeF() > 0) font.setPointSizeF(qMax(6.0, font.pointSizeF() * factor));
            w->setFont(font);
        }
        if (!w->styleSheet().isEmpty()) w->setStyleSheet(scaledStyle(w->styleSheet(), factor));
        if (QLayout* layout = w->layout()) {
            layout->setSpacing(scaled(layout->spacing(), factor));
            const QMargins m = layout->contentsMargins();
            layout->setContentsMargins(scaled(m.left(), factor), scaled(m.top(), factor), scaled(m.right(), factor),
                                       scaled(m.bottom(), factor));
        }
        if (w->minimumSize() == w->maximumSize()) {
            // A fixed size (a kit control inside its row layout) keeps being fixed, only smaller.
            const QPoint at = w->pos();
            w->setFixedSize(scaled(w->minimumWidth(), factor), scaled(w->minimumHeight(), factor));
            w->move(scaled(at.x(), factor), scaled(at.y(), factor));
        } else {
            w->setGeometry(scaled(w->geometry(), factor));
        }
    }
}
