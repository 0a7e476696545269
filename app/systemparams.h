#pragma once
// The station's global settings: one plain record, kept twice (the live record that the whole
// station reads, and the copy that the settings screens edit), and its store in the parameter
// database. The record must stay a plain value: fixed-size fields, no pointers, copied whole.
//
// Every stored setting is declared once, in app/settingslist.h: its field here, its positions in
// the store, the repair of every load and the controls that edit it (with its other names). The
// fields below that list are worked out by the station and never stored.
#include <QHash>
#include <QString>
#include <QStringList>

#include <type_traits>

class QSqlQuery;

enum MachineKind : int {
    MachineStandard = 0,   // "Standard"
    MachineTwoColor = 1,   // "Two-color"
    MachineTurntable = 2,  // "Turntable"
};

#include "app/settingslist.h"

struct SystemParams {
#define ME_DECLARE_FIELD(type, name, dims) type name dims;
#define ME_DECLARE_GLOBAL(type, name, dims)
#define ME_DECLARE_SETTING(where, type, name, dims, ...) ME_DECLARE_##where(type, name, dims)
    ME_SETTINGS(ME_DECLARE_SETTING)
#undef ME_DECLARE_SETTING
#undef ME_DECLARE_GLOBAL
#undef ME_DECLARE_FIELD

    // Worked out from the settings, never stored.
    MachineKind machineKind;     // kind in force: the stored kind at the last load (pendingMachineKind is the chosen one)
    int triggerInput[8];         // per pass: IO input; 255 = either input of a two-sided machine. Also
                                 // passTriggerInput (run screens), trigInputA / trigInputB (entries 0
                                 // and 1, settings screens); not the settings screens' passTriggerInput
                                 // (ioRowMode).
    int inputInvert[8];          // per input; also inputInverted
    int passEnable[8];           // per pass; also passEnabled
    int validSerialCount;        // stored camera serial numbers of valid length; also expectedCameraCount
    int parameterGroup;          // active parameter group, kept in "sysadd.txt"; also paramGroupIndex

    // The all-zero record with passEnable[1] = 1 and detectNum = 2. Touches no file.
    SystemParams();

    // Fills the record from table sysparam of the parameter database (paramQuery) and of the
    // serial database (serialQuery), "sysadd.txt" and "name.txt"; sets the globals languageIndex,
    // passCount, ioSignalCaptions and cameraSerialNumbers, and *sideSelect for side modes 0 and 1
    // when sideSelect is given. Inserts missing default rows and a missing "sysadd.txt".
    // Returns why the stores did not give this machine's settings: PARAM.db or SN.db could not be
    // read (locked, unreadable, not open), or PARAM.db lacks a row the load never inserts. Empty
    // when the load is whole. The record then holds defaults and must not run the machine.
    // `report` (when given) tells what of PARAM.db was read. A row the load inserts that PARAM.db
    // lacks is taken from `copyRows` (the rows of the last good copy) when they hold it; else it
    // gets the factory's values.
    struct LoadReport {
        bool settingsRead = false;  // whole (a fault may still be SN.db's)
        bool boardRead = false;     // the rows of the IO board's port and polarities at least
        QStringList takenFromCopy;  // rows PARAM.db lacked, read from copyRows and inserted so
        QStringList defaulted;      // rows PARAM.db lacked, inserted with the factory's values
        bool boardDefaulted = false;  // among them a row of the board's port or polarities
    };
    QString loadAll(QSqlQuery& paramQuery, QSqlQuery& serialQuery, int* sideSelect = nullptr, LoadReport* report = nullptr,
                    const QHash<QString, QString>* copyRows = nullptr);
    // The stored settings of table sysparam as the load repairs them, and nothing else: no row is
    // inserted, no file read or written, no global set. What drives the IO board before the rest
    // of the station has started. Empty when the record is this machine's settings, else why not
    // (a row of the board's polarities missing among them: the factory's values say nothing of
    // this machine).
    QString readStored(QSqlQuery& paramQuery);
    // Writes every numeric row and the password, all or nothing: true when every row was written
    // (a missing row is inserted), false with nothing changed otherwise. After a save in a
    // transaction of its own, a last-known-good copy of the store is kept (app/storefiles.h).
    bool saveAll(QSqlQuery& paramQuery) const;
    // Rewrites "sysadd.txt" from parameterGroup.
    void writeSysAdd() const;
    // Reads key from sysparam; inserts it with value "0" when it has no row.
    static void readOrInsert(QSqlQuery& paramQuery, const QString& key);
};

static_assert(std::is_trivially_copyable<SystemParams>::value, "the record is copied whole");
static_assert(std::is_standard_layout<SystemParams>::value, "the record is a plain value");

// The repairs that every load applies to the live record: the rules of app/settingslist.h, in its
// order. languageIndex is repaired along with it.
void applyLoadRules(SystemParams& params, int& languageIndex);

// Every row of table sysparam of `file` (name -> value; the first of a name), read-only; empty
// when it cannot be read.
QHash<QString, QString> storedRows(const QString& file, int busyTimeoutMs);

// The language stored in `file`, read as the file lies (a lock another program holds does not
// keep it); -1 when it cannot be read. Only for texts: nothing that drives the machine.
int storedLanguage(const QString& file);

// readStored on `file`, opened read-only (waiting up to `busyTimeoutMs` for another process's
// lock); *out is changed only when the settings were read whole. Empty on success, else why not.
QString readStoredSettings(const QString& file, SystemParams* out, int busyTimeoutMs);

// The one way a screen saves the settings: SystemParams::saveAll on the parameter database that
// start-up opened ("PARAM.db", connection "dbIn"). False, with nothing written, when that database
// is not open or the save failed.
bool saveSystemParams(const SystemParams& params);

// The operator vouched for `params` as this machine's settings (the IO page seen and confirmed):
// they are saved, PARAM.db's mark of settings not this machine's goes (app/paramorigin.h) and the
// last good copy is made of them. False when any of it failed (the mark then stays).
bool confirmSystemParams(const SystemParams& params);
// A last good copy of the parameter database as it is now (before the station restarts onto a
// package that may replace it). False when none was made.
bool keepSystemParamsCopy();

extern SystemParams* systemParams;       // the live record
extern int passCount;                    // passes of a moulding cycle: 2 Standard, 4 two-sided
extern QString ioSignalCaptions[8];      // captions of the eight IO signals
extern char cameraSerialNumbers[8][100]; // stored serial per camera position, NUL-terminated
