#include "app/systemparams.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QPair>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDatabase>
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
#include "app/paramorigin.h"
#include "app/settingstable.h"
#include "app/storefiles.h"

SystemParams* systemParams = nullptr;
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

// One position of a stored row: an entry of a setting of app/settingslist.h.
struct Slot {
    const Setting* setting = nullptr;
    int entry = 0;
};

// A row of table sysparam in "PARAM.db" with its positions in order (none: the row is plain text).
struct Row {
    QString name;
    std::vector<Slot> positions;
    const char* insertWhenMissing;
};

// The rows in the order the load reads them (several positions feed the scratch field, and the
// last one read stays), each position taken from the setting that claims it; a position that no
// setting claims holds the scratch field. Made once from the table of settings.
const std::vector<Row>& rows()
{
    static const std::vector<Row> table = [] {
        const Setting* scratch = nullptr;
        for (const Setting& s : settingTable())
            if (s.freePositions) scratch = &s;
        int count = 0;
        const StoreRow* layout = storeRows(&count);
        std::vector<Row> out;
        for (int r = 0; r < count; ++r) {
            Row row{QString::fromLatin1(layout[r].key), std::vector<Slot>(std::size_t(layout[r].positions), Slot{scratch, 0}),
                    layout[r].insertWhenMissing};
            for (const Setting& s : settingTable())
                for (int k = 0; k < s.runs; ++k) {
                    const StoreRun& run = s.store[k];
                    if (std::strcmp(run.row, layout[r].key) != 0) continue;
                    for (int i = 0; i < run.count; ++i) {
                        const std::size_t at = std::size_t(run.position - 1 + i);
                        if (at < row.positions.size()) row.positions[at] = Slot{&s, run.firstEntry + i};
                    }
                }
            out.push_back(std::move(row));
        }
        return out;
    }();
    return table;
}

// Row name -> the index of the first row of that name, for reading the table in one pass.
const QHash<QString, int>& rowIndex()
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> i;
        for (std::size_t r = 0; r < rows().size(); ++r)
            if (!i.contains(rows()[r].name)) i.insert(rows()[r].name, int(r));
        return i;
    }();
    return index;
}

// The rows in the order a save writes them, looked up once.
const std::vector<const Row*>& rowsToSave()
{
    static const std::vector<const Row*> order = [] {
        std::vector<const Row*> o;
        int count = 0;
        const char* const* keys = saveOrder(&count);
        for (int k = 0; k < count; ++k)
            for (const Row& row : rows())
                if (row.name == QLatin1String(keys[k])) o.push_back(&row);
        return o;
    }();
    return order;
}

bool noDetectionSwitch(const SystemParams& p)
{
    return !p.enableDefect && !p.enableSpot && !p.enableBlackArea && !p.enableWhiteArea && !p.enableSimilarity &&
           !p.enableWhiteNumber;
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

// The idle level of the NG outputs follows from how a standard machine takes its NG signal.
void deriveOutputLevels(SystemParams& p)
{
    if (p.machineKind != MachineStandard) return;
    for (int o = 4; o <= 7; ++o) p.outputInitialState[o] = p.ejectorPulseOnNg == 0 ? 1 : 0;
}

void derivePassSetup(SystemParams& p, int* sideSelect)
{
    const int prod = p.enableDetectionProd != 0 ? 1 : 0;
    deriveOutputLevels(p);
    if (p.machineKind == MachineStandard) {
        passCount = 2;
        p.passEnable[1] = 1;
        p.passEnable[0] = p.enableDetectionProd;
        p.triggerInput[0] = 0;
        p.triggerInput[1] = p.semiAuto ? 2 : 0;
        return;
    }
    passCount = 4;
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

// False when SN.db could not be read: the positions then keep what they held, nothing is inserted.
bool loadSerials(SystemParams& p, QSqlQuery& serialQuery)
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
    if (!selectNamed(serialQuery, index, values, present)) {
        // A store that is there but cannot be read (locked, unreadable) is no empty store: writing
        // "0" rows would forget the camera order for good.
        qCCritical(lcSysparam).noquote() << "sysparam: the camera serial numbers could not be read from SN.db:"
                                         << serialQuery.lastError().text();
        return false;
    }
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
    return true;
}

}  // namespace

void applyLoadRules(SystemParams& p, int& language)
{
    for (const Setting& s : settingTable()) {
        const LoadRule& rule = s.rule;
        if (rule.test == RuleTest::None) continue;
        for (int e = 0; e < s.ref.entries; ++e) {
            bool repair = false;
            switch (rule.test) {
            case RuleTest::NoDetection: repair = noDetectionSwitch(p); break;
            case RuleTest::Always: repair = true; break;
            case RuleTest::AboveWhenTwoSided:
                repair = p.machineKind != MachineStandard && !loadRuleKeeps(rule, s.loaded(p, e, language));
                break;
            default: repair = !loadRuleKeeps(rule, s.loaded(p, e, language)); break;
            }
            if (repair) s.load(p, e, rule.repair, language);
        }
        // The kind chosen in the settings starts each run as the kind in force.
        if (rule.test == RuleTest::KindInForce) p.pendingMachineKind = p.machineKind;
    }
}

