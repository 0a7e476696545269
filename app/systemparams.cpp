#include "app/systemparams.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QPair>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextCodec>
#include <QTextStream>
#include <QVariant>
#include <QVector>
#include <QtDebug>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/languagetable.h"
#include "app/storefiles.h"

SystemParams* systemParams = nullptr;
SystemParams* systemParamsEdit = nullptr;
int passCount = 0;
QString ioSignalCaptions[8];
char cameraSerialNumbers[8][100];

SystemParams::SystemParams()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    passEnable[1] = 1;
    detectNum = 2;
}


// Its own category, so that a program that loads settings by the thousand (the row fuzzer) can
// switch the lines off before they are formatted; the station's log shows them as before.
Q_LOGGING_CATEGORY(lcSysparam, "moldeye.sysparam")

namespace {

using Array8 = int (SystemParams::*)[8];
using Array9 = int (SystemParams::*)[9];

// One position of a stored row (or the target of a load rule): a plain field, an entry of an
// array field, the language index (a global, not in the record) or the machine kind, which is
// read into the kind in force and written from the kind chosen in the settings.
struct Slot {
    enum Kind { Field, Entry8, Entry9, Language, MachineKindSlot };
    Kind kind = Field;
    int SystemParams::*field = nullptr;
    Array8 array8 = nullptr;
    Array9 array9 = nullptr;
    int index = 0;
};

Slot F(int SystemParams::*field)
{
    Slot s;
    s.field = field;
    return s;
}

Slot E(Array8 array, int index)
{
    Slot s;
    s.kind = Slot::Entry8;
    s.array8 = array;
    s.index = index;
    return s;
}

Slot E9(Array9 array, int index)
{
    Slot s;
    s.kind = Slot::Entry9;
    s.array9 = array;
    s.index = index;
    return s;
}

Slot special(Slot::Kind kind)
{
    Slot s;
    s.kind = kind;
    return s;
}

const Slot kLanguage = special(Slot::Language);
const Slot kMachineKind = special(Slot::MachineKindSlot);
const Slot kDiscard = F(&SystemParams::discard);

// Value of a slot as the load sees it (the kind in force) ...
int readSlot(const SystemParams& p, const Slot& s, int language)
{
    switch (s.kind) {
    case Slot::Field: return p.*(s.field);
    case Slot::Entry8: return (p.*(s.array8))[s.index];
    case Slot::Entry9: return (p.*(s.array9))[s.index];
    case Slot::Language: return language;
    case Slot::MachineKindSlot: return p.machineKind;
    }
    return 0;
}

// ... and as the save writes it (the kind chosen in the settings).
int savedSlot(const SystemParams& p, const Slot& s, int language)
{
    return s.kind == Slot::MachineKindSlot ? int(p.pendingMachineKind) : readSlot(p, s, language);
}

void writeSlot(SystemParams& p, const Slot& s, int value, int& language)
{
    switch (s.kind) {
    case Slot::Field: p.*(s.field) = value; break;
    case Slot::Entry8: (p.*(s.array8))[s.index] = value; break;
    case Slot::Entry9: (p.*(s.array9))[s.index] = value; break;
    case Slot::Language: language = value; break;
    case Slot::MachineKindSlot: p.machineKind = static_cast<MachineKind>(value); break;
    }
}

std::vector<Slot> entries(Array8 array, int from, int to)
{
    std::vector<Slot> out;
    for (int i = from; i <= to; ++i) out.push_back(E(array, i));
    return out;
}

std::vector<Slot> operator+(std::vector<Slot> a, const std::vector<Slot>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Slot> discards(int count)
{
    return std::vector<Slot>(count, kDiscard);
}

const char* const kTwentyZeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";

struct Row {
    const char* key;
    std::vector<Slot> positions;       // positions in order; none for the password row (plain text)
    const char* insertWhenMissing;  // default value inserted by the load, or nullptr
};

using P = SystemParams;

// Every row of table sysparam in "PARAM.db", in the order the load reads them (the order matters:
// several positions feed `discard`, and the last one read stays).
const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        {"trigInDelay", entries(&P::trigInDelay, 0, 7), nullptr},
        {"exposeTime", entries(&P::exposeTime, 0, 3), nullptr},
        {"adjustPlus", entries(&P::adjustPlus, 0, 3), nullptr},
        {"numFailDetect",
         {kMachineKind, F(&P::sideMode), kDiscard, F(&P::automaticShading), kDiscard, F(&P::enableBlackArea),
          F(&P::enableWhiteArea), F(&P::enableSimilarity)},
         nullptr},
        {"numAllDetect", entries(&P::gamma, 0, 7), nullptr},
        {"isPswUsed", {F(&P::isPswUsed)}, nullptr},
        {"password", {}, nullptr},
        {"system1",
         {F(&P::semiAuto), F(&P::enableDetectionProd), F(&P::twoSameParameters), F(&P::motionCorrection),
          F(&P::stopClampOnStop), F(&P::preCut), F(&P::redetectTimes), F(&P::okRecordCount), kDiscard},
         nullptr},
        {"system2",
         {F(&P::cutEjectorWhenClamping), F(&P::templateCount), F(&P::minSpot), F(&P::ngRecordCount),
          F(&P::ejectorPulse), F(&P::clampPulse), F(&P::ejectorPulseOnNg), F(&P::cutClampAfterOk),
          F(&P::noEjectorControl), F(&P::noDetectPassword), F(&P::addTemplatePassword), kDiscard, kLanguage,
          F(&P::output4Function), F(&P::searchOffset), F(&P::screenOffSeconds), F(&P::speed),
          F(&P::inCheckSeconds)},
         nullptr},
        {"system3",
         {F(&P::input4Function), F(&P::safetyDoorLiftsAlarm), F(&P::amplify), F(&P::enableDefect),
          F(&P::enableSpot), F(&P::enableIgnoreArea), F(&P::enableManualLocate), F(&P::displayAllParameters),
          F(&P::logoutSeconds), F(&P::autoWdr), F(&P::safetyDoorTrigger)},
         nullptr},
        {"system4", {F(&P::templateAutoUpdate), F(&P::filterSize), F(&P::maxArea)}, nullptr},
        {"sharp", entries(&P::sharp, 0, 3), nullptr},
        {"contrast", entries(&P::contrast, 0, 3), nullptr},
        {"system5",
         {E(&P::exposeTime, 4), E(&P::exposeTime, 5), E(&P::adjustPlus, 4), E(&P::adjustPlus, 5), E(&P::sharp, 4),
          E(&P::sharp, 5), E(&P::contrast, 4), E(&P::contrast, 5), F(&P::okNgOutputPulses), F(&P::angleRange),
          F(&P::frameChangeTrigger), F(&P::externalTrigger), F(&P::ejectorFreeAtStart)},
         nullptr},
        {"system6",
         {E(&P::exposeTime, 6), E(&P::exposeTime, 7), E(&P::adjustPlus, 6), E(&P::adjustPlus, 7), E(&P::sharp, 6),
          E(&P::sharp, 7), E(&P::contrast, 6), E(&P::contrast, 7), F(&P::inputCheckInterval),
          F(&P::noClampBlockAtStart), F(&P::stopNeedsPassword), F(&P::alarmScreenSeconds)},
         nullptr},
        {"system7",
         {F(&P::ioPort), F(&P::colourCamera), F(&P::grayChannel), F(&P::ejectorPulseOnOk),
          E9(&P::outputInitialState, 0), E9(&P::outputInitialState, 1), E9(&P::outputInitialState, 2),
          F(&P::noLensOptimization), E9(&P::outputInitialState, 3), F(&P::statisticsEnabled),
          F(&P::areaTestInvert), F(&P::showLiveResult), F(&P::manualTriggerButtons), kDiscard,
          E9(&P::outputInitialState, 4), E9(&P::outputInitialState, 5), E9(&P::outputInitialState, 6),
          E9(&P::outputInitialState, 7), E9(&P::outputInitialState, 8), F(&P::enableWhiteNumber)},
         "0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system8",
         std::vector<Slot>{F(&P::detectNum)} + entries(&P::ioRowMode, 0, 7) + entries(&P::ioRowTrigger, 0, 7) +
             std::vector<Slot>{F(&P::notAllowThimble), F(&P::temperatureButton), F(&P::matchBrightness)},
         kTwentyZeros},
        {"system9",
         entries(&P::ioRowValue, 0, 7) + std::vector<Slot>{kDiscard, F(&P::temperatureAlarm)} +
             entries(&P::distance, 0, 7) + std::vector<Slot>{F(&P::showFactoryParams), F(&P::templateAsNgImage)},
         kTwentyZeros},
        {"system10",
         entries(&P::inputFunction, 0, 7) + entries(&P::outputFunction, 0, 7) + entries(&P::temperature, 0, 3),
         kTwentyZeros},
        {"system11",
         entries(&P::temperatureLower, 0, 7) + entries(&P::temperatureUpper, 0, 7) +
             entries(&P::temperature, 4, 7),
         kTwentyZeros},
        {"system12",
         std::vector<Slot>{F(&P::angleCorrection), F(&P::enableLog), F(&P::prodAlarmCutsEjector),
                           F(&P::moldAlarmCutsClamp), F(&P::applyMark)} +
             discards(15),
         kTwentyZeros},
    };
    return table;
}

