#include "inspection/cammersingleton.h"

#include "app/storefiles.h"

#include "app/languagetable.h"
#include "inspection/imagehelpers.h"
#include "inspection/stationhooks.h"
#include "platform/tavv.h"
#include "view/cammerviewdata.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// A stored value: decimal integers separated by blanks, read by position; a missing or
// non-numeric position reads as 0.
// Each part is read where it lies, without a copy: a set has hundreds of rows.
class ValueReader {
public:
    explicit ValueReader(const QString& text) : text_(text) {}
    int next()
    {
        const QChar* const chars = text_.constData();
        const int length = text_.size();
        while (pos_ < length && chars[pos_] == QLatin1Char(' ')) ++pos_;
        if (pos_ == length) {
            ++missing_;
            return 0;
        }
        const int start = pos_;
        while (pos_ < length && chars[pos_] != QLatin1Char(' ')) ++pos_;
        bool ok = false;
        const int v = text_.midRef(start, pos_ - start).toInt(&ok);
        if (!ok) ++garbled_;
        return ok ? v : 0;
    }
    // Words that were no number (read as 0).
    int garbled() const { return garbled_; }
    // Values asked for past the row's end (read as 0).
    int missing() const { return missing_; }

private:
    QString text_;
    int pos_ = 0;
    int garbled_ = 0;
    int missing_ = 0;
};

// Every row of `table` by name; the first row of a name wins, as a lookup by name finds it. One
// statement for the whole table: a camera's set has up to 408 rows, and a statement per row made
// loading and saving several cameras take seconds.
QHash<QString, QString> readTable(QSqlQuery& q, const QString& table, bool* read = nullptr)
{
    QHash<QString, QString> rows;
    // Forward only: the rows are read once, and no copy of each is kept for scrolling back.
    const bool forwardOnly = q.isForwardOnly();
    q.setForwardOnly(true);
    const bool ok = q.exec(QStringLiteral("select name, value from %1 order by rowid").arg(table));
    while (ok && q.next()) {
        const QString name = q.value(0).toString();
        if (!rows.contains(name)) rows.insert(name, q.value(1).toString());
    }
    // A read cut short (the file went bad under it) is no whole set either.
    const bool whole = ok && (!q.lastError().isValid() || q.lastError().type() == QSqlError::NoError);
    q.finish();
    q.setForwardOnly(forwardOnly);
    if (read) *read = whole;
    return rows;
}

