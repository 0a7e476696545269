// The parameter layer of the Tav camera: what is taken out of the camera's description.
#include "camera/tav/cameraparam.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// The members differ in shape on purpose: value with limits, value alone, limits alone, a plain
// number and text. "depth" is left out so that a row can ask for an absent key.
QJsonObject description()
{
    return QJsonDocument::fromJson(R"({"width": {"value": 1920, "max": 1920, "min": 64},
                                       "height": {"value": 1080},
                                       "gain": {"max": 8},
                                       "bare": 5,
                                       "name": {"value": "cam"}})")
        .object();
}
}  // namespace

TEST(CameraParam, Extraction)
{
    struct Case {
        const char* what;
        QStringList keys;
        bool full;
        QVariantMap before;
        QVariantMap expected;
    };
    // QVariant compares numbers by value across numeric types, so these int literals do not pin
    // down which numeric type extract stores.
    const QVariantMap widthEntry{{"value", 1920}, {"max", 1920}, {"min", 64}};
    const Case cases[] = {
        {"bare values", {"width", "height"}, false, {}, {{"width", 1920}, {"height", 1080}}},
        {"whole entries", {"width", "height"}, true, {}, {{"width", widthEntry}, {"height", QVariantMap{{"value", 1080}}}}},
        {"missing key leaves out alone", {"depth"}, false, {{"depth", 7}}, {{"depth", 7}}},
        {"entry without value gives an invalid variant", {"gain"}, false, {}, {{"gain", QVariant()}}},
        {"a bare member counts as an empty entry", {"bare"}, false, {}, {{"bare", QVariant()}}},
        {"a bare member in full is an empty map", {"bare"}, true, {}, {{"bare", QVariantMap()}}},
        {"text values", {"name"}, false, {}, {{"name", "cam"}}},
        {"known keys overwrite", {"width"}, false, {{"width", 1}}, {{"width", 1920}}},
    };
    CameraParam p;
    p.paramCache = description();
    for (const Case& c : cases) {
        // Starting from the row's own map shows that extract merges into it: width 1 becomes 1920,
        // while depth 7 survives because the description has no such key.
        QVariantMap out = c.before;
        p.extract(c.keys, out, c.full);
        EXPECT_EQ(out, c.expected) << c.what;
    }
    // With paramCache never filled, width is an absent key, so not even an invalid variant is
    // inserted, unlike "gain", whose entry exists without a value.
    CameraParam empty;
    QVariantMap out;
    empty.extract({"width"}, out, false);
    EXPECT_TRUE(out.isEmpty());
}

TEST(CameraParam, ValueTypes)
{
    struct Case {
        QVariant value;
        bool plain;
    };
    // The exact type decides, not the number held: 1 passes as int but fails as unsigned or
    // qint64.
    const Case cases[] = {
        {QVariant(1), true},           {QVariant(1.5), true},          {QVariant(QString("x")), true},
        {QVariant(true), false},       {QVariant(1u), false},          {QVariant(qint64(1)), false},
        {QVariant(QVariantList{1}), false}, {QVariant(QVariantMap{{"a", 1}}), false},
        {QVariant(0x20C0066u), false},  // the output format goes as an unsigned integer
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraParam::checkValueTypes({{"k", c.value}}), c.plain) << c.value.typeName();
    // An empty map holds nothing to reject, while one bool fails a whole map despite the plain int
    // beside it.
    EXPECT_TRUE(CameraParam::checkValueTypes({}));
    EXPECT_FALSE(CameraParam::checkValueTypes({{"a", 1}, {"b", true}}));
}