// The key of row `row` of rows() as a row name, made once: every load and save looks up each.
const QString& rowName(const Row& row)
{
    static const std::vector<QString> names = [] {
        std::vector<QString> n;
        for (const Row& r : rows()) n.push_back(QString::fromLatin1(r.key));
        return n;
    }();
    return names[std::size_t(&row - rows().data())];
}

// Row name -> the index of the first row of that name, for reading the table in one pass.
const QHash<QString, int>& rowIndex()
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> i;
        for (std::size_t r = 0; r < rows().size(); ++r)
            if (!i.contains(rowName(rows()[r]))) i.insert(rowName(rows()[r]), int(r));
        return i;
    }();
    return index;
}

const char* const kSaveOrder[] = {"trigInDelay", "exposeTime", "sharp",   "contrast", "adjustPlus", "numFailDetect",
                                  "numAllDetect", "isPswUsed", "password", "system1", "system2",   "system3",
                                  "system4",      "system5",   "system6",  "system7", "system8",   "system9",
                                  "system10",     "system11",  "system12"};

// The rows in the order a save writes them, looked up once.
const std::vector<const Row*>& saveOrder()
{
    static const std::vector<const Row*> order = [] {
        std::vector<const Row*> o;
        for (const char* key : kSaveOrder)
            for (const Row& row : rows())
                if (std::strcmp(row.key, key) == 0) o.push_back(&row);
        return o;
    }();
    return order;
}

