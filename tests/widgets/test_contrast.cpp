// Every text colour the station draws straight onto one of its pictures reaches a contrast of at
// least 4.5:1 against every pixel of the picture where the text can stand (relative luminance as
// in WCAG 2), so messages stay readable on a bright factory floor. Reads the pictures the build
// drew into the working-directory template.
#include <QColor>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace {
double channel(int v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c)
{
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

QString picture(const char* name)
{
    return qEnvironmentVariable("ME_WORKDIR_TEMPLATE") + QStringLiteral("/images/") + QLatin1String(name);
}
}  // namespace

TEST(PictureContrast, EveryTextColourOnEveryPictureItIsDrawnOn)
{
    struct Case {
        const char* picture;
        QRect textArea;  // where text can stand (empty: the whole picture)
        const char* colourName;
        QColor colour;
    } cases[] = {
        // Messages, questions and the select box in red; login and page captions in yellow;
        // labels in white: on the background picture, scaled to the whole dialog.
        {"background.png", QRect(), "red", Qt::red},
        {"background.png", QRect(), "yellow", Qt::yellow},
        {"background.png", QRect(), "white", Qt::white},
        // Button labels in white, inside the rounded border.
        {"buttonu.png", QRect(10, 10, 200, 80), "white", Qt::white},
        {"buttond.png", QRect(10, 10, 200, 80), "white", Qt::white},
        // The slider's value in green on its value box.
        {"edit.png", QRect(4, 4, 72, 32), "green", Qt::green},
    };
    for (const Case& c : cases) {
        QImage img(picture(c.picture));
        ASSERT_FALSE(img.isNull()) << c.picture;
        img = img.convertToFormat(QImage::Format_ARGB32);
        const QRect area = c.textArea.isNull() ? img.rect() : c.textArea;
        const double text = luminance(c.colour.rgb());
        double worst = 100;
        QPoint at;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb px = img.pixel(x, y);
                ASSERT_EQ(qAlpha(px), 255) << c.picture << " is see-through at " << x << "," << y;
                const double k = contrast(text, luminance(px));
                if (k < worst) {
                    worst = k;
                    at = QPoint(x, y);
                }
            }
        }
        std::cout << c.colourName << " on " << c.picture << ": worst " << worst << ":1\n";
        EXPECT_GE(worst, 4.5) << c.colourName << " on " << c.picture << ": " << worst << ":1 at " << at.x() << ","
                              << at.y();
    }
}
