/*
 * Picks requested entries out of the cached parameter description and checks value types.
 */
#include "camera/tav/cameraparam.h"

void CameraParam::extract(const QStringList& keys, QVariantMap& out, bool full) const
{
    for (const QString& key : keys) {
        const auto it = paramCache.constFind(key);
        if (it == paramCache.constEnd())
            continue;
        // An entry that is a bare 5 ends up as an invalid variant, or as an empty map with full.
        const QJsonObject entry = it.value().toObject();  // not an object: empty
        if (full)
            out.insert(key, entry.toVariantMap());
        else
            out.insert(key, entry.contains(QStringLiteral("value")) ? entry.value(QStringLiteral("value")).toVariant()
                                                                     : QVariant());
    }
}

bool CameraParam::checkValueTypes(const QVariantMap& params)
{
    for (const QVariant& v : params) {
        // Types must match exactly: a bool or 64-bit integer fails, although QVariant could
        // convert it.
        const int t = v.userType();
        if (t != QMetaType::Int && t != QMetaType::Double && t != QMetaType::QString)
            return false;
    }
    return true;
}