// ---- load rules --------------------------------------------------------------------------------

enum class Test {
    Above,              // unsigned value > hi
    Outside,            // unsigned value outside lo..hi
    OutsideUnlessZero,  // not 0 and unsigned value outside lo..hi
    NotOffOrOn,         // anything but -1 or 0
    CopyKind,           // pendingMachineKind := machineKind
    NoDetection,        // all six detection switches off: switch defect detection on
    Always,             // always set
};

struct LoadRule {
    Slot target;
    Test test;
    unsigned lo;
    unsigned hi;
    int replacement;
    bool eachCamera;  // target is an array by camera: apply to entries 0..7
};

LoadRule camera(Array8 array, unsigned hi, int replacement)
{
    return {E(array, 0), Test::Above, 0, hi, replacement, true};
}

LoadRule above(const Slot& target, unsigned hi, int replacement)
{
    return {target, Test::Above, 0, hi, replacement, false};
}

LoadRule outside(const Slot& target, unsigned lo, unsigned hi, int replacement)
{
    return {target, Test::Outside, lo, hi, replacement, false};
}

// The repairs of every load, in their order. Comparisons are unsigned, so a negative stored value
// counts as out of range.
const std::vector<LoadRule>& loadRules()
{
    static const std::vector<LoadRule> table = {
        camera(&P::exposeTime, 10000, 30),
        camera(&P::adjustPlus, 10000, 32),
        camera(&P::sharp, 10000, 0),
        camera(&P::contrast, 10000, 50),
        camera(&P::gamma, 10000, 70),
        camera(&P::temperature, 2, 1),
        outside(F(&P::detectNum), 2, 8, 2),
        above(kMachineKind, 2, MachineStandard),
        {kMachineKind, Test::CopyKind, 0, 0, 0, false},
        above(F(&P::preCut), 10000, 0),
        above(F(&P::redetectTimes), 10000, 0),
        outside(F(&P::filterSize), 1, 100, 3),
        outside(F(&P::maxArea), 1, 100000, 100),
        outside(F(&P::templateCount), 1, 100, 10),
        above(F(&P::ngRecordCount), 10000, 0),
        above(F(&P::okRecordCount), 10000, 0),
        above(F(&P::ejectorPulse), 10000, 0),
        above(F(&P::clampPulse), 10000, 0),
        {F(&P::motionCorrection), Test::NotOffOrOn, 0, 0, -1, false},
        above(F(&P::angleRange), 180, 0),
        above(F(&P::logoutSeconds), 10000, 0),
        above(F(&P::amplify), 4, 0),
        outside(F(&P::searchOffset), 1, 8000, 8000),
        {F(&P::screenOffSeconds), Test::OutsideUnlessZero, 30, 9999, 600, false},
        above(F(&P::speed), 100, 12),
        above(F(&P::inCheckSeconds), 100000000, 60),
        above(kLanguage, 3, 0),
        above(F(&P::ioPort), 100, 0),
        outside(F(&P::minSpot), 1, 100, 3),
        above(kDiscard, 100000000, 0),
        {F(&P::enableDefect), Test::NoDetection, 0, 0, 1, false},
        // Every load and every settings apply leave this at 4.
        {F(&P::applyMark), Test::Always, 0, 0, 4, false},
    };
    return table;
}

