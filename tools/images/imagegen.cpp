// Draws the station's 22 interface pictures into the folder given as the only argument.
// Plain shapes and gradients in the station's dark-grey look, at the sizes the screens draw them.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {
const QColor kSteel(46, 104, 160);
const QColor kSteelDark(24, 60, 98);
const QColor kLight(235, 238, 242);

QImage canvas(int w, int h, const QColor& fill = Qt::transparent)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// The station draws its texts straight onto these pictures in fixed colours: red messages, yellow
// captions and white labels on the background, white on the buttons, green on the slider's value
// box. Each picture is kept dark enough that every one of them reaches a contrast of at least
// 4.5:1 everywhere (pure red is the hardest: it needs a background of luminance 0.008 or less),
// so that a message stays readable on a bright factory floor.
QImage background()
{
    QImage img = canvas(750, 370);
    QPainter p(&img);
    p.fillRect(img.rect(), vertical(img.rect(), QColor(20, 21, 24), QColor(8, 9, 10)));
    p.end();
    return img;
}

QImage title()
{
    QImage img = canvas(1920, 60);
    QPainter p(&img);
    p.fillRect(img.rect(), vertical(img.rect(), kSteel, kSteelDark));
    p.fillRect(QRect(0, 58, 1920, 2), QColor(120, 170, 220));
    p.end();
    return img;
}

QImage line()
{
    QImage img = canvas(400, 10);
    QPainter p(&img);
    QLinearGradient g(0, 0, 400, 0);
    g.setColorAt(0, QColor(180, 190, 200, 0));
    g.setColorAt(0.5, QColor(200, 210, 220));
    g.setColorAt(1, QColor(180, 190, 200, 0));
    p.fillRect(QRect(0, 3, 400, 4), g);
    p.end();
    return img;
}

QImage editBox()
{
    QImage img = canvas(80, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 96, 104), 2));
    p.setBrush(vertical(img.rect(), QColor(44, 48, 54), QColor(24, 26, 30)));
    p.drawRoundedRect(QRectF(1, 1, 78, 38), 5, 5);
    p.end();
    return img;
}

QImage sliderBar(const QColor& top, const QColor& bottom)
{
    QImage img = canvas(300, 30);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(img.rect(), top, bottom));
    p.drawRoundedRect(QRectF(0, 6, 300, 18), 9, 9);
    p.end();
    return img;
}

QImage sliderThumb()
{
    QImage img = canvas(10, 30);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(80, 84, 90), 1));
    p.setBrush(vertical(img.rect(), kLight, QColor(170, 176, 184)));
    p.drawRoundedRect(QRectF(0.5, 0.5, 9, 29), 3, 3);
    p.end();
    return img;
}

QImage button(bool pressed)
{
    QImage img = canvas(220, 100);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(3, 3, 214, 94);
    p.setPen(QPen(pressed ? QColor(20, 40, 60) : QColor(140, 185, 230), 3));
    p.setBrush(pressed ? vertical(r, kSteelDark, QColor(36, 84, 130)) : vertical(r, kSteel, kSteelDark));
    p.drawRoundedRect(r, 14, 14);
    if (!pressed) {  // a soft highlight on the upper half, faint enough for the white label
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 20));
        p.drawRoundedRect(QRectF(10, 8, 200, 40), 10, 10);
    }
    p.end();
    return img;
}

QImage lamp(bool on)
{
    QImage img = canvas(80, 80);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(32, 30), 40);
    g.setColorAt(0, on ? QColor(190, 255, 190) : QColor(120, 124, 128));
    g.setColorAt(0.6, on ? QColor(40, 200, 60) : QColor(70, 72, 76));
    g.setColorAt(1, on ? QColor(10, 110, 30) : QColor(40, 42, 44));
    p.setPen(QPen(QColor(25, 25, 25), 3));
    p.setBrush(g);
    p.drawEllipse(QRectF(6, 6, 68, 68));
    p.end();
    return img;
}

// Tool icons: 64 x 64, a light symbol on a steel-blue rounded square.
template <typename Symbol>
QImage toolIcon(Symbol drawSymbol)
{
    QImage img = canvas(64, 64);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(img.rect(), QColor(70, 130, 190), kSteelDark));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.setPen(QPen(kLight, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kLight);
    drawSymbol(&p);
    p.end();
    return img;
}

QImage arrow(int degrees)
{
    return toolIcon([&](QPainter* p) {
        p->translate(32, 32);
        p->rotate(degrees);  // drawn pointing up
        p->drawLine(QPointF(0, 16), QPointF(0, -6));
        QPainterPath head;
        head.moveTo(0, -20);
        head.lineTo(-13, -4);
        head.lineTo(13, -4);
        head.closeSubpath();
        p->setPen(Qt::NoPen);
        p->drawPath(head);
    });
}

