#include "stats/hourcounts.h"

#include <QRegExp>
#include <QVector>

QString hourCountsText(const QList<int>& counts)
{
    QString text;
    text.reserve(counts.size() * 4);
    for (int v : counts) text += QStringLiteral("%1 ").arg(v);
    return text;
}

void readHourCounts(const QString& text, QList<int>& counts)
{
    static const QRegExp blanks(QStringLiteral("\\s+"));
    const QVector<QStringRef> parts = text.splitRef(blanks, Qt::SkipEmptyParts);
    for (int h = 0; h < counts.size() && h < 24 && h < parts.size(); ++h) {
        bool ok = false;
        const int v = parts.at(h).toInt(&ok);
        if (!ok) break;  // a stream read stops at the first word that is not a number
        counts[h] = v;
    }
}