bool needsRepair(const SystemParams& p, const LoadRule& rule, int value)
{
    const unsigned u = static_cast<unsigned>(value);
    switch (rule.test) {
    case Test::Above: return u > rule.hi;
    case Test::Outside: return u < rule.lo || u > rule.hi;
    case Test::OutsideUnlessZero: return value != 0 && (u < rule.lo || u > rule.hi);
    case Test::NotOffOrOn: return value != -1 && value != 0;
    case Test::CopyKind: return false;
    case Test::NoDetection:
        return !p.enableDefect && !p.enableSpot && !p.enableBlackArea && !p.enableWhiteArea && !p.enableSimilarity &&
               !p.enableWhiteNumber;
    case Test::Always: return true;
    }
    return false;
}

// ---- SQL helpers: every value and key is bound, never pasted into the statement ----------------

// Every row of the table in one statement: for each name of `names` (name -> slot), values[slot]
// holds the value of the first row with that name, as a lookup by name finds it, and present[slot]
// says whether there is one; rows of other names are passed over. Start-up reads some thirty rows;
// one statement each cost far more than the parsing. False (with the query's error) when the table
// cannot be read.
bool selectNamed(QSqlQuery& query, const QHash<QString, int>& names, QString* values, bool* present)
{
    // Forward only: the rows are read once, and no copy of each is kept for scrolling back.
    const bool forwardOnly = query.isForwardOnly();
    query.setForwardOnly(true);
    const bool ok = query.exec(QStringLiteral("select name, value from sysparam order by rowid"));
    while (ok && query.next()) {
        const auto slot = names.constFind(query.value(0).toString());
        if (slot == names.constEnd() || present[slot.value()]) continue;
        present[slot.value()] = true;
        values[slot.value()] = query.value(1).toString();
    }
    query.finish();
    query.setForwardOnly(forwardOnly);
    return ok;
}

