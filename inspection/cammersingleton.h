#pragma once
// Every ROI of one camera view: for each of the eight detection passes up to 50 ROIs, each with a
// detection function, three parameters, a shape and the NG output its failure drives. Kept in the
// table "cammer<camera>" of "PARAM.db", one row per pass ("detect<p>") and one per ROI
// ("ROI<p>-<r>"); the geometry is stored in display pixels.
//
// One large plain object (about 52 MB, nearly all polygon vertex arrays): the camera plug-in gets
// a pointer to it, so the fields keep their order. Allocated with `new`, which hands out zeroed
// pages that stay unmapped until an ROI really uses them.
#include "inspection/roishapes.h"

#include <QMetaType>
#include <QVector>

#include <cstddef>
#include <type_traits>

class QSqlQuery;
struct CammerViewData;

// A stored ROI row that lacks values its shape needs (a corner, a radius, a polygon's points) or
// holds words that are no numbers: the ROI is loaded as read, missing values as 0.
struct RoiRowFault {
    int pass;
    int roi;
};

constexpr int kPasses = 8;
constexpr int kRoisPerPass = 50;

// Detection function codes of an ROI.
enum RoiFunction : int {
    FuncDefect = 0,
    FuncSpot = 1,
    FuncIgnore = 2,
    FuncPosition = 3,
    FuncBlackArea = 4,
    FuncWhiteArea = 5,
    FuncSimilarity = 6,
    FuncWhiteNumber = 7,
    FuncNone = 8,
    FuncTemperature = 9,
    FuncAngleCorrection = 10,
};

// Which of an ROI slot's three shapes is in use.
enum RoiShapeKind : int {
    ShapeRect = 1,
    ShapePolygon = 2,
    ShapeRing = 4,
};

class CammerSingleton {
public:
    explicit CammerSingleton(int cameraIndex);
    ~CammerSingleton() = default;

    // Zeroed storage; the constructor then leaves the vertex arrays untouched.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    static void* operator new[](std::size_t) = delete;

    // Fills the set from its table and writes each mask it builds into view->roiMasks; every
    // shape takes the view's scale. Returns why the table could not give the set (missing, not
    // readable, no database): the set is then empty and must not judge; empty when loaded.
    // `damaged`, when given, receives every ROI row that lacks values or holds no numbers.
    QString load(CammerViewData* view, QVector<RoiRowFault>* damaged = nullptr);
    QString load(CammerViewData* view, QSqlQuery& query, QVector<RoiRowFault>* damaged = nullptr);
    // Writes the set to its table: pass rows, ROI rows (inserted or updated), and deletes the
    // rows of ROIs beyond the count. One transaction, taken with the write lock up front: true
    // when every row was written and committed; otherwise false, `error` says why (a full disk,
    // the store held by another process, a read-only file) and the table is as it was.
    bool save(QString* error = nullptr);
    bool save(QSqlQuery& query, QString* error = nullptr);

    // The ROI's image rectangle (x, y, width, height) from its shape kind; empty for another kind.
    cv::Rect roiRect(int pass, int roi) const;

    int cameraIndex;
    int roiCount[kPasses];
    int paramA[kPasses][kRoisPerPass];
    int paramB[kPasses][kRoisPerPass];
    int paramC[kPasses][kRoisPerPass];
    int function[kPasses][kRoisPerPass];
    RoiRect rects[kPasses][kRoisPerPass];
    RoiCircle rings[kPasses][kRoisPerPass];
    RoiPolygon polygons[kPasses][kRoisPerPass];
    int shapeKind[kPasses][kRoisPerPass];
    int ngOutput[kRoisPerPass];  // one per ROI number, shared by all passes
    int detectValues[kPasses][8];

private:
    QString tableName() const;
    void setDefaultRoi(int pass, int roi, CammerViewData* view);
};

static_assert(std::is_standard_layout<CammerSingleton>::value, "handed to the camera plug-ins as plain data");

// The camera view hands the set to its camera plug-in in a QVariant (registered as "CammerSingleton *").
Q_DECLARE_METATYPE(CammerSingleton*)
