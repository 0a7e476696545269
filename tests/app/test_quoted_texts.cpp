// Texts whose wording is fixed (quoted_texts.tsv beside this file) against the language table the
// station fills: every Chinese text there must read exactly so in the table, so a translation pass
// can never drift from it unseen.
#include "app/languagetable.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace {
// "text" with the escapes of app/languages.tsv (\r \n \t \" \\); false when badly quoted.
bool unquote(const QString& field, QString* out)
{
    if (field.size() < 2 || !field.startsWith(QLatin1Char('"')) || !field.endsWith(QLatin1Char('"'))) return false;
    out->clear();
    const QString body = field.mid(1, field.size() - 2);
    for (int i = 0; i < body.size(); ++i) {
        QChar c = body.at(i);
        if (c == QLatin1Char('\\') && i + 1 < body.size()) {
            const QChar e = body.at(++i);
            c = e == QLatin1Char('r') ? QChar('\r') : e == QLatin1Char('n') ? QChar('\n') : e == QLatin1Char('t') ? QChar('\t') : e;
        }
        out->append(c);
    }
    return true;
}

QList<QStringList> records()
{
    QList<QStringList> out;
    QFile f(qEnvironmentVariable("ME_SOURCE_DIR") + QStringLiteral("/tests/app/quoted_texts.tsv"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        out << line.split(QLatin1Char('\t'));
    }
    return out;
}
}  // namespace

TEST(QuotedTexts, EveryChineseTextReadsAsQuoted)
{
    fillLanguageTable();
    int pairs = 0, rows = 0;
    for (const QStringList& rec : records()) {
        if (rec.value(0) == QLatin1String("pair")) {
            QString zh, en;
            ASSERT_EQ(rec.size(), 3) << rec.join(QLatin1Char('|')).toStdString();
            ASSERT_TRUE(unquote(rec[1], &zh) && unquote(rec[2], &en)) << rec.join(QLatin1Char('|')).toStdString();
            // Some row with that English text carries exactly that Chinese text.
            QStringList found;
            bool match = false;
            for (int r = 0; r < 617; ++r) {
                if (LanguageTable[r * 4 + 1] != en) continue;
                found << QStringLiteral("%1:%2").arg(r).arg(LanguageTable[r * 4]);
                match = match || LanguageTable[r * 4] == zh;
            }
            EXPECT_TRUE(match) << "\"" << zh.toStdString() << "\" / \"" << en.toStdString() << "\"; table has "
                               << (found.isEmpty() ? QStringLiteral("no such English text") : found.join(QLatin1String(", "))).toStdString();
            ++pairs;
        } else if (rec.value(0) == QLatin1String("row")) {
            ASSERT_EQ(rec.size(), 6) << rec.join(QLatin1Char('|')).toStdString();
            const int r = rec[1].toInt();
            for (int lang = 0; lang < 4; ++lang) {
                QString text;
                ASSERT_TRUE(unquote(rec[2 + lang], &text));
                EXPECT_EQ(LanguageTable[r * 4 + lang], text) << "row " << r << " language " << lang;
            }
            ++rows;
        } else {
            ADD_FAILURE() << "unknown record " << rec.join(QLatin1Char('|')).toStdString();
        }
    }
    EXPECT_GT(pairs, 200);
    EXPECT_GT(rows, 5);
}
