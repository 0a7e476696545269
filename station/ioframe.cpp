/*
 * Builds command frames and manages the reply buffer, where append() fills the end, the header's
 * scan() reads from the front and compact() moves the unread tail down.
 */
#include "station/ioframe.h"

#include <cstring>

quint8 checksum8(const quint8* bytes, int count)
{
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<quint8>(sum & 0xFFu);
}

IoFrame IoFrame::make(int command, int value)
{
    // For example make(1, 0x0234) gives 5F 01 34 02 96 F5, 0x96 being the sum of the first four
    // bytes.
    IoFrame f;
    f.bytes[0] = 0x5F;
    f.bytes[1] = static_cast<quint8>(command);
    f.bytes[2] = static_cast<quint8>(value & 0xFF);
    f.bytes[3] = static_cast<quint8>((value >> 8) & 0xFF);
    f.bytes[4] = checksum8(f.bytes, 4);
    f.bytes[5] = 0xF5;
    return f;
}

int IoReplyScanner::append(const quint8* data, int count)
{
    if (count <= 0) return 0;
    const int room = kCapacity - fill_;
    const int take = count <= room ? count : room;
    std::memcpy(buffer_ + fill_, data, static_cast<size_t>(take));
    fill_ += take;
    return count - take;
}

void IoReplyScanner::compact(int consumed)
{
    fill_ -= consumed;
    // The ranges can overlap, hence memmove.
    if (consumed > 0 && fill_ > 0) std::memmove(buffer_, buffer_ + consumed, static_cast<size_t>(fill_));
}
