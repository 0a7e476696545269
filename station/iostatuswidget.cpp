// The status strip: IO lamps and names, parameter group, login state, date, time and cycle time.
#include "station/iostatuswidget.h"

#include "app/languagetable.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "platform/tavv.h"
#include "station/controlport.h"
#include "station/mojuwizard.h"
#include "station/runcycle.h"
#include "view/fittedtext.h"
#include "widgets/kithost.h"

#include <QPainter>

namespace {

StripSource defaults()
{
    StripSource s;
    s.readBit = [](bool output, int bit) { return controlPort ? controlPort->readBit(output, bit) : 0; };
    s.loginLevel = [] { return kitHost().loginLevel; };
    s.cycleTenths = [] { return mainWindow ? mainWindow->runCycle().cycleTime() : qint64(0); };
    s.parameterGroups = [] { return QStringList(); };
    s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}

QString text(int row) { return LanguageTable[row * 4 + languageIndex]; }

void setFontPixels(QPainter& painter, int pixels) { setStationFont(painter, pixels); }

constexpr int kBaseline = 155;
constexpr int kMargin = 5;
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

IOStatusWidget::IOStatusWidget(QWidget* parent) : QWidget(parent) { setGeometry(0, gShowH - 180, gShowW, 180); }

void IOStatusWidget::mousePressEvent(QMouseEvent*)
{
    kitHost().loginLevel = 0;
    update();
}

void IOStatusWidget::paintEvent(QPaintEvent*)
{
    const StripSource& src = stripSource();
    const SystemParams* p = systemParams;
    const bool ngOutputs = p && p->ejectorPulseOnNg != 0;
    const int h = height();
    QPainter painter(this);
    setFontPixels(painter, 16);

    struct Lamp {
        int x;
        bool output;
        int bit;
    };
    QVector<Lamp> lamps;
    for (int i = 0; i < 4; ++i) lamps.push_back({7 + 85 * i, false, i});
    for (int i = 0; i < 4; ++i) lamps.push_back({362 + 85 * i, true, i});
    if (ngOutputs)
        for (int i = 4; i < 8; ++i) lamps.push_back({702 + 85 * (i - 4), true, i});
    // Twelve lamps need 1037 pixels: on a narrower screen the row shrinks about its bottom left.
    const int lampsRight = lamps.back().x + 80;
    painter.save();
    if (lampsRight > width()) {
        const double f = double(width()) / lampsRight;
        painter.translate(0, h);
        painter.scale(f, f);
        painter.translate(0, -h);
    }
    for (int k = 0; k < lamps.size(); ++k) {
        const Lamp& l = lamps[k];
        // Level 0 shows "OUT1.png" (lamp[0]), level 1 "OUT0.png" (lamp[1]).
        const QPixmap* lamp = uiPixmaps.lamp[src.readBit(l.output, l.bit) ? 1 : 0];
        if (lamp && !lamp->isNull()) painter.drawPixmap(QRect(l.x, h - 85, 80, 80), *lamp);
        const QString name = k < 8 ? ioSignalCaptions[k] : QStringLiteral(" N %1 ").arg(k - 7);
        // The caption stands on the lamp's lower edge; a dark band under it keeps the cyan
        // readable on the lit (green) lamp as on the dark one.
        const QRect caption(QPoint(l.x, h - 23), QPoint(l.x + 79, h - 6));
        painter.fillRect(caption, QColor(0, 0, 0, 210));
        painter.setPen(QColor(0, 255, 255));
        painter.drawText(caption, Qt::AlignCenter, name);
    }
    painter.restore();

    const int start = textColumnStart(ngOutputs);
    int x = start;
    QVector<PlacedText> texts;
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
    const int room = width() - kMargin;
    if (right <= room || double(room - start) / (right - start) >= kLeastColumnFactor) {
        drawFittedTexts(painter, texts, room, QPointF(start, kBaseline));
        return;
    }
    const QPoint shift(7 - start, h - 95 - kBaseline);
    for (PlacedText& t : texts) t.at += shift;
    drawFittedTexts(painter, texts, room, QPointF(7, h - 95));
}
