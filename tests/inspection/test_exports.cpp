// The station must offer the image helpers to the libraries it loads: they are looked up by name
// in the program's dynamic symbol table, which `nm -D` lists.
#include "tests/support/eventwait.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace {

// Lists the names that the built program defines in its dynamic symbol table, by running nm and
// cutting the name out of each output line. The test then looks for the helpers in that list and
// makes sure two other functions are not in it. An empty list stands for a failed run, so the test
// has to rule it out first: the checks for absent names would pass on it.
QStringList dynamicSymbols()
{
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", "-C", QStringLiteral(MOLDEYE_BINARY)});
    if (!processFinished(nm, 30000))
        return {};
    QStringList names;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n')) {
        // "<address> <type> <name>"
        const QStringList parts = line.split(' ');
        // Demangled signatures contain spaces themselves, so a line may split into far more than
        // three parts; the name is everything from the third field on. The empty piece after the
        // last newline is dropped here.
        if (parts.size() >= 3)
            names << line.section(' ', 2);
    }
    return names;
}

TEST(Exports, StationOffersTheImageHelpersByName)
{
    const QStringList names = dynamicSymbols();
    ASSERT_FALSE(names.isEmpty()) << "nm gave nothing for " << MOLDEYE_BINARY;
    // Entries are compared whole, so they must be spelt as the demangler prints them: "unsigned
    // char const*", and cv::Point_<int> for cv::Point. Variables appear without a parameter list.
    const char* expected[] = {
        "gaRGB2Gray",
        "gImageW",
        "gImageH",
        "gShowW",
        "gShowH",
        "RGB2Gray(unsigned char*, int*, int, int)",
        "RGBA2Gray(unsigned char*, int*, int, int)",
        "Gray2RGB(unsigned char*, int*, int, int)",
        "Gray2RGBA(unsigned char*, int*, int, int)",
        "RGB2HueByte(unsigned char, unsigned char, unsigned char)",
        "RGBA2Hue(unsigned char*, int*, int, int)",
        "RGB2RGBA(unsigned char*, unsigned char*, int, int)",
        "Gray24To8(unsigned char*, unsigned char*, int, int)",
        "ExtractRGBA(unsigned char*, unsigned char*, unsigned char*, unsigned char*, int, int)",
        "GenRGBA(unsigned char*, unsigned char*, unsigned char*, unsigned char*, int, int)",
        "Bayer2RGBA(unsigned char const*, unsigned char*)",
        "BorderBayer2RGBA(unsigned char const*, unsigned char const*, unsigned char*, int, int, int)",
        "MoveImage(cv::Mat, cv::Mat&, int, int)",
        "TransformImage(cv::Mat, cv::Mat&, cv::Point_<int>, cv::Point_<int>, double)",
        "Threshold(cv::Mat const&, cv::Mat const&, cv::Mat, int, int)",
        "PointAround(QPoint, QPoint, int)",
        "LineAround(int, int, int)",
        "LineAround(int, int, int, int, int, int)",
        "CheckInRange(int*, bool)",
        "CheckInRange(QRect*, bool)",
        "GenRGB2Gray()",
    };
    for (const char* name : expected)
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    // The two view rules for the ROI loader and editor are the station's own business.
    for (const QString& n : names) {
        // Matching up to the bracket catches the function whatever its parameters are.
        EXPECT_FALSE(n.startsWith("clampToView(")) << n.toStdString();
        EXPECT_FALSE(n.startsWith("fitRectToView(")) << n.toStdString();
    }
}

} // namespace
