#include "tests/station/screentour.h"

#include "app/languagetable.h"
#include "tests/support/eventwait.h"
#include "tests/support/processrun.h"
#include "tests/support/stationprocess.h"
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPair>
#include <QRegion>
#include <QRegularExpression>
#include <QSet>

namespace {

QString run(const QString& program, const QStringList& args)
{
    return QString::fromUtf8(runProcess(program, args, QProcessEnvironment(), 20000).out);
}

const char* const kLanguageNames[4] = {"zh", "en", "zh_TW", "ja"};

// A caption further than this from what it names reads as the caption of something else.
constexpr int kCaptionReach = 30;
// A painted text whose ink is lower than this is not read from a step away.
constexpr int kLeastTextPixels = 7;
// A label further than this from its ROI is not read as its label.
constexpr int kLabelReach = 120;

QString placeText(const QRect& r) { return QStringLiteral(" (%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

// The gap between two rectangles: 0 when they touch or overlap on both axes.
int gapBetween(const QRect& a, const QRect& b)
{
    const int dx = std::max({0, a.left() - b.right() - 1, b.left() - a.right() - 1});
    const int dy = std::max({0, a.top() - b.bottom() - 1, b.top() - a.bottom() - 1});
    return std::max(dx, dy);
}

}  // namespace

QSize tourScreenSize()
{
    const QStringList wh = qEnvironmentVariable("XVFB_SIZE", QStringLiteral("1920x1080x24")).split(QLatin1Char('x'));
    return QSize(wh.value(0).toInt(), wh.value(1).toInt());
}

QRect itemRect(const QJsonObject& it, const QRect& window)
{
    return QRect(window.topLeft() + QPoint(it.value(QStringLiteral("x")).toInt(), it.value(QStringLiteral("y")).toInt()),
                 QSize(it.value(QStringLiteral("w")).toInt(), it.value(QStringLiteral("h")).toInt()));
}

bool onScreen(const QJsonObject& it, const QString& cls)
{
    return it.value(QStringLiteral("path")).toString().split(QLatin1Char('/')).contains(cls);
}

Tour::Tour(const TempWorkDir& wd, int language, QSize screen, const QString& phase)
    : wd_(wd), language_(language), screen_(screen), board_(wd.file(QStringLiteral("ttyS0")))
{
    out_ = QDir(qEnvironmentVariable("ME_BINARY_DIR"))
               .filePath(QStringLiteral("tour/%1x%2-%3").arg(screen.width()).arg(screen.height()).arg(QLatin1String(kLanguageNames[language])) +
                         (phase.isEmpty() ? QString() : QLatin1Char('-') + phase));
    QDir(out_).removeRecursively();
    QDir().mkpath(out_);
    probeDir_ = stationprocess::probeDir(wd);
    // The Simplified forms: characters of the Simplified texts that neither the Traditional nor
    // the Japanese texts of the table ever use (优, 启, 设 ...).
    QSet<QChar> simplified, others;
    for (int row = 0; row < kLanguageTableRows; ++row) {
        for (const QChar c : LanguageTable[row * kLanguageCount + 0]) simplified.insert(c);
        for (int l : {2, 3})
            for (const QChar c : LanguageTable[row * kLanguageCount + l]) others.insert(c);
    }
    for (const QChar c : simplified)
        if (c.script() == QChar::Script_Han && !others.contains(c)) simplifiedOnly_ += c;
}

Tour::~Tour()
{
    if (station_.state() != QProcess::NotRunning) {
        station_.kill();
        station_.waitForFinished(10000);
    }
}

QString Tour::text(int row) const { return LanguageTable[row * kLanguageCount + language_].trimmed(); }

bool Tour::start()
{
    if (!board_.plug()) return false;
    QProcessEnvironment env = stationprocess::environment(wd_);
    env.insert(QStringLiteral("MOLDEYE_SIM_CAMERA_FRAMES"), wd_.file(QStringLiteral("frames")));
    env.insert(QStringLiteral("MOLDEYE_NETPLAN_DIR"), wd_.file(QStringLiteral("netplan")));
    env.insert(QStringLiteral("MOLDEYE_NETCARD_REPORT"), wd_.file(QStringLiteral("pyreport.txt")));
    env.insert(QStringLiteral("MOLDEYE_PROC_CPUINFO"), wd_.file(QStringLiteral("cpuinfo")));
    env.insert(QStringLiteral("MOLDEYE_PROC_NET_DEV"), wd_.file(QStringLiteral("net_dev")));
    env.insert(QStringLiteral("MOLDEYE_UPDATE_ROOT"), QStringLiteral("http://127.0.0.1:9/monitor/"));
    env.insert(QStringLiteral("MOLDEYE_INSTALL_DIR"), wd_.file(QStringLiteral("install/bin-AOI")));
    return stationprocess::start(station_, QStringLiteral(MOLDEYE_BIN), wd_, env);
}

void Tour::stop()
{
    if (station_.state() == QProcess::NotRunning) return;
    station_.kill();
    station_.waitForFinished(loadScaledMs(10000));
}

QList<XWindow> Tour::xWindows() const
{
    QList<XWindow> out;
    static const QRegularExpression line(QStringLiteral("^\\s+0x([0-9a-f]+) .*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$"));
    // xwininfo lists the root's children top first.
    for (const QString& l : run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch()) continue;
        XWindow w;
        w.id = m.captured(1).toULongLong(nullptr, 16);
        w.rect = QRect(m.captured(6).toInt(), m.captured(7).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // Qt's helper windows are 1 x 1 or unmapped; the map state is asked only of the others.
        if (w.rect.width() < 2 || w.rect.height() < 2) continue;
        if (!run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QStringLiteral("0x") + m.captured(1)}).contains(QLatin1String("IsViewable")))
            continue;
        out.prepend(w);
    }
    return out;
}

