// The status strip: IO lamps and names, parameter group, login state, date, time and cycle time.
#include "station/iostatuswidget.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "platform/tavv.h"
#include "view/fittedtext.h"
#include "widgets/kithost.h"

#include <QPainter>
#include <QTransform>
#include <QVariant>

namespace {

StripSource defaults()
{
    StripSource s;
    s.readBit = [](bool, int) { return 0; };  // the main window puts its IO link's in
    s.loginLevel = [] { return kitHost().loginLevel; };
    s.cycleTenths = [] { return qint64(0); };  // the main window puts its run cycle's in
    s.parameterGroups = [] { return QStringList(); };
    s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}

QString text(int row) { return LanguageTable[row * 4 + languageIndex]; }

void setFontPixels(QPainter& painter, int pixels) { setStationFont(painter, pixels); }

constexpr int kBaseline = 155;
constexpr int kMargin = 5;
// Smoothed glyph edges reach a little beyond a text's measured ink.
constexpr int kInkRim = 3;
// Shrinking the texts in their column below this leaves them too small to read from the machine:
// they go above the lamps instead.
constexpr double kLeastColumnFactor = 0.6;

} // namespace

StripSource& stripSource()
{
    static StripSource source = defaults();
    return source;
}

void resetStripSource() { stripSource() = defaults(); }

IOStatusWidget::IOStatusWidget(QWidget* parent) : QWidget(parent)
{
    setGeometry(0, gShowH - 180, gShowW, 180);
    // Seen through where it paints nothing: the screen probe counts only its lamps and texts as
    // lying over what the views paint.
    setProperty("seeThrough", true);
}

void IOStatusWidget::mousePressEvent(QMouseEvent*)
{
    kitHost().loginLevel = 0;
    update();
}

namespace {
// Where the strip's lamps and texts go for the size of the strip and the settings in force.
struct StripLayout {
    struct Lamp {
        QRect place;  // the lamp; its name on its lower edge
        bool output;
        int bit;
        QString name;
    };
    QVector<Lamp> lamps;
    QTransform lampTransform;  // the lamp row shrunk into a narrow strip
    QVector<PlacedText> texts;
    QPointF origin;            // the texts shrink about this point
};

StripLayout stripLayout(const QWidget& strip)
{
    const StripSource& src = stripSource();
    const SystemParams* p = systemParams;
    const bool ngOutputs = p && p->ejectorPulseOnNg != 0;
    const int h = strip.height();
    StripLayout out;
    auto lamp = [&](int x, bool output, int bit, const QString& name) {
        out.lamps.push_back({QRect(x, h - 85, 80, 80), output, bit, name});
    };
    for (int i = 0; i < 4; ++i) lamp(7 + 85 * i, false, i, ioSignalCaptions[i]);
    for (int i = 0; i < 4; ++i) lamp(362 + 85 * i, true, i, ioSignalCaptions[4 + i]);
    if (ngOutputs)
        for (int i = 4; i < 8; ++i) lamp(702 + 85 * (i - 4), true, i, QStringLiteral(" N %1 ").arg(i - 3));
    // Twelve lamps need 1037 pixels: on a narrower screen the row shrinks about its bottom left.
    const int lampsRight = out.lamps.back().place.right() + 1;
    if (lampsRight > strip.width()) {
        const double f = double(strip.width()) / lampsRight;
        out.lampTransform.translate(0, h);
        out.lampTransform.scale(f, f);
        out.lampTransform.translate(0, -h);
    }

    const int start = IOStatusWidget::textColumnStart(ngOutputs);
    int x = start;
    QVector<PlacedText>& texts = out.texts;
    const QStringList groups = src.parameterGroups();
    const int group = p ? p->parameterGroup : -1;
    if (group >= 0 && group < groups.size() && groups[group] != QLatin1String("default")) {
        const QString t = text(557) + groups[group];
        texts.push_back({QPoint(x, kBaseline), 45, Qt::red, t});
        x = int((t.size() + 1) * 45 * 0.55 + 45 + x);
    }
    if (p && p->isPswUsed) {
        const bool logged = src.loginLevel() != 0;
        texts.push_back({QPoint(x, kBaseline), 35, logged ? Qt::green : Qt::red, logged ? text(308) : text(156)});
        x = x + 20 * languageIndex + 150;
    }
    const QString when = src.now().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    texts.push_back({QPoint(x, kBaseline), 35, Qt::green, text(110).arg(when).arg(src.cycleTenths() / 10.0, 4, 'f', 1)});

    // Texts that would run off the right edge (a 1024-pixel screen, long texts of a language)
    // shrink in their column; when that leaves them too small they stand above the lamps.
    QVector<PlacedText> flowed = texts;
    const int right = flowTexts(flowed);
    const int room = strip.width() - kMargin;
    out.origin = QPointF(start, kBaseline);
    if (right > room && double(room - start) / (right - start) < kLeastColumnFactor) {
        const QPoint shift(7 - start, h - 95 - kBaseline);
        for (PlacedText& t : texts) t.at += shift;
        out.origin = QPointF(7, h - 95);
    }
    return out;
}
} // namespace

QVector<QRect> IOStatusWidget::paintedParts() const
{
    const StripLayout layout = stripLayout(*this);
    QVector<QRect> parts;
    for (const StripLayout::Lamp& l : layout.lamps) parts << layout.lampTransform.mapRect(l.place);
    for (const DrawnText& t : fittedTextPlaces(QTransform(), layout.texts, width() - kMargin, layout.origin)) parts << t.rect.adjusted(-kInkRim, -kInkRim, kInkRim, kInkRim);
    return parts;
}

void IOStatusWidget::paintEvent(QPaintEvent*)
{
    const StripSource& src = stripSource();
    const StripLayout layout = stripLayout(*this);
    const int h = height();
    QPainter painter(this);
    setFontPixels(painter, 16);
    // Each part drawn and where, for the screen probe: the strip lets the views show through
    // everywhere else, and what a view paints must keep clear of these.
    QVariantList drawn;
    auto publish = [&drawn](const QString& text, const QRect& r) {
        drawn << QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()},
                             {QStringLiteral("w"), r.width()}, {QStringLiteral("h"), r.height()}};
    };
    painter.save();
    painter.setTransform(layout.lampTransform);
    for (const StripLayout::Lamp& l : layout.lamps) {
        // Level 0 shows "OUT1.png" (lamp[0]), level 1 "OUT0.png" (lamp[1]).
        const QPixmap* lamp = uiPixmaps.lamp[src.readBit(l.output, l.bit) ? 1 : 0];
        if (lamp && !lamp->isNull()) painter.drawPixmap(l.place, *lamp);
        // The caption stands on the lamp's lower edge; a dark band under it keeps the cyan
        // readable on the lit (green) lamp as on the dark one.
        const QRect caption(QPoint(l.place.left(), h - 23), QPoint(l.place.left() + 79, h - 6));
        painter.fillRect(caption, QColor(0, 0, 0, 210));
        painter.setPen(QColor(0, 255, 255));
        painter.drawText(caption, Qt::AlignCenter, l.name);
        publish(l.name, layout.lampTransform.mapRect(l.place));
    }
    painter.restore();
    QVector<DrawnText> texts;
    drawFittedTexts(painter, layout.texts, width() - kMargin, layout.origin, &texts);
    for (const DrawnText& t : texts) publish(t.text, t.rect.adjusted(-kInkRim, -kInkRim, kInkRim, kInkRim));
    setProperty("paintedTexts", drawn);
}
