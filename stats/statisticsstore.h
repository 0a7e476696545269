#pragma once
// The production statistics: OK and NG results per clock hour, camera and pass, kept for the
// current production day (08:00 to 08:00) in "ResStatistics.db" and archived to
// "./ResStatistics/<yyyy-MM-dd>.db" when the next day begins. "restime.txt" holds the day's start.
//
// The day is a tree of 81 nodes, one per row "C<camera>_D<pass>" (8 = all cameras / all passes):
// the root (C8_D8) with one all-camera node per pass (C8_Dp) and one node per camera (Cc_D8),
// each camera node with one leaf per pass (Cc_Dp). Results are counted into leaves only; the
// aggregates of the shown day are summed from the leaves whenever it is set.
// GUI thread only.
#include "app/storefiles.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>

class QDateTime;

struct StatisticsNode {
    QList<int> okCounts;  // 24, clock hour 0..23
    QList<int> ngCounts;
    // morning NG, morning OK, night NG, night OK, day NG, day OK
    int shiftSums[6] = {0, 0, 0, 0, 0, 0};
    QVector<StatisticsNode> passNodes;    // 8 below camera nodes and the root
    QVector<StatisticsNode> cameraNodes;  // 8 below the root only
};

class StatisticsStore {
public:
    // Opens "ResStatistics.db" (restored from "ResStatisticsNULL.db" when missing or damaged),
    // loads today's counts and reads the day start from "restime.txt".
    StatisticsStore();
    ~StatisticsStore();
    StatisticsStore(const StatisticsStore&) = delete;
    StatisticsStore& operator=(const StatisticsStore&) = delete;

    // Begins a new production day when the clock stands 86400 s or more after the stored start,
    // or before it: counting starts from zero and the old day is archived. A day whose last counts
    // cannot be saved, or whose file cannot be archived (a full disk), waits in memory and is
    // saved and archived at the next save or check that can; the new day's counts wait with it.
    void checkNewDay();
    // Counts one result in clock hour `hour` (0..23) of camera 0..7 and pass 0..7, saves the day
    // and renews the statistics screen while it shows today. Always 1.
    int record(int hour, bool ok, int camera, int pass);
    // The run cycle's entry: one result of `camera` and `pass`, in the hour of the stats clock.
    int countResult(int camera, int pass, bool ok);
    // Tries again what waits in memory: today's counts and ended days not saved, a day file or day
    // start not read yet, a day start not written. The station calls it with the record's held rows (every
    // cycle's counters, the minute's date check), so that counts held on a full disk or a locked
    // file are saved as soon as the file takes them, not only with the next counted result. A try
    // that failed a moment ago is not repeated at once (under a lock each waits the busy
    // time-out). True when nothing waits.
    bool saveHeld();
    // Every count is in a file: nothing waits in memory for room or for a lock.
    bool allKept() const { return !todayUnsaved_ && endedDays_.isEmpty() && !dayStartUnsaved_; }
    // The day file could not be read (another process held it locked): what `todayResults` and the
    // screen show is only what was counted since, until it is read and added to.
    bool dayUnread() const { return todayUnread_; }
    // What today's day holds of camera 0..7 over all its passes: results (OK and NG) and NG results.
    void todayResults(int camera, int& results, int& ng) const;

    // The shown day. period 0 morning shift (hours 8..19), 1 night shift (20..23, 0..7), 2 day;
    // camera and pass 8 select the aggregates.
    int sum(int period, bool ok, int camera, int pass) const;
    QList<int> hourSlice(int period, bool ok, int camera, int pass) const;
    void showToday();
    // Loads the shown day from another statistics database.
    void showDay(QSqlQuery query);

    // The date on which the current production day began, "yyyy-MM-dd".
    QString dayText() const { return dayText_; }
    quint32 dayStart() const { return dayStart_; }

    static constexpr int kMorning = 0;
    static constexpr int kNight = 1;
    static constexpr int kDay = 2;

private:
    // Reads the rows in use into `tree` (zeros first); false, with the cause, at the first row that
    // cannot be read (a file another process holds locked): then `tree` is no view of the file.
    bool loadTree(StatisticsNode& tree, QSqlQuery& query, QString* error = nullptr);
    // `tree` holds only counts made since the day file could not be read: the file's counts are
    // read now and `tree` added to them. False, with the cause, while the file cannot be read.
    bool addToStored(StatisticsNode& tree, QString* error);
    // Logs (once a minute per cause) and tells the station that the day file cannot be read.
    void notRead(const QString& what, const QString& cause);
    // Saves today after every ended day is archived; false while counts wait in memory.
    bool saveToday();
    bool saveTodayNow();
    // Writes `tree` into the day file in one transaction; false, with the cause in `error`.
    bool saveTree(const StatisticsNode& tree, QString* error);
    // Opens the day file, started from the template when it is missing.
    bool openDayFile(QString* error);
    // Logs (once per failure) and tells the station that `file` is not kept.
    void notKept(const QString& file, const QString& what, const QString& cause);
    // Begins the new production day in memory when it is due; true when it did.
    bool turnDay();
    // Saves and archives the days that ended, oldest first; false while one is left.
    bool archiveEndedDays();
    void readDayStart();
    // A "restime.txt" that could not be read at the start, read again: its day start is taken.
    // False while it still cannot be read.
    bool rereadDayStart();
    void writeDayStart();
    void ensureScreen();

    StatisticsNode todayTree;
    StatisticsNode shownTree;
    QSqlDatabase db;
    QSqlQuery query;
    quint32 dayStart_ = 0;
    QString dayText_;
    bool todayUnsaved_ = false;     // todayTree holds counts the day file does not
    // The day file could not be read: todayTree holds only what was counted since, and nothing is
    // saved over the file before its counts are read and added to.
    bool todayUnread_ = false;
    bool dayStartUnsaved_ = false;  // "restime.txt" does not hold dayStart_
    bool dayStartUnread_ = false;   // "restime.txt" could not be read: dayStart_ is taken from the day file
    // Days that ended while their counts could not be saved or their file archived.
    struct EndedDay {
        StatisticsNode tree;
        QString dayText;
        bool unsaved;
        bool unread;  // the tree holds only counts made since the day file could not be read
    };
    QList<EndedDay> endedDays_;
    KeepWatch keep_;
    qint64 lastFailedTryMs_ = -1;  // monotonic end of the last save that waited for a lock and failed
    bool lockedOut_ = false;       // a statement of this save found the file held by another process
};

// The one store; null while statistics are off (the main window makes it at start-up).
extern StatisticsStore* statisticsStore;

// The 08:00 of the production day that `time` falls in (the previous calendar day before 08:00).
QDateTime productionDayStart(const QDateTime& time);
// A fresh tree: 81 nodes of zeros.
StatisticsNode emptyStatisticsTree();
// Sums the aggregates and shift sums of `tree` from its 64 leaves.
void sumStatisticsTree(StatisticsNode& tree);
// The node of (camera, pass) in `tree`; 8 selects the aggregate. Null outside 0..8.
StatisticsNode* statisticsNode(StatisticsNode& tree, int camera, int pass);
const StatisticsNode* statisticsNode(const StatisticsNode& tree, int camera, int pass);
