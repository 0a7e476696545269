// Draws the touch kit's own pictures into a working directory's images folder (the push-button
// pair is one of the interface pictures drawn with the others):
//   check.png                 check-box indicator when checked (32 x 32)
//   left.png, right.png       step arrows of the date and time editors (60 x 60)
// Usage: me_kitimages <images directory>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {
QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage check()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2e, 0x9e, 0x4f));
    p.setPen(QPen(Qt::white, 2));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    QPainterPath tick;
    tick.moveTo(7, 16.5);
    tick.lineTo(13.5, 23);
    tick.lineTo(25, 9);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    return img;
}

QImage arrow(bool right)
{
    QImage img = canvas(60, 60);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x4e, 0x9c));
    p.setPen(QPen(QColor(0xd6, 0xe6, 0xfa), 2));
    p.drawEllipse(QRectF(2, 2, 56, 56));
    QPolygonF tri;
    if (right) tri << QPointF(23, 15) << QPointF(43, 30) << QPointF(23, 45);
    else tri << QPointF(37, 15) << QPointF(17, 30) << QPointF(37, 45);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawPolygon(tri);
    return img;
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images directory>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const struct {
        const char* name;
        QImage image;
    } files[] = {{"check.png", check()}, {"left.png", arrow(false)}, {"right.png", arrow(true)}};
    for (const auto& f : files) {
        if (!f.image.save(dir.filePath(QLatin1String(f.name)), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", f.name);
            return 1;
        }
    }
    return 0;
}