QJsonObject Tour::probe()
{
    const QString tag = QString::number(++probes_);
    const QString answer = QDir(probeDir_).filePath(QStringLiteral("screen-%1.json").arg(tag));
    QFile request(QDir(probeDir_).filePath(QStringLiteral("request.part")));
    if (!request.open(QIODevice::WriteOnly)) return {};
    request.write(tag.toUtf8());
    request.close();
    QFile::rename(request.fileName(), QDir(probeDir_).filePath(QStringLiteral("request")));
    if (!processEventsUntil([&] { return QFile::exists(answer); }, 20000)) return {};
    QFile f(answer);
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

QJsonObject Tour::windowOf(const QJsonObject& dump, quint64 id)
{
    for (const QJsonValue& w : dump.value(QStringLiteral("windows")).toArray())
        if (w.toObject().value(QStringLiteral("id")).toString().toULongLong() == id) return w.toObject();
    return {};
}

QList<QJsonObject> Tour::topItems(XWindow* top)
{
    const QJsonObject dump = probe();
    const QList<XWindow> xs = xWindows();
    QList<QJsonObject> items;
    if (xs.isEmpty()) return items;
    if (top) *top = xs.last();
    for (const QJsonValue& v : windowOf(dump, xs.last().id).value(QStringLiteral("items")).toArray()) items << v.toObject();
    return items;
}

void Tour::tap(const QPoint& p)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
}

// One xdotool for the whole stroke: started once per step, on a busy machine the finger stayed
// down for seconds, and the station took the stroke for the long press of touch calibration.
void Tour::drag(const QPoint& from, const QPoint& to)
{
    QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int i = 1; i <= 8; ++i) {
        const QPoint p = from + (to - from) * i / 8;
        args << QStringLiteral("mousemove") << QString::number(p.x()) << QString::number(p.y());
    }
    args << QStringLiteral("mouseup") << QStringLiteral("1");
    run(QStringLiteral("xdotool"), args);
}

void Tour::key(const QString& name) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), name}); }

void Tour::press(const QPoint& p)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                    QStringLiteral("mousedown"), QStringLiteral("1")});
}

void Tour::release() { run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}); }

QRect Tour::findRect(const std::function<bool(const QJsonObject&)>& match)
{
    const QJsonObject dump = probe();
    const QList<XWindow> xs = xWindows();
    for (int i = xs.size() - 1; i >= 0; --i) {
        const QJsonObject w = windowOf(dump, xs[i].id);
        for (const QJsonValue& v : w.value(QStringLiteral("items")).toArray()) {
            const QJsonObject it = v.toObject();
            if (it.value(QStringLiteral("control")).toBool() && match(it)) return itemRect(it, xs[i].rect);
        }
    }
    return {};
}

