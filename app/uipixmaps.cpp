/*
 * Fills the shared uiPixmaps by pairing a list of file names with a table of pointer slots, index
 * by index. Its pointers stay null until loadUiPixmaps runs, which needs the Qt GUI application to
 * exist first, as QPixmap does.
 */
#include "app/uipixmaps.h"

UiPixmaps uiPixmaps;

QStringList uiPixmapFiles()
{
    return {QStringLiteral("logo.bmp"),      QStringLiteral("background.png"), QStringLiteral("title.png"),
            QStringLiteral("line.png"),      QStringLiteral("edit.png"),       QStringLiteral("slideru.png"),
            QStringLiteral("sliderd.png"),   QStringLiteral("slidert.png"),    QStringLiteral("buttonu.png"),
            QStringLiteral("buttond.png"),   QStringLiteral("OUT1.png"),       QStringLiteral("OUT0.png"),
            QStringLiteral("Origin.png"),    QStringLiteral("MoveUp.png"),     QStringLiteral("MoveDown.png"),
            QStringLiteral("MoveLeft.png"),  QStringLiteral("MoveRight.png"),  QStringLiteral("EnlargeScale.png"),
            QStringLiteral("ReductionScale.png")};
}

void loadUiPixmaps(const QString& dir)
{
    // Slot i receives file i, so a picture added or moved here must change in uiPixmapFiles() too,
    // along with the 19 of the loop. Index 10, for example, puts OUT1.png into lamp[0], the lit
    // lamp.
    QPixmap** targets[19] = {&uiPixmaps.logo,          &uiPixmaps.background,    &uiPixmaps.title,
                           &uiPixmaps.line,          &uiPixmaps.edit,          &uiPixmaps.sliderFill,
                           &uiPixmaps.sliderGroove,  &uiPixmaps.sliderThumb,   &uiPixmaps.button[0],
                           &uiPixmaps.button[1],     &uiPixmaps.lamp[0],       &uiPixmaps.lamp[1],
                           &uiPixmaps.imageTools[0], &uiPixmaps.imageTools[1], &uiPixmaps.imageTools[2],
                           &uiPixmaps.imageTools[3], &uiPixmaps.imageTools[4], &uiPixmaps.imageTools[5],
                           &uiPixmaps.imageTools[6]};
    const QStringList files = uiPixmapFiles();
    // "./images" and "./images/" both give "./images/logo.bmp".
    const QString base = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    for (int i = 0; i < 19; ++i) {
        // A repeated call reloads into the existing object, so pointers already handed out stay
        // valid.
        if (!*targets[i]) *targets[i] = new QPixmap;
        (*targets[i])->load(base + files.at(i));
    }
}