namespace {
// What a read of table sysparam found missing: the rows the load inserts (`insert`, with the
// value each gets), which of those came from the last good copy and which from the factory's
// defaults, and the rows it cannot make up (`lost`): without them the record holds defaults,
// not this machine's settings.
struct RowAccount {
    QVector<QPair<QString, QString>> insert;
    QStringList fromCopy, defaulted, lost;
};

// Whether `rows` holds a row of the IO board's settings: its port and what each output's level
// means at the machine.
bool holdsBoardRows(const QStringList& rows)
{
    for (const char* name : {"ioPort", "outputInitialState", "output4Function", "ejectorPulseOnNg", "pendingMachineKind"}) {
        const Setting* s = findSetting(name);
        for (int k = 0; s && k < s->runs; ++k)
            if (rows.contains(QLatin1String(s->store[k].row))) return true;
    }
    return false;
}

// The stored rows into `p`, as the store holds them: nothing is inserted, no file or global is
// touched (a language row sets `language`). A row the load may insert that the store lacks is
// read from `copyRows` when it holds it. False when the table could not be read (the query tells
// why).
bool readRows(QSqlQuery& paramQuery, SystemParams& p, int& language, RowAccount* account,
              const QHash<QString, QString>* copyRows = nullptr)
{
    std::vector<QString> values(rows().size());
    std::unique_ptr<bool[]> present(new bool[rows().size()]());
    const bool read = selectNamed(paramQuery, rowIndex(), values.data(), present.get());
    std::vector<int> numbers;
    for (const Row& row : rows()) {
        const QString& key = row.name;
        const int slot = rowIndex().value(key);
        QString value = values[std::size_t(slot)];
        if (!present[std::size_t(slot)]) {
            // A table that could not be read lacks nothing: it says nothing at all.
            if (!read) continue;
            if (!row.insertWhenMissing) {
                qCWarning(lcSysparam).noquote() << "sysparam: row" << key << "is missing, its settings keep their values";
                account->lost << key;
                continue;
            }
            if (!copyRows || !copyRows->contains(key)) {
                account->insert.append({key, QString::fromLatin1(row.insertWhenMissing)});
                account->defaulted << key;
                continue;
            }
            // The copy knows what this machine had there; the factory's value may be the opposite.
            value = copyRows->value(key);
            account->insert.append({key, value});
            account->fromCopy << key;
            qCWarning(lcSysparam).noquote() << "sysparam: row" << key << "is missing, taken from the last good copy";
        }
        if (row.positions.empty()) {
            loadPassword(p, value);
            continue;
        }
        parseNumbers(value, row.positions.size(), numbers);
        for (std::size_t i = 0; i < row.positions.size(); ++i)
            row.positions[i].setting->load(p, row.positions[i].entry, numbers[i], language);
    }
    return read;
}
}  // namespace

QString SystemParams::readStored(QSqlQuery& paramQuery)
{
    RowAccount account;
    int language = languageIndex;
    if (!readRows(paramQuery, *this, language, &account))
        return QStringLiteral("the settings could not be read: ") + paramQuery.lastError().text();
    applyLoadRules(*this, language);
    deriveOutputLevels(*this);
    // A row of the board's polarities that the load would make up from the factory's values
    // tells nothing of this machine.
    QStringList lacking = account.lost;
    for (const QString& row : qAsConst(account.defaulted))
        if (holdsBoardRows({row})) lacking << row;
    if (!lacking.isEmpty()) return QStringLiteral("the store lacks the rows %1").arg(lacking.join(QStringLiteral(", ")));
    return QString();
}

QString readStoredSettings(const QString& file, SystemParams* out, int busyTimeoutMs)
{
    if (!QFileInfo::exists(file)) return QStringLiteral("%1 is missing").arg(file);
    StoreConnection store(readOnlyStoreUri(file), busyTimeoutMs);
    QSqlDatabase db = store.db();
    if (!db.open()) return QStringLiteral("%1 cannot be opened: %2").arg(file, db.lastError().text());
    QSqlQuery query(db);
    SystemParams read;
    const QString fault = read.readStored(query);
    query.finish();
    if (!fault.isEmpty()) return file + QStringLiteral(": ") + fault;
    *out = read;
    return QString();
}