bool selectValue(QSqlQuery& query, const QString& key, QString* value)
{
    if (!query.prepare(QStringLiteral("select value from sysparam where name=?"))) return false;
    query.addBindValue(key);
    if (!query.exec() || !query.next()) return false;
    *value = query.value(0).toString();
    // Let go of the statement at once, so that no read lock stays on the file.
    query.finish();
    return true;
}

bool insertRow(QSqlQuery& query, const QString& key, const QString& value)
{
    if (!query.prepare(QStringLiteral("insert into sysparam values(?, ?)"))) return false;
    query.addBindValue(key);
    query.addBindValue(value);
    return query.exec();
}

// Inserts each (key, value) row with one compiled statement, in one transaction (or the caller's):
// the load puts in every missing row at once instead of compiling and committing each.
void insertRows(QSqlQuery& query, const QVector<QPair<QString, QString>>& rows)
{
    if (rows.isEmpty()) return;
    const bool ownTransaction = query.exec(QStringLiteral("begin"));
    if (query.prepare(QStringLiteral("insert into sysparam values(?, ?)"))) {
        for (const auto& row : rows) {
            query.addBindValue(row.first);
            query.addBindValue(row.second);
            query.exec();
        }
    }
    if (ownTransaction && !query.exec(QStringLiteral("commit"))) query.exec(QStringLiteral("rollback"));
}

const QString kUpdateRow = QStringLiteral("update sysparam set value=? where name=?");

// Updates the row of `key`, inserting it when there is none. `update` holds the prepared update
// (kUpdateRow) and keeps it; `insert` is a second statement on the same connection, prepared at its
// first use, so a save compiles each statement once. False (logged) when a statement failed.
bool writeRow(QSqlQuery& update, QSqlQuery& insert, const QString& key, const QString& value)
{
    update.addBindValue(value);
    update.addBindValue(key);
    bool ok = update.exec();
    QSqlQuery* failed = &update;
    if (ok && update.numRowsAffected() < 1) {
        if (insert.lastQuery().isEmpty())
            ok = insert.prepare(QStringLiteral("insert into sysparam values(?, ?)"));
        if (ok) {
            insert.addBindValue(key);
            insert.addBindValue(value);
            ok = insert.exec();
        }
        failed = &insert;
    }
    if (!ok) qCWarning(lcSysparam).noquote() << "sysparam: saving" << key << "failed:" << failed->lastError().text();
    return ok;
}

// A position missing at the end, or one that is not a decimal integer, reads as 0.
// The positions are the blank-separated parts; each is read where it lies, without a copy.
// `out` is the caller's, kept from row to row of a load.
void parseNumbers(const QString& value, std::size_t count, std::vector<int>& out)
{
    out.assign(count, 0);
    const QChar* const text = value.constData();
    const int length = value.size();
    int at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        while (at < length && text[at] == QLatin1Char(' ')) ++at;
        if (at == length) break;
        const int start = at;
        while (at < length && text[at] != QLatin1Char(' ')) ++at;
        bool ok = false;
        const int n = value.midRef(start, at - start).toInt(&ok, 10);
        out[i] = ok ? n : 0;
    }
}

QString latin1Password(const SystemParams& p)
{
    return QString::fromLatin1(p.password, int(strnlen(p.password, sizeof(p.password) - 1)));
}

