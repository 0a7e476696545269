// Draws the pictures of the kit's dialogs and components, in two sets:
//   --resources <dir>  the pictures compiled into the program (":/wait.gif", ":/right.png", ...,
//                      ":/img/Resources/RadioBox1.png", ...) and the resource list kitres.qrc
//                      naming them;
//   --images <dir>     the dialog pictures read from the working directory's images folder:
//                      wait.png, error.png, CheckBox1.png, CheckBox2.png.
// The wait animation is written as a GIF by our own small encoder (Qt reads GIF but cannot write
// it), so that the build needs no image tool.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVector>

#include <climits>
#include <cmath>
#include <cstdio>

namespace {
QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// Colour of a spinner dot by its age: 0 the lead dot, dark blue, 11 the oldest, nearly white.
QColor dotColour(int age)
{
    const double t = age / 11.0;
    return QColor(int(0x1f + t * (0xd6 - 0x1f)), int(0x6f + t * (0xea - 0x6f)), int(0xb2 + t * (0xf8 - 0xb2)));
}

// One frame of the spinner: twelve dots round a circle, the lead dot (at `lead`) dark blue, the
// ones behind it fading towards white.
QImage spinner(int side, int lead)
{
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double c = side / 2.0;
    const double radius = side * 0.36;
    const double dot = side * 0.075;
    for (int i = 0; i < 12; ++i) {
        const int age = (lead - i + 12) % 12;  // 0 = the lead dot
        const double t = age / 11.0;
        const QColor colour = dotColour(age);
        const double a = i * M_PI / 6.0 - M_PI / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(c + radius * std::cos(a), c + radius * std::sin(a)), dot * (1.3 - 0.5 * t),
                      dot * (1.3 - 0.5 * t));
    }
    return img;
}

// A filled round badge with a white mark: a tick (OK) or a cross (error).
QImage badge(int side, const QColor& fill, bool tick)
{
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, side / 18.0));
    p.setBrush(fill);
    const double m = side / 16.0;
    p.drawEllipse(QRectF(m, m, side - 2 * m, side - 2 * m));
    p.setPen(QPen(Qt::white, side / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double s = side;
    if (tick) {
        QPainterPath path;
        path.moveTo(0.27 * s, 0.52 * s);
        path.lineTo(0.44 * s, 0.68 * s);
        path.lineTo(0.74 * s, 0.34 * s);
        p.drawPath(path);
    } else {
        p.drawLine(QPointF(0.33 * s, 0.33 * s), QPointF(0.67 * s, 0.67 * s));
        p.drawLine(QPointF(0.67 * s, 0.33 * s), QPointF(0.33 * s, 0.67 * s));
    }
    return img;
}

// The message box's close icon: a plain dark cross on a light square.
QImage fork(int side)
{
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x42, 0x42, 0x42), side / 10.0, Qt::SolidLine, Qt::RoundCap));
    const double a = side * 0.28, b = side * 0.72;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
    return img;
}

// A chevron pointing down or up, for the editable combo box's drop-down button.
QImage chevron(int side, bool down)
{
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x34, 0x98, 0xDB), side / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double s = side;
    QPainterPath path;
    if (down) {
        path.moveTo(0.25 * s, 0.38 * s);
        path.lineTo(0.5 * s, 0.64 * s);
        path.lineTo(0.75 * s, 0.38 * s);
    } else {
        path.moveTo(0.25 * s, 0.62 * s);
        path.lineTo(0.5 * s, 0.36 * s);
        path.lineTo(0.75 * s, 0.62 * s);
    }
    p.drawPath(path);
    return img;
}

// A solid white triangle pointing right or down (the dialog combo box's arrow, closed and open).
QImage triangle(int side, bool down)
{
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const double s = side;
    QPolygonF tri;
    if (down) tri << QPointF(0.2 * s, 0.3 * s) << QPointF(0.8 * s, 0.3 * s) << QPointF(0.5 * s, 0.75 * s);
    else tri << QPointF(0.3 * s, 0.2 * s) << QPointF(0.75 * s, 0.5 * s) << QPointF(0.3 * s, 0.8 * s);
    p.drawPolygon(tri);
    return img;
}

// Radio indicator: a white ring, with a filled centre when checked.
QImage radio(int side, bool checked)
{
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, side / 12.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(side * 0.1, side * 0.1, side * 0.8, side * 0.8));
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x8B, 0xC3, 0x4A));
        p.drawEllipse(QRectF(side * 0.28, side * 0.28, side * 0.44, side * 0.44));
    }
    return img;
}