QPoint Tour::findText(const QString& text)
{
    const QRect r = findRect([&](const QJsonObject& it) { return it.value(QStringLiteral("text")).toString().trimmed() == text; });
    return r.isNull() ? QPoint() : r.center();
}

QPoint Tour::findClass(const QString& cls, const QString& path)
{
    const QRect r = findRect([&](const QJsonObject& it) {
        return it.value(QStringLiteral("class")).toString() == cls &&
               (path.isEmpty() || it.value(QStringLiteral("path")).toString().contains(path));
    });
    return r.isNull() ? QPoint() : r.center();
}

bool Tour::tapText(const QString& t, const QString& step)
{
    // A busy station may answer a look late, or be between two windows: the control is looked for
    // again for a while before it counts as missing.
    QPoint p;
    processEventsUntil([&] { return !(p = findText(t)).isNull(); }, loadScaledMs(10000));
    if (p.isNull()) {
        findings_ << step + QStringLiteral(": no control reads \"%1\"").arg(t);
        return false;
    }
    tap(p);
    return true;
}

void Tour::grab(const QString& step)
{
    lastShot_ = QDir(out_).filePath(QStringLiteral("%1-%2.png").arg(++shots_, 2, 10, QLatin1Char('0')).arg(step));
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), lastShot_});
}

QString Tour::topMessage()
{
    const QList<XWindow> xs = xWindows();
    return xs.isEmpty() ? QString() : windowOf(probe(), xs.last().id).value(QStringLiteral("message")).toString();
}

void Tour::expectMessage(const QString& step, const QString& expected)
{
    const QString said = topMessage();
    if (said.trimmed() != expected.trimmed())
        findings_ << step + QStringLiteral(": the notice reads \"%1\", not \"%2\"").arg(said.simplified(), expected.simplified());
}

void Tour::expectAlarmedViewsInSight(const QString& step, const QString& cls, bool everyView)
{
    const QJsonObject dump = probe();
    QList<QRect> over;
    QList<QRect> alarmed;
    for (const XWindow& x : xWindows()) {
        const QJsonObject w = windowOf(dump, x.id);
        for (const QJsonValue& v : w.value(QStringLiteral("items")).toArray()) {
            const QJsonObject it = v.toObject();
            const QRect r = itemRect(it, x.rect);
            if (it.value(QStringLiteral("alarmed")).toBool() || (everyView && it.contains(QStringLiteral("alarmed")))) alarmed << r;
            else if (it.value(QStringLiteral("control")).toBool() && onScreen(it, cls)) over << r;
        }
    }
    if (alarmed.isEmpty()) findings_ << step + (everyView ? QStringLiteral(": no camera view shown") : QStringLiteral(": no camera view shows the alarm"));
    for (const QRect& a : alarmed) {
        QRegion hidden;
        for (const QRect& o : over) hidden += o & a;
        int area = 0;
        for (const QRect& h : hidden) area += h.width() * h.height();
        if (area > 0)
            findings_ << step + QStringLiteral(": the %1 hides %2 % of the %7 view (%3,%4 %5x%6)")
                                    .arg(cls).arg(100 * area / qMax(1, a.width() * a.height()))
                                    .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
                                    .arg(everyView ? QStringLiteral("camera") : QStringLiteral("alarmed"));
    }
}

bool Tour::topmostIs(const QString& cls, int ms)
{
    // A loaded machine draws late: the bound grows with the load (a window opened on time on a
    // quiet machine took longer than the bound at load 90 and was reported as not there).
    ms = loadScaledMs(ms);
    return processEventsUntil(
        [&] {
            const QList<XWindow> xs = xWindows();
            return !xs.isEmpty() && windowOf(probe(), xs.last().id).value(QStringLiteral("class")).toString() == cls;
        },
        ms);
}