void loadPassword(SystemParams& p, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() >= int(sizeof(p.password))) {
        // The field holds 99 characters and the NUL; a longer stored text would run past it.
        qCWarning(lcSysparam).noquote() << "sysparam: stored password of" << bytes.size()
                                        << "characters is longer than 99, the old password is kept";
        return;
    }
    // The field is a C text: it ends at the first NUL, and nothing of the stored text lingers behind it.
    std::memset(p.password, 0, sizeof(p.password));
    std::memcpy(p.password, bytes.constData(), std::strlen(bytes.constData()));
}

// Captions of the IO signals when "name.txt" is missing: language rows by machine kind.
const int kCaptionRows[3][8] = {
    {301, 302, 303, 304, 305, 306, 307, 304},
    {301, 302, 376, 377, 305, 378, 307, 304},
    {379, 380, 381, 382, 378, 306, 307, 304},
};

// Written whole or not at all, and checked: on a full disk the old file stays (or none is made)
// and the log says so, instead of a silent empty file that reads as group 0. Unbuffered, so a
// short write shows at the write itself.
bool writeSysAddFile(const QByteArray& text)
{
    QSaveFile file(QStringLiteral("sysadd.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCWarning(lcSysparam) << "sysparam: cannot write sysadd.txt";
        return false;
    }
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        qCWarning(lcSysparam) << "sysparam: cannot write sysadd.txt";
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcSysparam) << "sysparam: cannot write sysadd.txt";
        return false;
    }
    return true;
}

void loadSysAdd(SystemParams& p)
{
    p.parameterGroup = 0;
    QFile file(QStringLiteral("sysadd.txt"));
    // Unbuffered: 64 bytes are read, not the 16 kB a buffered read would fetch.
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // One decimal integer at the start; anything else reads as group 0.
        static const QRegularExpression number(QStringLiteral("^\\s*([+-]?\\d+)"));
        const QRegularExpressionMatch m = number.match(QString::fromLatin1(file.read(64)));
        bool ok = false;
        const int group = m.hasMatch() ? m.captured(1).toInt(&ok, 10) : 0;
        p.parameterGroup = ok ? group : 0;
        return;
    }
    writeSysAddFile(QByteArray::number(p.parameterGroup));
}

void derivePassSetup(SystemParams& p, int* sideSelect)
{
    const int prod = p.enableDetectionProd != 0 ? 1 : 0;
    if (p.machineKind == MachineStandard) {
        passCount = 2;
        p.passEnable[1] = 1;
        p.passEnable[0] = p.enableDetectionProd;
        p.triggerInput[0] = 0;
        p.triggerInput[1] = p.semiAuto ? 2 : 0;
        for (int o = 4; o <= 7; ++o) p.outputInitialState[o] = p.ejectorPulseOnNg == 0 ? 1 : 0;
        return;
    }
    passCount = 4;
    if (static_cast<unsigned>(p.sideMode) > 3) p.sideMode = 0;
    switch (p.sideMode) {
    case 0:
        p.passEnable[0] = prod;
        p.passEnable[1] = 1;
        p.passEnable[2] = 0;
        p.passEnable[3] = 0;
        if (sideSelect) *sideSelect = 1;
        break;
    case 1:
        p.passEnable[0] = 0;
        p.passEnable[1] = 0;
        p.passEnable[2] = prod;
        p.passEnable[3] = 1;
        if (sideSelect) *sideSelect = 0;
        break;
    default:
        p.passEnable[0] = prod;
        p.passEnable[2] = prod;
        p.passEnable[1] = 1;
        p.passEnable[3] = 1;
        break;
    }
    const int bySide = p.sideMode == 0 ? 0 : p.sideMode == 1 ? 3 : 255;
    if (p.machineKind == MachineTwoColor) {
        p.triggerInput[0] = 0;
        p.triggerInput[1] = p.sideMode == 0 ? 2 : p.sideMode == 1 ? 3 : 255;
    } else {
        p.triggerInput[0] = bySide;
        p.triggerInput[1] = p.semiAuto ? 2 : p.triggerInput[0];
    }
}