QImage origin()
{
    return toolIcon([&](QPainter* p) {
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(kLight, 4));
        p->drawEllipse(QPointF(32, 32), 15, 15);
        p->drawLine(QPointF(32, 10), QPointF(32, 54));
        p->drawLine(QPointF(10, 32), QPointF(54, 32));
        p->setPen(Qt::NoPen);
        p->setBrush(kLight);
        p->drawEllipse(QPointF(32, 32), 4, 4);
    });
}

QImage magnifier(bool enlarge)
{
    return toolIcon([&](QPainter* p) {
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(kLight, 4));
        p->drawEllipse(QPointF(27, 27), 14, 14);
        p->setPen(QPen(kLight, 7, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(38, 38), QPointF(52, 52));
        p->setPen(QPen(kLight, 4, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(20, 27), QPointF(34, 27));
        if (enlarge) p->drawLine(QPointF(27, 20), QPointF(27, 34));
    });
}

QImage logo()
{
    QImage img = canvas(200, 80, QColor(38, 40, 44));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // An eye over a mould: the outline of the eye and its iris.
    QPainterPath eye;
    eye.moveTo(30, 40);
    eye.quadTo(100, -5, 170, 40);
    eye.quadTo(100, 85, 30, 40);
    p.setPen(QPen(kLight, 4));
    p.setBrush(kSteelDark);
    p.drawPath(eye);
    QRadialGradient iris(QPointF(96, 36), 22);
    iris.setColorAt(0, QColor(120, 200, 255));
    iris.setColorAt(1, kSteel);
    p.setPen(Qt::NoPen);
    p.setBrush(iris);
    p.drawEllipse(QPointF(100, 40), 20, 20);
    p.setBrush(QColor(15, 15, 20));
    p.drawEllipse(QPointF(100, 40), 8, 8);
    p.end();
    return img.convertToFormat(QImage::Format_RGB888);
}

// The network dialog's pictures: a Wi-Fi fan, a pencil on the card rows, the apply arrows.
QImage wifi()
{
    QImage img = canvas(40, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLight, 4, Qt::SolidLine, Qt::RoundCap));
    for (int r : {10, 19, 28}) p.drawArc(QRectF(20 - r, 34 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kLight);
    p.drawEllipse(QPointF(20, 33), 3.5, 3.5);
    p.end();
    return img;
}

QImage pencil()
{
    QImage img = canvas(40, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(20, 20);
    p.rotate(45);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(241, 194, 50));
    p.drawRect(QRectF(-5, -16, 10, 24));
    p.setBrush(kLight);
    QPainterPath tip;
    tip.moveTo(-5, 8);
    tip.lineTo(5, 8);
    tip.lineTo(0, 17);
    tip.closeSubpath();
    p.drawPath(tip);
    p.setBrush(QColor(233, 30, 99));
    p.drawRect(QRectF(-5, -19, 10, 4));
    p.end();
    return img;
}

QImage rotate()
{
    QImage img = canvas(60, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLight, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(16, 6, 28, 28), 30 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kLight);
    QPainterPath head;
    head.moveTo(44, 4);
    head.lineTo(46, 17);
    head.lineTo(34, 13);
    head.closeSubpath();
    p.drawPath(head);
    p.end();
    return img;
}
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) return 1;
    const struct {
        const char* name;
        QImage image;
    } pictures[] = {
        {"logo.bmp", logo()},
        {"background.png", background()},
        {"title.png", title()},
        {"line.png", line()},
        {"edit.png", editBox()},
        {"slideru.png", sliderBar(QColor(120, 220, 120), QColor(30, 140, 50))},
        {"sliderd.png", sliderBar(QColor(30, 32, 36), QColor(80, 84, 90))},
        {"slidert.png", sliderThumb()},
        {"buttonu.png", button(false)},
        {"buttond.png", button(true)},
        {"OUT1.png", lamp(true)},
        {"OUT0.png", lamp(false)},
        {"Origin.png", origin()},
        {"MoveUp.png", arrow(0)},
        {"MoveDown.png", arrow(180)},
        {"MoveLeft.png", arrow(270)},
        {"MoveRight.png", arrow(90)},
        {"EnlargeScale.png", magnifier(true)},
        {"ReductionScale.png", magnifier(false)},
        {"wifi.png", wifi()},
        {"modify.png", pencil()},
        {"Rotate.png", rotate()},
    };
    for (const auto& pic : pictures) {
        if (!pic.image.save(out.filePath(QString::fromLatin1(pic.name)))) {
            std::fprintf(stderr, "cannot write %s\n", pic.name);
            return 1;
        }
    }
    return 0;
}