// Check indicator: a white-framed square, ticked in green when checked.
QImage checkBox(int side, bool checked)
{
    QImage img = canvas(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, side / 14.0));
    p.setBrush(checked ? QColor(0x8B, 0xC3, 0x4A) : QColor(0, 0, 0, 0));
    p.drawRoundedRect(QRectF(side * 0.08, side * 0.08, side * 0.84, side * 0.84), side * 0.12, side * 0.12);
    if (checked) {
        QPainterPath path;
        path.moveTo(0.24 * side, 0.52 * side);
        path.lineTo(0.43 * side, 0.7 * side);
        path.lineTo(0.76 * side, 0.3 * side);
        p.setPen(QPen(Qt::white, side / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    return img;
}

// ---- GIF writing ------------------------------------------------------------------------------
// Palette: index 0 transparent, then the twelve dot colours. Codes are written without
// compression (a clear code before the table could grow to 10-bit codes), which every GIF reader
// decodes and which keeps the encoder short; the pictures are small.

quint8 paletteIndex(QRgb px)
{
    if (qAlpha(px) < 128) return 0;
    int best = 0, bestDistance = INT_MAX;
    for (int age = 0; age < 12; ++age) {
        const QColor c = dotColour(age);
        const int dr = qRed(px) - c.red(), dg = qGreen(px) - c.green(), db = qBlue(px) - c.blue();
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) best = age, bestDistance = d;
    }
    return quint8(1 + best);
}

class BitWriter {
public:
    void put(int code, int width)
    {
        acc_ |= quint32(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_.append(char(acc_ & 0xff));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    QByteArray finish()
    {
        if (bits_ > 0) bytes_.append(char(acc_ & 0xff));
        return bytes_;
    }

private:
    QByteArray bytes_;
    quint32 acc_ = 0;
    int bits_ = 0;
};

void put16(QByteArray& out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

QByteArray gifAnimation(const QVector<QImage>& frames, int delayCs)
{
    const int w = frames.first().width(), h = frames.first().height();
    QByteArray out("GIF89a");
    put16(out, w);
    put16(out, h);
    out.append(char(0xF7));  // global table of 256 colours
    out.append(char(0));     // background index
    out.append(char(0));
    for (int i = 0; i < 256; ++i) {
        const QColor c = (i >= 1 && i <= 12) ? dotColour(i - 1) : QColor(Qt::black);
        out.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
    }
    // Loop for ever.
    out.append("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01", 16);
    put16(out, 0);
    out.append(char(0));
    for (const QImage& frame : frames) {
        out.append("\x21\xF9\x04", 3);
        out.append(char(0x09));  // restore to background, index 0 transparent
        put16(out, delayCs);
        out.append(char(0)).append(char(0));
        out.append(char(0x2C));
        put16(out, 0);
        put16(out, 0);
        put16(out, w);
        put16(out, h);
        out.append(char(0));
        out.append(char(8));  // minimum code size
        BitWriter bw;
        int sinceClear = 0;
        bw.put(256, 9);
        for (int y = 0; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                if (sinceClear == 250) {
                    bw.put(256, 9);
                    sinceClear = 0;
                }
                bw.put(paletteIndex(line[x]), 9);
                ++sinceClear;
            }
        }
        bw.put(257, 9);
        const QByteArray data = bw.finish();
        for (int i = 0; i < data.size(); i += 255) {
            const QByteArray chunk = data.mid(i, 255);
            out.append(char(chunk.size()));
            out.append(chunk);
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

bool writeFile(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    if (!QDir().mkpath(QFileInfo(f.fileName()).path()) || !f.open(QIODevice::WriteOnly)) return false;
    return f.write(bytes) == bytes.size() && f.flush();
}

bool writeImage(const QDir& dir, const QString& name, const QImage& img)
{
    if (!QDir().mkpath(QFileInfo(dir.filePath(name)).path())) return false;
    return img.save(dir.filePath(name), "PNG");
}

int writeResources(const QDir& dir)
{
    QVector<QImage> frames;
    for (int i = 0; i < 12; ++i) frames << spinner(35, i).convertToFormat(QImage::Format_ARGB32);
    if (!writeFile(dir, QStringLiteral("wait.gif"), gifAnimation(frames, 8))) return 1;
    const struct {
        const char* name;
        QImage image;
    } files[] = {{"right.png", badge(35, QColor(0x2e, 0x9e, 0x4f), true)},
                 {"error.png", badge(35, QColor(0xd3, 0x2f, 0x2f), false)},
                 {"fork.png", fork(40)},
                 {"go-down.png", chevron(32, true)},
                 {"go-up.png", chevron(32, false)},
                 {"img/Resources/RadioBox1.png", radio(32, false)},
                 {"img/Resources/RadioBox2.png", radio(32, true)},
                 {"img/Resources/RightTriangle.png", triangle(30, false)},
                 {"img/Resources/DownTriangle.png", triangle(30, true)}};
    QByteArray qrc("<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n<file>wait.gif</file>\n");
    for (const auto& f : files) {
        if (!writeImage(dir, QLatin1String(f.name), f.image)) return 1;
        qrc += QByteArray("<file>") + f.name + "</file>\n";
    }
    qrc += "</qresource>\n</RCC>\n";
    return writeFile(dir, QStringLiteral("kitres.qrc"), qrc) ? 0 : 1;
}

int writeImages(const QDir& dir)
{
    const struct {
        const char* name;
        QImage image;
    } files[] = {{"wait.png", spinner(64, 0)},
                 {"error.png", badge(60, QColor(0xd3, 0x2f, 0x2f), false)},
                 {"CheckBox1.png", checkBox(32, false)},
                 {"CheckBox2.png", checkBox(32, true)}};
    for (const auto& f : files)
        if (!writeImage(dir, QLatin1String(f.name), f.image)) return 1;
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString mode = argc == 3 ? QString::fromLatin1(argv[1]) : QString();
    if (mode != QLatin1String("--resources") && mode != QLatin1String("--images")) {
        std::fprintf(stderr, "usage: %s --resources|--images <directory>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    const int rc = mode == QLatin1String("--resources") ? writeResources(dir) : writeImages(dir);
    if (rc) std::fprintf(stderr, "cannot write into %s\n", argv[2]);
    return rc;
}