// Why the table cannot give the set: empty when it is there and readable.
QString tableFault(QSqlQuery& q, const QString& table)
{
    if (!q.prepare(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?")))
        return q.lastError().text();
    q.addBindValue(table);
    if (!q.exec() || !q.next()) return q.lastError().text();
    const bool exists = q.value(0).toInt() > 0;
    q.finish();
    return exists ? QString() : QStringLiteral("the table is missing");
}

// A row's value is built as Latin-1 bytes and made a string once: a full set is several hundred
// rows, and a string per number and separator made the save allocate thousands of times.
class RowText {
public:
    RowText& operator<<(int v)
    {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        bytes_.append(digits, std::size_t(end - digits));
        return *this;
    }
    RowText& operator<<(const char* text)
    {
        bytes_.append(text);
        return *this;
    }
    QString text() const { return QString::fromLatin1(bytes_.data(), int(bytes_.size())); }

private:
    std::string bytes_;
};

// The row names, made once: every save looks up the name of every ROI of every pass.
const QString& passRowName(int p)
{
    static const std::vector<QString> names = [] {
        std::vector<QString> n;
        for (int i = 0; i < kPasses; ++i) n.push_back(QStringLiteral("detect%1").arg(i));
        return n;
    }();
    return names[std::size_t(p)];
}

const QString& roiRowName(int p, int r)
{
    static const std::vector<QString> names = [] {
        std::vector<QString> n;
        for (int i = 0; i < kPasses; ++i)
            for (int j = 0; j < kRoisPerPass; ++j) n.push_back(QStringLiteral("ROI%1-%2").arg(i).arg(j));
        return n;
    }();
    return names[std::size_t(p * kRoisPerPass + r)];
}

// Runs the prepared statement of `q` once per pair of `names` and `values` (or per name when
// there are no values): one compile for all the rows. Stops at the first statement that fails;
// false, with SQLite's word in `error`.
bool execEach(QSqlQuery& q, const QString& statement, const QStringList& names, const QStringList& values,
              QString* error = nullptr)
{
    if (names.isEmpty()) return true;
    bool ok = q.prepare(statement);
    for (int i = 0; ok && i < names.size(); ++i) {
        if (!values.isEmpty()) q.addBindValue(values.at(i));
        q.addBindValue(names.at(i));
        ok = q.exec();
    }
    if (!ok && error) *error = q.lastError().text();
    q.finish();
    return ok;
}

// The largest ring radius a load keeps when the screen size is not known yet.
constexpr int kUnknownScreenRingLimit = 2048;

} // namespace

namespace {
// The storage that operator new just handed out, known to be zero. Any other storage (a static, a
// placement) gets the vertex arrays cleared by the constructor.
thread_local const void* zeroedStorage = nullptr;
} // namespace

void* CammerSingleton::operator new(std::size_t size)
{
    // calloc: a block this large comes straight from fresh zeroed pages, which stay unmapped
    // until written. Even reading them would map them, so the constructor must not look.
    void* p = std::calloc(1, size);
    if (!p) throw std::bad_alloc();
    zeroedStorage = p;
    return p;
}

void CammerSingleton::operator delete(void* p) noexcept { std::free(p); }

CammerSingleton::CammerSingleton(int camera) : cameraIndex(camera)
{
    std::fill(&roiCount[0], &roiCount[0] + kPasses, 0);
    for (auto* a : {&paramA, &paramB, &paramC, &function, &shapeKind})
        std::fill(&(*a)[0][0], &(*a)[0][0] + kPasses * kRoisPerPass, 0);
    std::fill(&ngOutput[0], &ngOutput[0] + kRoisPerPass, 0);
    std::fill(&detectValues[0][0], &detectValues[0][0] + kPasses * 8, 0);
    const bool zeroed = zeroedStorage == this;
    zeroedStorage = nullptr;
    for (int p = 0; p < kPasses; ++p) {
        for (int r = 0; r < kRoisPerPass; ++r) {
            rects[p][r].init();
            rings[p][r].init();
            if (zeroed) polygons[p][r].initZeroedStorage();
            else polygons[p][r].init();
        }
    }
}

QString CammerSingleton::tableName() const { return QStringLiteral("cammer%1").arg(cameraIndex); }

cv::Rect CammerSingleton::roiRect(int pass, int roi) const
{
    if (pass < 0 || pass >= kPasses || roi < 0 || roi >= kRoisPerPass) return cv::Rect();
    QRect r;
    switch (shapeKind[pass][roi]) {
    case ShapeRect: r = rects[pass][roi].imageRect; break;
    case ShapeRing: r = rings[pass][roi].imageBounds; break;
    case ShapePolygon: r = polygons[pass][roi].imageBounds; break;
    default: return cv::Rect();
    }
    return cv::Rect(r.left(), r.top(), r.right() - r.left() + 1, r.bottom() - r.top() + 1);
}

void CammerSingleton::setDefaultRoi(int p, int r, CammerViewData* view)
{
    paramA[p][r] = 3;
    paramB[p][r] = 25;
    paramC[p][r] = 100;
    function[p][r] = FuncDefect;
    shapeKind[p][r] = ShapeRect;
    ngOutput[r] = 0;
    RoiRect& rect = rects[p][r];
    rect.displayRect = QRect(QPoint(50, 50), QPoint(100, 100));
    rect.setScale(view->viewScaleX, view->viewScaleY);
    rect.updateImageRect();
    view->roiMasks[p][r] = rect.mask();
}

QString CammerSingleton::load(CammerViewData* view, QVector<RoiRowFault>* damaged)
{
    QSqlQuery* q = stationHooks().paramQuery();
    if (!q) {
        qCritical().noquote() << "ROI set" << tableName() << "not loaded: no parameter database";
        std::fill(&roiCount[0], &roiCount[0] + kPasses, 0);
        return QStringLiteral("no parameter database");
    }
    return load(view, *q, damaged);
}

QString CammerSingleton::load(CammerViewData* view, QSqlQuery& q, QVector<RoiRowFault>* damaged)
{
    if (!view) return QString();
    const QString table = tableName();
    // A table that is missing or cannot be read is no camera without ROIs: the set stays empty,
    // the caller keeps the camera from judging anything, and nothing is written, so the next
    // start finds the same fault instead of an empty table that looks like a set.
    QString fault = tableFault(q, table);
    bool read = fault.isEmpty();
    const QHash<QString, QString> stored = read ? readTable(q, table, &read) : QHash<QString, QString>();
    if (fault.isEmpty() && !read) fault = q.lastError().text();
    if (!fault.isEmpty()) {
        std::fill(&roiCount[0], &roiCount[0] + kPasses, 0);
        qCritical().noquote() << "ROI set" << table << "could not be loaded from PARAM.db:" << fault;
        return fault;
    }
    const int w = view->imageWidth, h = view->imageHeight;
    const float sx = view->viewScaleX, sy = view->viewScaleY;

    QStringList missingPasses;
    for (int p = 0; p < kPasses; ++p) {
        auto found = stored.constFind(passRowName(p));
        if (found == stored.constEnd()) {
            roiCount[p] = 0;
            missingPasses << passRowName(p);
            continue;
        }
        ValueReader passRow(found.value());
        roiCount[p] = passRow.next();
        for (int i = 0; i < 8; ++i) detectValues[p][i] = passRow.next();
        if (unsigned(roiCount[p]) > unsigned(kRoisPerPass)) {
            stationHooks().warnModal(LanguageTable[0 * kLanguageCount + languageIndex]);
            roiCount[p] = 0;
            continue;
        }
        for (int r = 0; r < roiCount[p]; ++r) {
            found = stored.constFind(roiRowName(p, r));
            if (found == stored.constEnd()) {
                setDefaultRoi(p, r, view);
                continue;
            }
            ValueReader row(found.value());
            paramA[p][r] = row.next();
            paramB[p][r] = row.next();
            paramC[p][r] = row.next();
            function[p][r] = row.next();
            shapeKind[p][r] = row.next();
            ngOutput[r] = row.next();
            const int n = row.next();
            // The NG output picks one of four outputs; anything else (negative too) is output 0.
            if (unsigned(ngOutput[r]) > 3u) ngOutput[r] = 0;
            // A garbled row gives an NG nobody could explain without this line.
            const auto garbled = [&](const QString& what) {
                qWarning().noquote() << "ROI set" << table << "row" << roiRowName(p, r) << what << ":"
                                     << found.value().left(120);
            };
            switch (shapeKind[p][r]) {
            case ShapePolygon: {
                if (n < 1 || n > kMaxPolygonPoints) {
                    garbled(QStringLiteral("has %1 polygon points; the default ROI is used").arg(n));
                    setDefaultRoi(p, r, view);
                    break;
                }
                std::vector<QPoint> pts(static_cast<size_t>(n));
                for (QPoint& pt : pts) {
                    int x = row.next(), y = row.next();
                    clampToView(&x, true, w, h);
                    clampToView(&y, false, w, h);
                    pt = QPoint(x, y);
                }
                RoiPolygon& poly = polygons[p][r];
                poly.setPoints(n, pts.data());
                poly.setScale(sx, sy);
                poly.updateImagePoints();
                view->roiMasks[p][r] = poly.mask();
                break;
            }
            case ShapeRect: {
                int left = row.next(), top = row.next();
                clampToView(&left, true, w, h);
                clampToView(&top, false, w, h);
                int right = row.next(), bottom = row.next();
                clampToView(&right, true, w, h);
                clampToView(&bottom, false, w, h);
                RoiRect& rect = rects[p][r];
                rect.displayRect = QRect(QPoint(left, top), QPoint(right, bottom));
                rect.setScale(sx, sy);
                rect.updateImageRect();
                view->roiMasks[p][r] = rect.mask();
                break;
            }
            case ShapeRing: {
                RoiCircle& ring = rings[p][r];
                int cx = row.next(), cy = row.next();
                clampToView(&cx, true, w, h);
                clampToView(&cy, false, w, h);
                const int packed = row.next();
                ring.centerX = cx;
                ring.centerY = cy;
                ring.radius = packed & 0xFFFF;
                ring.innerRadius = packed >> 16;
                // A ring larger than the screen cannot be drawn or edited, and its mask (a square
                // of twice the radius) would take gigabytes at the largest storable radius.
                const int screen = std::max(gShowW, gShowH);
                const int largest = screen > 0 ? screen : kUnknownScreenRingLimit;
                ring.radius = std::min(ring.radius, largest);
                ring.updateBounds();
                ring.setScale(sx, sy);
                ring.updateImageGeometry();
                view->roiMasks[p][r] = ring.mask();
                break;
            }
            default:
                garbled(QStringLiteral("has no shape (kind %1); the ROI has no area").arg(shapeKind[p][r]));
                break;
            }
            if (row.garbled() > 0) garbled(QStringLiteral("holds %1 values that are no numbers, read as 0").arg(row.garbled()));
            // A corner missing reads as 0: the shape is no longer the one drawn, and every pass of it
            // fails. Its row is named, so that the operator is told which area to draw again.
            if (row.missing() > 0) garbled(QStringLiteral("lacks %1 values of its shape, read as 0").arg(row.missing()));
            if ((row.missing() > 0 || row.garbled() > 0) && damaged) damaged->push_back({p, r});
        }
    }
    execEach(q, QStringLiteral("insert into %1 values(?, '0')").arg(table), missingPasses, QStringList());
    return QString();
}

bool CammerSingleton::save(QString* error)
{
    QSqlQuery* q = stationHooks().paramQuery();
    if (!q) {
        qWarning().noquote() << "ROI set" << tableName() << "not saved: no parameter database";
        if (error) *error = QStringLiteral("no parameter database");
        return false;
    }
    return save(*q, error);
}

bool CammerSingleton::save(QSqlQuery& q, QString* error)
{
    const QString table = tableName();
    QString cause;
    // One transaction: a cut in the middle leaves the previous ROIs whole, and the few hundred
    // statements of a full set are written at once. The write lock is taken up front, so a store
    // another process holds fails here, after the connection's busy time-out, with nothing
    // written. A caller's open transaction is simply joined, and the caller commits.
    const bool ownTransaction = q.exec(QStringLiteral("begin immediate"));
    if (!ownTransaction && !q.lastError().text().contains(QLatin1String("within a transaction")))
        cause = q.lastError().text();
    if (cause.isEmpty() && !q.exec(QStringLiteral("create table if not exists %1(name TEXT, value TEXT)").arg(table)))
        cause = q.lastError().text();
    bool read = cause.isEmpty();
    const QHash<QString, QString> stored = read ? readTable(q, table, &read) : QHash<QString, QString>();
    if (cause.isEmpty() && !read) cause = q.lastError().text();
    // Each kind of statement is compiled once for the whole set: rows that exist are updated, the
    // others inserted, and the rows of ROIs beyond the count deleted.
    QStringList updateNames, updateValues, insertNames, insertValues, deleteNames;
    for (int p = 0; cause.isEmpty() && p < kPasses; ++p) {
        RowText passValue;
        passValue << roiCount[p];
        for (int i = 0; i < 8; ++i) passValue << " " << detectValues[p][i];
        // A pass row that is missing (a table made just now) is inserted: an update of nothing
        // would leave the pass without its ROI count.
        (stored.contains(passRowName(p)) ? updateNames : insertNames) << passRowName(p);
        (stored.contains(passRowName(p)) ? updateValues : insertValues) << passValue.text();

        const int count = std::max(0, std::min(roiCount[p], kRoisPerPass));
        for (int r = 0; r < count; ++r) {
            RowText row;
            row << paramA[p][r] << " " << paramB[p][r] << " " << paramC[p][r] << " " << function[p][r] << " "
                << shapeKind[p][r] << " " << ngOutput[r] << " ";
            switch (shapeKind[p][r]) {
            case ShapeRect: {
                const QRect& d = rects[p][r].displayRect;
                row << "0 " << d.left() << " " << d.top() << " " << d.right() << " " << d.bottom();
                break;
            }
            case ShapeRing: {
                const RoiCircle& c = rings[p][r];
                const int packed = int((unsigned(c.innerRadius) << 16) + unsigned(c.radius));
                row << "0 " << c.centerX << " " << c.centerY << " " << packed;
                break;
            }
            case ShapePolygon: {
                const RoiPolygon& poly = polygons[p][r];
                const int n = std::max(0, std::min(poly.pointCount, kMaxPolygonPoints));
                row << n << " ";
                for (int i = 0; i < n; ++i) row << poly.displayPoints[i].x() << " " << poly.displayPoints[i].y() << " ";
                break;
            }
            default:
                break;
            }
            const QString v = row.text();
            const QString& name = roiRowName(p, r);
            if (stored.contains(name)) {
                updateNames << name;
                updateValues << v;
            } else {
                insertNames << name;
                insertValues << v;
            }
        }
        for (int r = count; r < kRoisPerPass; ++r) {
            const QString& name = roiRowName(p, r);
            if (stored.contains(name)) deleteNames << name;
        }
    }
    if (cause.isEmpty())
        execEach(q, QStringLiteral("update %1 set value=? where name=?").arg(table), updateNames, updateValues, &cause);
    if (cause.isEmpty())
        execEach(q, QStringLiteral("insert into %1(value, name) values(?, ?)").arg(table), insertNames, insertValues, &cause);
    if (cause.isEmpty())
        execEach(q, QStringLiteral("delete from %1 where name=?").arg(table), deleteNames, QStringList(), &cause);
    if (ownTransaction && cause.isEmpty() && !q.exec(QStringLiteral("commit"))) cause = q.lastError().text();
    if (!cause.isEmpty()) {
        qWarning().noquote() << "ROI set" << table << "not saved, the stored set stays as it was:" << cause;
        if (ownTransaction) q.exec(QStringLiteral("rollback"));
        if (error) *error = cause;
        return false;
    }
    // A station that cannot read PARAM.db at its next start judges with the last good copy's ROI
    // sets: they must be the ones just saved, not those of the last settings change.
    if (ownTransaction) keepLastGoodCopy(q);
    return true;
}
