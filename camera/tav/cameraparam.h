#pragma once
// The Tav camera's parameter description as it last reported it: one entry per key, each a
// small object with the current "value" and its "max" and "min". The station mostly hands out
// the bare values, sometimes the whole entry.
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

class CameraParam {
public:
    // Copies the requested keys into out, in list order: the entry's "value" (an invalid variant
    // when it has none), or with full the whole entry as a map. Keys the cache lacks are skipped
    // and leave out as it was; keys out holds already are overwritten.
    void extract(const QStringList& keys, QVariantMap& out, bool full) const;
    // Whether every value is one setparams carries as a plain number or text: int, double or
    // string. An empty map passes.
    static bool checkValueTypes(const QVariantMap& params);

    // Replaced as a whole by every getparams answer, never edited member by member.
    QJsonObject paramCache;
};
