// Whatever a statistics day file holds in a value text (short, long, huge or non-numeric), reading
// it fills at most the 24 hours, and a text the store wrote reads back as the same counts.
#include "stats/hourcounts.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    QList<int> counts;
    for (int h = 0; h < 24; ++h) counts.append(0);
    readHourCounts(text, counts);
    if (counts.size() != 24) std::abort();
    QList<int> again;
    for (int h = 0; h < 24; ++h) again.append(0);
    readHourCounts(hourCountsText(counts), again);
    if (again != counts) std::abort();
    return 0;
}
