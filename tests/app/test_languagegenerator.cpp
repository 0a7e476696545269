// The build step that turns the data file into C++: byte-exact output for awkward texts, and
// a clear failure (no output file) for every kind of broken data file.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

// Built from tests/app/data/generator_edge.tsv by the same generator as the station's table.
#include "languagetable_fixture.inc"
#include "tests/support/eventwait.h"

namespace {

// Compares the table compiled into this test with literals spelled out by hand, so an escaping
// mistake in the generator shows up as a differing string.
TEST(LanguageGenerator, AwkwardTextsComeOutByteForByte)
{
    // Must stop the test on a mismatch, because the loops below index three rows without a further
    // check.
    ASSERT_EQ(kGeneratedRows, 3);
    // Two spellings here serve the C++ compiler, not the data: "?\?=" keeps the characters from
    // being read as a trigraph, and the literal is split before "1" because a hex escape would
    // otherwise take that digit in as well.
    const char* const expected[3][4] = {
        {"?\?=a\\b\"c\"", "\t1\r\n2", "  lead and trail  ", "\xEF\xBC\x8C\xEF\xBC\x81\xEF\xBC\x9F\xEF\xBC\x9A\xE2\x80\x9C\xE2\x80\x9D"},
        {"\xF0\xA0\x80\x80\xC3\xA9" "1", "100%1%2", "\\r literally",
         "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85\xE3\x80\x80\xE5\x85\xA8\xE8\xA7\x92\xE7\xA9\xBA\xE7\x99\xBD"},
        {"", "", "", ""},
    };
    for (int r = 0; r < 3; ++r)
        for (int l = 0; l < 4; ++l)
            EXPECT_STREQ(kGeneratedTexts[r][l], expected[r][l]) << "row " << r << " column " << l;
}

// What one data file led to: the return value of main(), its error text on one line, and whether
// the output file was found on disk afterwards.
struct GeneratorRun {
    int code = -1;
    QString err;
    bool outputWritten = false;
};

// Runs the generator's main() once per data file, all in one interpreter (starting Python per
// case would make this test slow). Each data file gets its own directory.
QList<GeneratorRun> generate(const QList<QByteArray>& dataFiles, int rows)
{
    // After -c, argv[1] is the generator's path, argv[2] the row count and the rest are the
    // directories. Error text is captured per run and its newlines become spaces, so each run
    // prints one line, in the order of the directories. An exception leaving main() ends the
    // interpreter with a nonzero code and fails the whole batch.
    static const char* const driver =
        "import sys, io, contextlib, importlib.util\n"
        "spec = importlib.util.spec_from_file_location('gen', sys.argv[1])\n"
        "gen = importlib.util.module_from_spec(spec)\n"
        "spec.loader.exec_module(gen)\n"
        "for d in sys.argv[3:]:\n"
        "    err = io.StringIO()\n"
        "    with contextlib.redirect_stderr(err):\n"
        "        rc = gen.main(['gen', '--rows', sys.argv[2], d + '/in.tsv', d + '/out.inc'])\n"
        "    print(rc, err.getvalue().strip().replace('\\n', ' '))\n";
    // Removed with its contents on return, so the check for output files has to happen inside this
    // function.
    QTemporaryDir tmp;
    QStringList args{QStringLiteral("-c"), QString::fromLatin1(driver), QString::fromUtf8(ME_GENERATOR),
                     QString::number(rows)};
    QStringList dirs;
    for (int i = 0; i < dataFiles.size(); ++i) {
        const QString dir = tmp.filePath(QString::number(i));
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/in.tsv"));
        // A short write gives up here, since a truncated data file could be rejected for the wrong
        // reason. The file is closed at the end of each turn, before the interpreter starts.
        if (!f.open(QIODevice::WriteOnly) || f.write(dataFiles[i]) != dataFiles[i].size())
            return {};
        dirs << dir;
    }
    QProcess p;
    p.start(QStringLiteral(ME_PYTHON), args + dirs);
    // An empty list stands for a failed batch; the caller notices it by comparing the sizes.
    if (!processFinished(p, 60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    QList<GeneratorRun> runs;
    // The split leaves an empty string after the last newline; the bound on `dirs` keeps it from
    // being taken for a run.
    for (int i = 0; i < dirs.size() && i < lines.size(); ++i) {
        GeneratorRun r;
        r.code = lines[i].section(QLatin1Char(' '), 0, 0).toInt();
        r.err = lines[i].section(QLatin1Char(' '), 1);
        r.outputWritten = QFile::exists(dirs[i] + QStringLiteral("/out.inc"));
        runs << r;
    }
    return runs;
}

TEST(LanguageGenerator, RejectsBrokenDataFiles)
{
    // Together these two rows make a complete file for a row count of 2, so a case built on them
    // fails for the one fault it adds.
    const QByteArray good0 = "0\t\"a\"\t\"b\"\t\"c\"\t\"d\"\n";
    const QByteArray good1 = "1\t\"a\"\t\"b\"\t\"c\"\t\"d\"\n";
    struct Case {
        const char* name;
        QByteArray data;
        int code;
        const char* message;
    };
    const QList<Case> cases = {
        {"unknown escape", good0 + "1\t\"a\\x\"\t\"b\"\t\"c\"\t\"d\"\n", 1, "line 2: unknown escape"},
        {"unquoted text", good0 + "1\ta\t\"b\"\t\"c\"\t\"d\"\n", 1, "line 2: text not enclosed"},
        {"bare quote inside", good0 + "1\t\"a\"b\"\t\"b\"\t\"c\"\t\"d\"\n", 1, "line 2: unescaped double quote"},
        {"three texts", good0 + "1\t\"a\"\t\"b\"\t\"c\"\n", 1, "line 2: 4 fields"},
        {"row twice", good0 + good0 + good1, 1, "line 2: row 0 given twice"},
        {"row out of range", good0 + good1 + "2\t\"a\"\t\"b\"\t\"c\"\t\"d\"\n", 1, "line 3: row 2 outside 0..1"},
        {"row not a number", good0 + "x\t\"a\"\t\"b\"\t\"c\"\t\"d\"\n", 1, "line 2: row number"},
        {"row missing", good1, 1, "rows missing: 0"},
        {"not UTF-8", good0 + "1\t\"\xC3\x28\"\t\"b\"\t\"c\"\t\"d\"\n", 1, "not valid UTF-8"},
        {"CR line ending", good0 + "1\t\"a\"\t\"b\"\t\"c\"\t\"d\"\r\n", 1, "line 2: CR line ending"},
        {"empty file", QByteArray(), 1, "rows missing: 0, 1"},
        {"rows in any order", good1 + "# comment\n\n" + good0, 0, ""},
    };
    QList<QByteArray> data;
    for (const Case& c : cases)
        data << c.data;
    const QList<GeneratorRun> runs = generate(data, 2);
    // Has to hold before the loop, which reads runs[i] for each case.
    ASSERT_EQ(runs.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(runs[i].code, c.code) << c.name << ": " << runs[i].err.toStdString();
        // An empty message is contained in any text, so the accepted case is judged by its code
        // and its output file alone.
        EXPECT_TRUE(runs[i].err.contains(QString::fromUtf8(c.message))) << c.name << ": " << runs[i].err.toStdString();
        // Checks both directions: a rejected file must leave no output behind, and an accepted one
        // must produce it.
        EXPECT_EQ(runs[i].outputWritten, c.code == 0) << c.name;
    }
}

}  // namespace