void loadCaptions(const SystemParams& p)
{
    QFile file(QStringLiteral("name.txt"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        in.setCodec("UTF-8");
        for (auto& caption : ioSignalCaptions) caption = in.atEnd() ? QString() : in.readLine();
        return;
    }
    const int kind = p.machineKind >= MachineStandard && p.machineKind <= MachineTurntable ? p.machineKind : 0;
    for (int i = 0; i < 8; ++i) ioSignalCaptions[i] = LanguageTable[kCaptionRows[kind][i] * 4 + languageIndex];
}

void loadSerials(SystemParams& p, QSqlQuery& serialQuery)
{
    p.validSerialCount = 0;
    static const QString keys[8] = {QStringLiteral("serialNB0"), QStringLiteral("serialNB1"), QStringLiteral("serialNB2"),
                                    QStringLiteral("serialNB3"), QStringLiteral("serialNB4"), QStringLiteral("serialNB5"),
                                    QStringLiteral("serialNB6"), QStringLiteral("serialNB7")};
    static const QHash<QString, int> index = [] {
        QHash<QString, int> i;
        for (int k = 0; k < 8; ++k) i.insert(keys[k], k);
        return i;
    }();
    QString values[8];
    bool present[8] = {};
    if (!selectNamed(serialQuery, index, values, present))
        qCWarning(lcSysparam).noquote() << "sysparam: the camera serial numbers could not be read from SN.db:"
                                        << serialQuery.lastError().text();
    QVector<QPair<QString, QString>> missing;
    for (int i = 0; i < 8; ++i) {
        const QString& key = keys[i];
        if (present[i]) {
            const QString& text = values[i];
            const QByteArray bytes = text.toLatin1();
            if (bytes.size() >= 9 && bytes.size() <= 99) {
                std::memcpy(cameraSerialNumbers[i], bytes.constData(), std::size_t(bytes.size()) + 1);
                ++p.validSerialCount;
            }
        } else {
            std::strcpy(cameraSerialNumbers[i], "0");
            missing.append({key, QStringLiteral("0")});
        }
    }
    insertRows(serialQuery, missing);
    if (p.validSerialCount == 0) qCWarning(lcSysparam) << "sysparam: no camera serial numbers in SN.db";
}

}  // namespace

void applyLoadRules(SystemParams& p, int& language)
{
    for (const LoadRule& rule : loadRules()) {
        const int count = rule.eachCamera ? 8 : 1;
        for (int c = 0; c < count; ++c) {
            Slot target = rule.target;
            if (rule.eachCamera) target.index = c;
            if (rule.test == Test::CopyKind) {
                p.pendingMachineKind = p.machineKind;
            } else if (needsRepair(p, rule, readSlot(p, target, language))) {
                writeSlot(p, target, rule.replacement, language);
            }
        }
    }
}