bool Tour::look(const QString& step, const QString& cls, int ms)
{
    QString scope;
    QJsonObject top;
    XWindow topX;
    QString seen;
    ms = loadScaledMs(ms);
    const bool found = processEventsUntil(
        [&] {
            const QList<XWindow> xs = xWindows();
            if (xs.isEmpty()) return false;
            topX = xs.last();
            top = windowOf(probe(), topX.id);
            seen = top.value(QStringLiteral("class")).toString();
            scope.clear();
            if (seen == cls) return true;
            // The station is still starting: its "initializing" notice stands until it is up.
            if (seen == QStringLiteral("WarnBox") && top.value(QStringLiteral("message")).toString().trimmed() == text(133))
                return false;
            // A notice that came up meanwhile (the touch calibration hint, a lost camera) is
            // judged and confirmed as the operator would, then the screen is looked for again.
            if (seen == QStringLiteral("WarnBox") && cls != seen) {
                grab(step + QStringLiteral("-notice"));
                judgeWords(step + QStringLiteral("-notice"), top.value(QStringLiteral("message")).toString(), QString());
                // Its own Confirm only: one searched through every window once confirmed the
                // dialog under the notice.
                for (const QJsonValue& v : top.value(QStringLiteral("items")).toArray()) {
                    const QJsonObject it = v.toObject();
                    if (it.value(QStringLiteral("control")).toBool() &&
                        it.value(QStringLiteral("text")).toString().trimmed() == text(121)) {
                        tap(itemRect(it, topX.rect).center());
                        break;
                    }
                }
                return false;
            }
            for (const QJsonValue& v : top.value(QStringLiteral("items")).toArray())
                if (onScreen(v.toObject(), cls)) {
                    scope = cls;
                    return true;
                }
            return false;
        },
        ms);
    probe();  // one more turn of the station's event loop: what was just opened is painted
    grab(step);
    if (!found) {
        const QString says = top.value(QStringLiteral("message")).toString().simplified();
        findings_ << step + QStringLiteral(": the topmost window is \"%1\"%3, which does not show the %2 just opened")
                                .arg(seen.isEmpty() ? QStringLiteral("(not the station's)") : seen, cls,
                                     says.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(says));
        return false;
    }
    top = windowOf(probe(), topX.id);
    const QRect screen(QPoint(0, 0), screen_);
    if (!screen.contains(topX.rect))
        findings_ << step + QStringLiteral(": window %1 at %2,%3 %4x%5 runs past the screen")
                                .arg(cls).arg(topX.rect.x()).arg(topX.rect.y()).arg(topX.rect.width()).arg(topX.rect.height());
    QList<QJsonObject> items;
    for (const QJsonValue& v : top.value(QStringLiteral("items")).toArray()) items << v.toObject();
    judgeWords(step, top.value(QStringLiteral("message")).toString(), QString());
    // Chinese and Japanese have no blanks: a line the box breaks by itself may break inside a
    // word ("ありま" / "せん").
    if (language_ != 1 && top.value(QStringLiteral("message_broken")).toBool())
        findings_ << step + QStringLiteral(": the notice breaks a line of its text by itself: \"%1\"")
                                .arg(top.value(QStringLiteral("message")).toString().simplified());
    judgeTexts(step, items, topX, scope);
    QList<QPair<QString, QRect>> controls;  // judged so far, for the seams between them
    for (const QJsonObject& it : items) {
        if (it.value(QStringLiteral("painted")).toBool()) continue;
        if (!scope.isEmpty() && !onScreen(it, scope)) continue;
        const QString what = QStringLiteral("%1 \"%2\"").arg(it.value(QStringLiteral("class")).toString(),
                                                           it.value(QStringLiteral("text")).toString().replace(QLatin1Char('\n'), QLatin1Char(' ')));
        const QRect r = itemRect(it, topX.rect);
        const QString at = placeText(r);
        judgeWords(step, it.value(QStringLiteral("text")).toString(), at);
        if (!it.value(QStringLiteral("fits")).toBool()) findings_ << step + QStringLiteral(": text cut: ") + what + at;
        else if (it.value(QStringLiteral("text_cut")).toBool()) findings_ << step + QStringLiteral(": text cut by its panel: ") + what + at;
        // A caption reads as the caption of what stands nearest: it stands by the widget it names.
        if (it.contains(QStringLiteral("names"))) {
            const QRect named = itemRect(it.value(QStringLiteral("names")).toObject(), topX.rect);
            if (gapBetween(r, named) > kCaptionReach)
                findings_ << step + QStringLiteral(": caption stands %1 px from what it names%2: ").arg(gapBetween(r, named)).arg(placeText(named)) + what + at;
        }
        // A control the operator scrolls to is judged once in view, by its scroll bar meanwhile.
        if (!it.value(QStringLiteral("control")).toBool() || it.value(QStringLiteral("scrolled")).toBool()) continue;
        if (!it.value(QStringLiteral("part")).toBool()) {
            // Two controls without a pixel between them take each other's taps at the seam.
            for (const auto& other : controls)
                if (other.second.adjusted(-1, -1, 1, 1).intersects(r))
                    findings_ << step + QStringLiteral(": touches or overlaps %1: ").arg(other.first) + what + at;
            controls.append({what + at, r});
        }
        if (!screen.contains(r) || it.value(QStringLiteral("clipped")).toBool())
            findings_ << step + QStringLiteral(": off the screen or cut by its panel: ") + what + at;
        else if (qMin(r.width(), r.height()) < 40)
            findings_ << step + QStringLiteral(": smaller than 40 px: ") + what + at;
        if (it.contains(QStringLiteral("covered_by")))
            findings_ << step + QStringLiteral(": covered by %1: ").arg(it.value(QStringLiteral("covered_by")).toString()) + what + at;
    }
    return true;
}