int storedLanguage(const QString& file)
{
    if (!QFileInfo::exists(file)) return -1;
    StoreConnection store(asItLiesStoreUri(file));
    QSqlDatabase db = store.db();
    if (!db.open()) return -1;
    QSqlQuery query(db);
    SystemParams read;
    RowAccount account;
    int language = -1;
    const bool ok = readRows(query, read, language, &account);
    query.finish();
    return ok && language >= 0 && language < 4 ? language : -1;
}

QHash<QString, QString> storedRows(const QString& file, int busyTimeoutMs)
{
    QHash<QString, QString> out;
    if (!QFileInfo::exists(file)) return out;
    StoreConnection store(readOnlyStoreUri(file), busyTimeoutMs);
    QSqlDatabase db = store.db();
    if (!db.open()) return out;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("select name, value from sysparam order by rowid")))
        while (query.next())
            if (!out.contains(query.value(0).toString())) out.insert(query.value(0).toString(), query.value(1).toString());
    query.finish();
    return out;
}

QString SystemParams::loadAll(QSqlQuery& paramQuery, QSqlQuery& serialQuery, int* sideSelect, LoadReport* report,
                             const QHash<QString, QString>* copyRows)
{
    loadSysAdd(*this);

    QString fault;
    RowAccount account;
    const bool read = readRows(paramQuery, *this, languageIndex, &account, copyRows);
    if (!read) {
        fault = QStringLiteral("the settings could not be read from PARAM.db: ") + paramQuery.lastError().text();
        qCCritical(lcSysparam).noquote() << "sysparam:" << fault;
    }

    // Nothing is written into a store that could not be read.
    if (read) insertRows(paramQuery, account.insert);
    // The rows the load never inserts are the settings themselves: without them the record holds
    // defaults, not this machine's settings.
    if (read && !account.lost.isEmpty())
        fault = QStringLiteral("PARAM.db lacks the rows %1").arg(account.lost.join(QStringLiteral(", ")));
    if (report) {
        report->settingsRead = fault.isEmpty();
        report->boardRead = read && !holdsBoardRows(account.lost);
        report->takenFromCopy = account.fromCopy;
        report->defaulted = account.defaulted;
        report->boardDefaulted = holdsBoardRows(account.defaulted);
    }

    applyLoadRules(*this, languageIndex);
    derivePassSetup(*this, sideSelect);
    loadCaptions(*this);
    if (!loadSerials(*this, serialQuery) && fault.isEmpty())
        fault = QStringLiteral("the camera serial numbers could not be read from SN.db: ") + serialQuery.lastError().text();

    qCInfo(lcSysparam).noquote() << QStringLiteral(
                                        "system parameters loaded: machine kind %1, %2 passes, language %3, parameter "
                                        "group %4, %5 camera serial numbers")
                                        .arg(int(machineKind))
                                        .arg(passCount)
                                        .arg(languageIndex)
                                        .arg(parameterGroup)
                                        .arg(validSerialCount);
    return fault;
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
    for (const Row* row : rowsToSave()) {
        if (row->positions.empty()) {
            ok = writeRow(paramQuery, insert, row->name, latin1Password(*this));
        } else {
            numbers.clear();
            for (const Slot& slot : row->positions) {
                if (!numbers.empty()) numbers += ' ';
                char digits[16];
                const char* end = std::to_chars(digits, digits + sizeof digits, slot.setting->saved(*this, slot.entry, languageIndex)).ptr;
                numbers.append(digits, std::size_t(end - digits));
            }
            ok = writeRow(paramQuery, insert, row->name, QString::fromLatin1(numbers.data(), int(numbers.size())));
        }
        if (!ok) break;
    }
    // The save counts up the store's change count: a last good copy made before it is older.
    if (ok && !countStoreChange(insert)) {
        qCWarning(lcSysparam).noquote() << "sysparam: saving the settings failed:" << insert.lastError().text();
        ok = false;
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

namespace {
QSqlDatabase paramDatabase() { return QSqlDatabase::database(QStringLiteral("dbIn"), false); }
}  // namespace

bool confirmSystemParams(const SystemParams& params)
{
    if (!saveSystemParams(params)) return false;
    QSqlQuery query(paramDatabase());
    bool asked = false;
    const QString file = storeFileOf(query, &asked);
    if (!asked || file.isEmpty() || !unmarkNotThisMachines(file)) return false;
    keepLastGoodCopy(query);
    return true;
}

bool keepSystemParamsCopy()
{
    QSqlDatabase db = paramDatabase();
    if (!db.isOpen()) return false;
    QSqlQuery query(db);
    return keepLastGoodCopy(query);
}

bool saveSystemParams(const SystemParams& params)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("dbIn"), false);
    if (!db.isOpen()) {
        qCWarning(lcSysparam) << "sysparam: the parameter database is not open, the settings were not saved";
        return false;
    }
    QSqlQuery query(db);
    return params.saveAll(query);
}
