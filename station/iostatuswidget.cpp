// The status strip: IO lamps and names, parameter group, login state, date, time and cycle time.
#include "station/iostatuswidget.h"

#include "app/languagetable.h"
#include "app/stationfont.h"
#include "app/systemparams.h"
#include "app/uipixmaps.h"
#include "platform/tavv.h"
#include "station/controlport.h"
#include "station/mojuwizard.h"
#include "widgets/kithost.h"

#include <QPainter>

namespace {

StripSource defaults()
{
    StripSource s;
    s.readBit = [](bool output, int bit) { return controlPort ? controlPort->readBit(output, bit) : 0; };
    s.loginLevel = [] { return kitHost().loginLevel; };
    s.cycleTenths = [] { return mainWindow ? mainWindow->cycleTime : qint64(0); };
    s.parameterGroups = [] { return QStringList(); };
    s.now = [] { return QDateTime::currentDateTime(); };
    return s;
}

QString text(int row) { return LanguageTable[row * 4 + languageIndex]; }

void setFontPixels(QPainter& painter, int pixels)
{
    QFont f(QString::fromLatin1(kStationFontFamily));
    f.setPixelSize(pixels);
    painter.setFont(f);
}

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
    for (int k = 0; k < lamps.size(); ++k) {
        const Lamp& l = lamps[k];
        // Level 0 shows "OUT1.png" (lamp[0]), level 1 "OUT0.png" (lamp[1]).
        const QPixmap* lamp = uiPixmaps.lamp[src.readBit(l.output, l.bit) ? 1 : 0];
        if (lamp && !lamp->isNull()) painter.drawPixmap(QRect(l.x, h - 85, 80, 80), *lamp);
        const QString name = k < 8 ? ioSignalCaptions[k] : QStringLiteral(" N %1 ").arg(k - 7);
        painter.setPen(QColor(0, 255, 255));
        painter.drawText(QRect(QPoint(l.x, h - 23), QPoint(l.x + 79, h - 6)), Qt::AlignCenter, name);
    }

    int x = textColumnStart(ngOutputs);
    const int baseline = 155;
    const QStringList groups = src.parameterGroups();
    const int group = p ? p->parameterGroup : -1;
    if (group >= 0 && group < groups.size() && groups[group] != QLatin1String("default")) {
        setFontPixels(painter, 45);
        painter.setPen(Qt::red);
        const QString t = text(557) + groups[group];
        painter.drawText(QPoint(x, baseline), t);
        x = int((t.size() + 1) * 45 * 0.55 + 45 + x);
    }
    if (p && p->isPswUsed) {
        setFontPixels(painter, 35);
        const bool logged = src.loginLevel() != 0;
        painter.setPen(logged ? Qt::green : Qt::red);
        painter.drawText(QPoint(x, baseline), logged ? text(308) : text(156));
        x = x + 20 * languageIndex + 150;
    }
    setFontPixels(painter, 35);
    painter.setPen(Qt::green);
    const QString when = src.now().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    painter.drawText(QPoint(x, baseline), text(110).arg(when).arg(src.cycleTenths() / 10.0, 4, 'f', 1));
}