void Tour::judgeWords(const QString& step, const QString& text, const QString& where)
{
    // The language box names each language in its own script.
    static const QStringList languageNames{QStringLiteral("简体中文"), QStringLiteral("English"), QStringLiteral("繁體中文"),
                                           QStringLiteral("日文")};
    if (text.trimmed().isEmpty() || languageNames.contains(text.trimmed())) return;
    bool cjk = false, kana = false;
    for (const QChar c : text) {
        kana = kana || c.script() == QChar::Script_Hiragana || c.script() == QChar::Script_Katakana;
        cjk = cjk || kana || c.script() == QChar::Script_Han;
    }
    auto finding = [&](const QString& why) {
        findings_ << step + QStringLiteral(": %1: \"%2\"").arg(why, text.simplified()) + where;
    };
    // Two words of three letters or more: "Net_Card Setting", not a card's "LAN1(eth0)".
    static const QRegularExpression englishPhrase(QStringLiteral("[A-Za-z]{3,}\\s+[A-Za-z]{3,}"));
    // A name out of the program ("Net_Card") is no word of an operator's.
    static const QRegularExpression identifier(QStringLiteral("[A-Za-z]_[A-Za-z]"));
    if (language_ == 1 && cjk) finding(QStringLiteral("text of another language"));
    if (language_ == 1 && identifier.match(text).hasMatch()) finding(QStringLiteral("a program's name, not a word"));
    else if (language_ != 1 && !cjk && englishPhrase.match(text).hasMatch()) finding(QStringLiteral("English text"));
    if (language_ == 2 || language_ == 3)
        for (const QChar c : text)
            if (simplifiedOnly_.contains(c)) {
                finding(QStringLiteral("Simplified Chinese text"));
                break;
            }
    // A particle or a word written twice over.
    static const QRegularExpression doubled(QStringLiteral("(にに|をを|がが|でで|へへ|\\b([A-Za-z]{2,})\\s+\\2\\b)"));
    const QRegularExpressionMatch twice = doubled.match(text);
    if (twice.hasMatch()) finding(QStringLiteral("\"%1\" written twice").arg(twice.captured(0)));
}