void SystemParams::loadAll(QSqlQuery& paramQuery, QSqlQuery& serialQuery, int* sideSelect)
{
    loadSysAdd(*this);

    std::vector<QString> values(rows().size());
    std::unique_ptr<bool[]> present(new bool[rows().size()]());
    if (!selectNamed(paramQuery, rowIndex(), values.data(), present.get()))
        qCWarning(lcSysparam).noquote() << "sysparam: the settings could not be read from PARAM.db:"
                                        << paramQuery.lastError().text();
    QVector<QPair<QString, QString>> missing;
    std::vector<int> numbers;
    for (const Row& row : rows()) {
        const QString& key = rowName(row);
        const int slot = rowIndex().value(key);
        if (!present[std::size_t(slot)]) {
            if (row.insertWhenMissing) {
                missing.append({key, QString::fromLatin1(row.insertWhenMissing)});
            } else {
                qCWarning(lcSysparam).noquote() << "sysparam: row" << key << "is missing, its settings keep their values";
            }
            continue;
        }
        const QString& value = values[std::size_t(slot)];
        if (row.positions.empty()) {
            loadPassword(*this, value);
            continue;
        }
        parseNumbers(value, row.positions.size(), numbers);
        for (std::size_t i = 0; i < row.positions.size(); ++i) writeSlot(*this, row.positions[i], numbers[i], languageIndex);
    }

    insertRows(paramQuery, missing);

    applyLoadRules(*this, languageIndex);
    derivePassSetup(*this, sideSelect);
    loadCaptions(*this);
    loadSerials(*this, serialQuery);

    qCInfo(lcSysparam).noquote() << QStringLiteral(
                                        "system parameters loaded: machine kind %1, %2 passes, language %3, parameter "
                                        "group %4, %5 camera serial numbers")
                                        .arg(int(machineKind))
                                        .arg(passCount)
                                        .arg(languageIndex)
                                        .arg(parameterGroup)
                                        .arg(validSerialCount);
}

bool SystemParams::saveAll(QSqlQuery& paramQuery) const
{
    // All or nothing: the write lock is taken up front ("begin immediate"), so a store that another
    // process holds fails here, after the connection's bounded busy time-out, with nothing written;
    // a missing row is inserted; the first failing statement rolls the whole save back. When a
    // caller's transaction is already open, the rows join it and the caller commits.
    const bool ownTransaction = paramQuery.exec(QStringLiteral("begin immediate"));
    if (!ownTransaction && !paramQuery.lastError().text().contains(QLatin1String("within a transaction"))) {
        qCWarning(lcSysparam).noquote() << "sysparam: saving the settings failed, nothing saved:" << paramQuery.lastError().text();
        return false;
    }
    bool ok = paramQuery.prepare(kUpdateRow);
    if (!ok) qCWarning(lcSysparam).noquote() << "sysparam: saving the settings failed:" << paramQuery.lastError().text();
    QSqlQuery insert = paramQuery.driver() ? QSqlQuery(paramQuery.driver()->createResult()) : QSqlQuery();
    std::string numbers;  // kept from row to row: clearing a QByteArray gives its block back
    for (const Row* row : saveOrder()) {
        if (row->positions.empty()) {
            ok = writeRow(paramQuery, insert, rowName(*row), latin1Password(*this));
        } else {
            numbers.clear();
            for (const Slot& slot : row->positions) {
                if (!numbers.empty()) numbers += ' ';
                char digits[16];
                const char* end = std::to_chars(digits, digits + sizeof digits, savedSlot(*this, slot, languageIndex)).ptr;
                numbers.append(digits, std::size_t(end - digits));
            }
            ok = writeRow(paramQuery, insert, rowName(*row), QString::fromLatin1(numbers.data(), int(numbers.size())));
        }
        if (!ok) break;
    }
    if (!ownTransaction) return ok;
    if (ok && !paramQuery.exec(QStringLiteral("commit"))) {
        qCWarning(lcSysparam).noquote() << "sysparam: saving the settings failed:" << paramQuery.lastError().text();
        ok = false;
    }
    if (!ok) {
        paramQuery.exec(QStringLiteral("rollback"));
        qCWarning(lcSysparam) << "sysparam: the save was rolled back; the stored settings are as before";
        return false;
    }
    keepLastGoodCopy(paramQuery);
    return true;
}

void SystemParams::writeSysAdd() const
{
    // Written whole or not at all: a cut during the write keeps the previous group.
    writeSysAddFile(QByteArray::number(parameterGroup) + '\n');
}

void SystemParams::readOrInsert(QSqlQuery& paramQuery, const QString& key)
{
    QString value;
    if (!selectValue(paramQuery, key, &value)) insertRow(paramQuery, key, QStringLiteral("0"));
}
