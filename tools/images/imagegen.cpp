// Draws the station's 23 interface pictures into the folder given as the first argument and,
// given a second (the working directory), the operator's manual pages into its help folders.
// Plain shapes and gradients in the station's dark-grey look, at the sizes the screens draw them.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <iterator>

namespace {
const QColor kSteel(46, 104, 160);
const QColor kSteelDark(24, 60, 98);
const QColor kLight(235, 238, 242);

QImage canvas(int w, int h, const QColor& fill = Qt::transparent)
{
    // The memory of a new QImage is not initialised, so the fill is needed. The transparent
    // default keeps the area around rounded shapes see-through.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom)
{
    // The colours run over the height of r; beyond it the end colours continue.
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
    // The painter must let go of the image before it is returned; the other drawing functions keep
    // the same order.
    p.end();
    return img;
}

QImage title()
{
    QImage img = canvas(1920, 60);
    QPainter p(&img);
    p.fillRect(img.rect(), vertical(img.rect(), kSteel, kSteelDark));
    // The strip covers rows 58 and 59, the last two of the 60.
    p.fillRect(QRect(0, 58, 1920, 2), QColor(120, 170, 220));
    p.end();
    return img;
}

QImage line()
{
    QImage img = canvas(400, 10);
    QPainter p(&img);
    // The outer stops have alpha 0 and the middle one is opaque, so the line fades out to both
    // sides; at x = 100 it is about half transparent.
    QLinearGradient g(0, 0, 400, 0);
    g.setColorAt(0, QColor(180, 190, 200, 0));
    g.setColorAt(0.5, QColor(200, 210, 220));
    g.setColorAt(1, QColor(180, 190, 200, 0));
    // Rows 3 to 6 are painted, which leaves 3 clear rows above and below.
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
    // A pen is centred on the outline. Inset by 1, the 2 px border reaches from 0 to 80 and is not
    // cut off at the picture's edge.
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
    // The gradient spans all 30 rows but the bar only 6 to 24, so it shows the part from 20 % to
    // 80 % and neither end colour in full.
    p.setBrush(vertical(img.rect(), top, bottom));
    // A radius of 9 is half the height of 18, which makes the ends half circles.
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
    // The half pixel is half the pen's width and puts the 1 px border exactly on the outermost
    // pixels.
    p.drawRoundedRect(QRectF(0.5, 0.5, 9, 29), 3, 3);
    p.end();
    return img;
}

QImage button(bool pressed)
{
    QImage img = canvas(220, 100);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The 3 px pen reaches 1.5 px beyond this rectangle, so a clear margin of 1.5 px remains all
    // round.
    const QRectF r(3, 3, 214, 94);
    p.setPen(QPen(pressed ? QColor(20, 40, 60) : QColor(140, 185, 230), 3));
    // Released, the button is lighter at the top; pressed, it is lighter at the bottom, which
    // makes it look sunk in.
    p.setBrush(pressed ? vertical(r, kSteelDark, QColor(36, 84, 130)) : vertical(r, kSteel, kSteelDark));
    p.drawRoundedRect(r, 14, 14);
    if (!pressed) {  // a soft highlight on the upper half, faint enough for the white label
        p.setPen(Qt::NoPen);
        // An alpha of 20 out of 255 moves each colour only about 8 % towards white.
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
    // The bright spot lies up and left of the disc's centre at (40, 40), as if lit from there. The
    // far rim is about 47 px away from it, beyond the radius of 40, and takes the last colour.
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
    // Set as the default for symbols; one that needs an outline or another width sets its own pen
    // and brush.
    p.setPen(QPen(kLight, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kLight);
    // The symbol may leave the painter moved, rotated or with other pens, because nothing is drawn
    // after it.
    drawSymbol(&p);
    p.end();
    return img;
}

QImage arrow(int degrees)
{
    return toolIcon([&](QPainter* p) {
        // The origin goes to the centre before the rotation; the other way round the arrow would
        // swing out of the picture.
        p->translate(32, 32);
        // Positive angles turn clockwise. At 90 degrees the tip (0, -20) becomes (20, 0), which is
        // pixel (52, 32), so the arrow points right.
        p->rotate(degrees);  // drawn pointing up
        // The shaft ends at -6, inside the head whose base is at -4, so no gap shows between them.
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
        // The icon's default brush is light and would fill the ring; it is set again below for the
        // dot in the middle.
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
        // The lens edge lies at about 37 on the diagonal (27 + 14 x 0.707), so the handle starts
        // right at the rim.
        p->drawLine(QPointF(38, 38), QPointF(52, 52));
        p->setPen(QPen(kLight, 4, Qt::SolidLine, Qt::RoundCap));
        // Both icons get the level bar as a minus; the upright one turns it into a plus.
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
    // The control points lie outside the picture, but the curve goes only half the way to them:
    // its top is at 0.5 x 40 + 0.5 x (-5) = 17.5 and its bottom at 62.5.
    eye.quadTo(100, -5, 170, 40);
    eye.quadTo(100, 85, 30, 40);
    p.setPen(QPen(kLight, 4));
    p.setBrush(kSteelDark);
    p.drawPath(eye);
    // The centre is 4 px up and left of the iris's own, which gives it a light side.
    QRadialGradient iris(QPointF(96, 36), 22);
    iris.setColorAt(0, QColor(120, 200, 255));
    iris.setColorAt(1, kSteel);
    p.setPen(Qt::NoPen);
    p.setBrush(iris);
    p.drawEllipse(QPointF(100, 40), 20, 20);
    p.setBrush(QColor(15, 15, 20));
    p.drawEllipse(QPointF(100, 40), 8, 8);
    p.end();
    // The canvas was filled with an opaque colour, so dropping the alpha channel loses nothing.
    return img.convertToFormat(QImage::Format_RGB888);
}

// The logo menu's head: the logo on the menu's 240 x 110 field.
QImage menuLogo()
{
    // The fill must match the one in logo(), or the logo's rectangle would show on the field.
    QImage img = canvas(240, 110, QColor(38, 40, 44));
    QPainter p(&img);
    // Centred: (240 - 200) / 2 = 20 and (110 - 80) / 2 = 15.
    p.drawImage(QPoint(20, 15), logo());
    p.end();
    return img.convertToFormat(QImage::Format_RGB888);
}

// The operator's manual: full-screen pages, the seventh on handling an alarm. One set in Chinese
// (./help/), one in English for every other language (./help-en/).
struct HelpPage {
    const char* title;
    // Drawing stops at the first null pointer, so unused places belong at the end; a null in
    // between would hide the lines after it.
    const char* lines[5];
};
// The position in the table gives the page number and the file name: the seventh entry becomes
// page07.png.
const HelpPage kHelpZh[] = {
    {"模具监视器 使用说明", {"本机用相机监视注塑机的模具。", "每次开模后拍照并与模板比较，", "有残留或异物时报警并禁止合模。", "点击任意相机画面打开菜单。", nullptr}},
    {"主画面", {"上方为相机画面，下方为输入输出状态栏。", "状态栏显示参数组、登录状态、时间和周期。", "点击相机画面可放大单个相机。", nullptr, nullptr}},
    {"菜单", {"多画面：显示全部相机。", "停止检测 / 开始检测。", "系统参数、重新采样、区域设置、帮助。", nullptr, nullptr}},
    {"区域设置", {"在模板上画出检测区域：", "矩形、圆形、多边形或手势。", "选中区域后可调整参数、移动和删除。", "\"结束设置\"保存修改。", nullptr}},
    {"检测参数", {"灵敏度：越小越灵敏。", "面积：超过此面积的差异报警。", "过滤尺寸：滤除细小噪点。", nullptr, nullptr}},
    {"系统参数", {"延时、重检次数、功能开关。", "相机、输入输出和高级参数需要登录。", "\"确定\"保存并应用设置。", nullptr, nullptr}},
    {"报警处理", {"报警时机器停止合模，报警区域显示红色。", "取出残留物后关闭安全门即可继续。", "添加为模板：此画面是正常的。", "本模不检测 / 重新检测。", nullptr}},
    {"统计与网络", {"统计画面显示每班的良品与不良数。", "网络参数设置网卡和上传服务器。", nullptr, nullptr, nullptr}},
};
// Kept in the order of kHelpZh, so that a page number means the same topic in both sets.
const HelpPage kHelpEn[] = {
    {"Mould monitor - operator's manual", {"The station watches the mould of the moulding machine.", "After each opening it compares the picture with the template;", "a part left in the mould raises the alarm and blocks the clamp.", "Touch any camera picture to open the menu.", nullptr}},
    {"Main screen", {"Camera pictures above, the IO status strip below.", "The strip shows the parameter group, login, time and cycle.", "Touch a camera picture to enlarge that camera.", nullptr, nullptr}},
    {"Menu", {"Multi-screen: all cameras.", "Stop Detection / Start Detection.", "System Param, Resample, Area Settings, Help.", nullptr, nullptr}},
    {"Area settings", {"Draw the areas to check on the template:", "rectangle, circle, polygon or gesture.", "Select an area to set its parameters, move or delete it.", "\"End Set\" saves the changes.", nullptr}},
    {"Detection parameters", {"Sensitivity: smaller is more sensitive.", "Area: a difference larger than this raises the alarm.", "Filter size: removes small noise.", nullptr, nullptr}},
    {"System parameters", {"Delays, re-detection, functions.", "Camera, IO and advanced pages need a login.", "\"Confirm\" saves and applies the settings.", nullptr, nullptr}},
    {"Alarm handling", {"On an alarm the clamp is blocked and the area shows red.", "Take the part out and close the safety door to go on.", "Add As Temp: the picture is good.", "Don't Detect / Re-detected.", nullptr}},
    {"Statistics and network", {"The statistics screen counts good and NG parts per shift.", "Network Param sets the network cards and the upload server.", nullptr, nullptr, nullptr}},
};

QImage helpPage(const HelpPage& page, int number, int count)
{
    QImage img = canvas(1920, 1080, QColor(20, 22, 26));
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    // Sizes are given in pixels, so the layout does not change with the screen's resolution
    // setting.
    font.setPixelSize(64);
    p.setFont(font);
    p.setPen(QColor(255, 230, 120));
    // Below the band of the help buttons (70 px) and clear of the logo menu at the right.
    p.drawText(QRect(80, 140, 1500, 90), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(page.title));
    p.fillRect(QRect(80, 240, 1500, 4), kSteel);
    font.setPixelSize(44);
    // The painter holds its own copy of the font, so each change of size has to be set again.
    p.setFont(font);
    p.setPen(kLight);
    int y = 300;
    for (const char* line : page.lines) {
        if (!line) break;
        p.drawText(QRect(110, y, 1500, 70), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(line));
        // Five lines start at 300, 390, 480, 570 and 660; the last ends at 730, well above the
        // page count at 980.
        y += 90;
    }
    font.setPixelSize(32);
    p.setFont(font);
    p.drawText(QRect(80, 980, 1500, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1 / %2").arg(number).arg(count));
    p.end();
    return img.convertToFormat(QImage::Format_RGB888);
}

bool writeHelp(const QDir& root)
{
    const struct {
        const char* folder;
        const HelpPage* pages;
        // Taken from the table's size, so an added page is written and counted in "1 / 8" without
        // a change here.
        int count;
    } sets[] = {{"help", kHelpZh, int(std::size(kHelpZh))}, {"help-en", kHelpEn, int(std::size(kHelpEn))}};
    for (const auto& set : sets) {
        const QDir dir(root.filePath(QLatin1String(set.folder)));
        // mkpath() creates missing parent folders too and also succeeds when the folder is already
        // there.
        if (!QDir().mkpath(dir.path())) return false;
        // Numbers are padded to two digits, from page01.png on. The first failed save ends the
        // work; pages written before it stay.
        for (int i = 0; i < set.count; ++i)
            if (!helpPage(set.pages[i], i + 1, set.count).save(dir.filePath(QStringLiteral("page%1.png").arg(i + 1, 2, 10, QLatin1Char('0')))))
                return false;
    }
    return true;
}

// The network dialog's pictures: a Wi-Fi fan, a pencil on the card rows, the apply arrows.
QImage wifi()
{
    QImage img = canvas(40, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLight, 4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: 45 to 135
    // degrees is a fan opening upwards. All boxes are centred on (20, 34), so the largest arc tops
    // out at y = 6.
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
    // The pencil is drawn upright around the origin with its tip down at (0, 17); the turn of 45
    // degrees brings the tip to about (8, 32), the lower left.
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
    // Overlaps the top of the shaft by 1 px and is drawn after it, so no gap can show.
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
    // The arc runs anticlockwise from 30 to 300 degrees around (30, 20) and leaves a quarter open
    // at the lower right.
    p.drawArc(QRectF(16, 6, 28, 28), 30 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kLight);
    QPainterPath head;
    // The head sits around the arc's starting end, at about (42, 13); it has to move along if the
    // arc's angle or radius changes.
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
    // Drawing text needs the application object, so it must exist before the first help page.
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <images folder> [<working directory for the help pages>]\n", argv[0]);
        return 2;
    }
    // The help pages come first; if they fail, no interface picture is written.
    if (argc == 3 && !writeHelp(QDir(QString::fromLocal8Bit(argv[2])))) {
        std::fprintf(stderr, "cannot write the help pages\n");
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) return 1;
    // All pictures are drawn in memory before the first is saved.
    const struct {
        const char* name;
        QImage image;
    } pictures[] = {
        {"logo.bmp", logo()},
        {"logo2.png", menuLogo()},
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
        // The suffix of the name selects the format: BMP for logo.bmp, PNG for the others. A
        // failure ends the run and leaves the files saved so far.
        if (!pic.image.save(out.filePath(QString::fromLatin1(pic.name)))) {
            std::fprintf(stderr, "cannot write %s\n", pic.name);
            return 1;
        }
    }
    return 0;
}