void Tour::judgeTexts(const QString& step, const QList<QJsonObject>& items, const XWindow& top, const QString& scope)
{
    // A text a screen paints itself (a camera view's status line, an ROI's label) is read wherever
    // the screen just opened stands over it: neither cut nor covered by another control, nor
    // written over another such text, nor too small to read, and a label by what it names.
    QList<QPair<QString, QRect>> painted;
    QList<QPair<QRect, QColor>> outlines;
    for (const QJsonObject& it : items)
        if (it.value(QStringLiteral("outline")).toBool())
            outlines.append({itemRect(it, top.rect), QColor(it.value(QStringLiteral("pen")).toString())});
    for (const QJsonObject& it : items) {
        if (!it.value(QStringLiteral("painted")).toBool()) continue;
        const QRect r = itemRect(it, top.rect);
        const QString what = QStringLiteral("\"%1\"").arg(it.value(QStringLiteral("text")).toString().simplified()) + placeText(r);
        judgeWords(step, it.value(QStringLiteral("text")).toString(), placeText(r));
        if (!it.value(QStringLiteral("fits")).toBool()) findings_ << step + QStringLiteral(": painted text cut: ") + what;
        // Shrunk to a few pixels a caption is there and still not read (the fourth column of
        // eight views kept 6 pixels for its texts).
        if (!it.value(QStringLiteral("text")).toString().trimmed().isEmpty() && r.height() < kLeastTextPixels)
            findings_ << step + QStringLiteral(": painted text too small to read (%1 px high): ").arg(r.height()) + what;
        // The screen just opened over a view (a keypad) may hide what the view paints; nothing
        // else may, the view's own controls (its ROI panel) neither.
        const bool ownScreen = !scope.isEmpty() && onScreen(it, scope);
        const bool underScreen = !scope.isEmpty() && !ownScreen &&
                                 it.value(QStringLiteral("cover_path")).toString().split(QLatin1Char('/')).contains(scope);
        // The status strip lies under every screen opened over the main window (the logo menu):
        // what it paints counts for what the views paint over it, not as a text covered.
        const bool overlay = it.value(QStringLiteral("overlay")).toBool();
        if (it.contains(QStringLiteral("covered_by")) && !underScreen && !overlay)
            findings_ << step + QStringLiteral(": painted text covered by %1: ").arg(it.value(QStringLiteral("covered_by")).toString()) + what;
        for (const auto& before : painted)
            if (before.second.intersects(r)) findings_ << step + QStringLiteral(": painted texts over each other: %1 and ").arg(before.first) + what;
        painted.append({what, r});
        // A label reads as the label of the ROI nearest to it: it stands by its own, nearer to it
        // than to any other.
        if (it.contains(QStringLiteral("names"))) {
            const QRect named = itemRect(it.value(QStringLiteral("names")).toObject(), top.rect);
            const int own = gapBetween(r, named);
            if (own > kLabelReach)
                findings_ << step + QStringLiteral(": label stands %1 px from the ROI it names%2: ").arg(own).arg(placeText(named)) + what;
            // On or right by another ROI, and away from its own, it reads as that one's.
            for (const auto& o : outlines) {
                const bool same = std::abs(o.first.left() - named.left()) <= 2 && std::abs(o.first.top() - named.top()) <= 2 &&
                                  std::abs(o.first.right() - named.right()) <= 2 && std::abs(o.first.bottom() - named.bottom()) <= 2;
                const int other = gapBetween(r, o.first);
                if (!same && other <= 10 && other < own && own > kCaptionReach)
                    findings_ << step + QStringLiteral(": label stands by another ROI%1 (%2 px) rather than its own%3 (%4 px): ")
                                            .arg(placeText(o.first)).arg(other).arg(placeText(named)).arg(own) + what;
            }
        }
        if (!overlay)
            for (const auto& o : outlines)
                if (lineThrough(o.first, o.second, r))
                    findings_ << step + QStringLiteral(": an ROI outline%1 runs through the painted text ").arg(placeText(o.first)) + what;
    }
}

bool Tour::lineThrough(const QRect& box, const QColor& pen, const QRect& text)
{
    // Looked for on the screenshot just taken, where an edge of the outline crosses the rim just
    // outside the text's ink: a line that runs on through the text shows the pen's colour there
    // on both sides; one stopped short of the text shows the picture. (Inside the ink the text's
    // own strokes may have the pen's colour.)
    if (lastShot_.isEmpty() || !text.intersects(box.adjusted(-2, -2, 2, 2))) return false;
    if (shotPath_ != lastShot_) {
        shot_ = QImage(lastShot_);
        shotPath_ = lastShot_;
    }
    if (shot_.isNull()) return false;
    auto like = [&](int x, int y) {
        if (!shot_.rect().contains(x, y)) return false;
        const QColor c = shot_.pixelColor(x, y);
        return std::abs(c.red() - pen.red()) <= 60 && std::abs(c.green() - pen.green()) <= 60 && std::abs(c.blue() - pen.blue()) <= 60;
    };
    // Whether the line shows at the rim 2 and 3 pixels outside the ink, at `along` across it.
    auto atRim = [&](bool upright, int along, int rim) {
        for (int d = -1; d <= 1; ++d)
            if (upright ? like(along + d, rim) : like(rim, along + d)) return true;
        return false;
    };
    for (int x : {box.left(), box.right()}) {
        if (x <= text.left() + 1 || x >= text.right() - 1 || box.top() > text.top() - 3 || box.bottom() < text.bottom() + 3) continue;
        if ((atRim(true, x, text.top() - 2) || atRim(true, x, text.top() - 3)) &&
            (atRim(true, x, text.bottom() + 2) || atRim(true, x, text.bottom() + 3)))
            return true;
    }
    for (int y : {box.top(), box.bottom()}) {
        if (y <= text.top() + 1 || y >= text.bottom() - 1 || box.left() > text.left() - 3 || box.right() < text.right() + 3) continue;
        if ((atRim(false, y, text.left() - 2) || atRim(false, y, text.left() - 3)) &&
            (atRim(false, y, text.right() + 2) || atRim(false, y, text.right() + 3)))
            return true;
    }
    return false;
}

void Tour::openLists(const QString& step, const QString& cls)
{
    const QJsonObject dump = probe();
    const QList<XWindow> xs = xWindows();
    if (xs.isEmpty()) return;
    const QJsonObject top = windowOf(dump, xs.last().id);
    // The screen is the window itself (a dialog of its own) or a part of it.
    const bool whole = top.value(QStringLiteral("class")).toString() == cls;
    QList<QPair<QRect, int>> boxes;  // each box and the size of its text
    for (const QJsonValue& v : top.value(QStringLiteral("items")).toArray()) {
        const QJsonObject it = v.toObject();
        if (!it.value(QStringLiteral("control")).toBool() || it.value(QStringLiteral("scrolled")).toBool()) continue;
        if (!it.value(QStringLiteral("class")).toString().endsWith(QLatin1String("ComboBox"))) continue;
        if (!whole && !onScreen(it, cls)) continue;
        boxes.append({itemRect(it, xs.last().rect), it.value(QStringLiteral("pixels")).toInt()});
    }
    int n = 0;
    for (const auto& box : boxes) {
        const QString at = QStringLiteral("%1-list%2").arg(step).arg(++n);
        tap(box.first.center());
        if (!look(at, QStringLiteral("QComboBoxPrivateContainer"), 8000)) continue;
        // The list reads as large as its box: items in a far smaller type are hard to tell apart.
        for (const QJsonObject& it : topItems())
            if (it.value(QStringLiteral("class")).toString() == QStringLiteral("ListItem") &&
                it.value(QStringLiteral("pixels")).toInt() * 4 < box.second * 3) {
                findings_ << at + QStringLiteral(": list written at %1 px under a box of %2 px: \"%3\"")
                                      .arg(it.value(QStringLiteral("pixels")).toInt())
                                      .arg(box.second)
                                      .arg(it.value(QStringLiteral("text")).toString());
                break;
            }
        // Closed as a finger closes it: the item already chosen, which changes nothing.
        const QRect chosen = findRect([](const QJsonObject& it) {
            return it.value(QStringLiteral("current")).toBool() && !it.value(QStringLiteral("scrolled")).toBool();
        });
        if (chosen.isNull()) key(QStringLiteral("Escape"));
        else tap(chosen.center());
        if (!processEventsUntil([&] { return !topmostIs(QStringLiteral("QComboBoxPrivateContainer"), 200); }, 5000))
            findings_ << at + QStringLiteral(": the list stays open after its chosen item was tapped");
    }
}

QRect Tour::keypadRect()
{
    // The keypad is a window of its own over a dialog, or a part of the window it opened in:
    // where its keys are.
    const QJsonObject dump = probe();
    QRect keys;
    for (const XWindow& x : xWindows()) {
        const QJsonObject w = windowOf(dump, x.id);
        const bool whole = w.value(QStringLiteral("class")).toString() == QStringLiteral("NumberInput");
        for (const QJsonValue& v : w.value(QStringLiteral("items")).toArray()) {
            const QJsonObject it = v.toObject();
            if (it.value(QStringLiteral("control")).toBool() && (whole || onScreen(it, QStringLiteral("NumberInput"))))
                keys |= itemRect(it, x.rect);
        }
    }
    return keys;
}

void Tour::expectKeypadBesides(const QString& step, const QRect& box)
{
    const QRect keys = keypadRect();
    if (keys.isNull()) findings_ << step + QStringLiteral(": no keypad shown for the box at") + placeText(box);
    else if (keys.intersects(box))
        findings_ << step + QStringLiteral(": the keypad%1 lies over the box it types into%2").arg(placeText(keys), placeText(box));
}
