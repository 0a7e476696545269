#pragma once
// The serial frames of the IO board. Commands (station to board) are 6 bytes, replies (board to
// station) 8 bytes; both start with 0x5F, end with 0xF5 and carry an 8-bit additive checksum of
// everything before it.
#include <QtGlobal>

// 8-bit additive sum of `count` bytes (0 for none).
quint8 checksum8(const quint8* bytes, int count);

enum IoCommand { IoSetOutputs = 1, IoPollInputs = 2, IoQueryA = 3, IoQueryB = 4 };

struct IoFrame {
    quint8 bytes[6];
    // A command frame; `value` travels as 16-bit little endian.
    static IoFrame make(int command, int value);
};

// Finds 8-byte replies in the bytes the board sends, resynchronising one byte at a time on
// anything that is not a whole valid reply. Fixed 1024-byte buffer, no allocation.
class IoReplyScanner {
public:
    static constexpr int kCapacity = 1024;
    static constexpr int kReplySize = 8;

    // Appends what fits; returns how many bytes had to be dropped because the buffer was full.
    int append(const quint8* data, int count);
    // Calls `onReply` for every valid reply in order, consumes them and the garbage before them,
    // and keeps an incomplete tail for the next read. Needs at least 8 bytes to do anything.
    template <typename OnReply>
    void scan(OnReply&& onReply);
    int fill() const { return fill_; }
    void clear() { fill_ = 0; }

private:
    void compact(int consumed);
    quint8 buffer_[kCapacity];
    int fill_ = 0;
};

// Reply contents of a type-2 report.
inline quint32 ioReplyInputs(const quint8* r) { return quint32(r[2]) | (quint32(r[3] & 3u) << 8); }
inline quint32 ioReplyEcho(const quint8* r) { return quint32(r[4]) | (quint32(r[5] & 3u) << 8); }

template <typename OnReply>
void IoReplyScanner::scan(OnReply&& onReply)
{
    if (fill_ < kReplySize) return;
    int pos = 0;
    while (fill_ - pos >= kReplySize) {
        const quint8* r = buffer_ + pos;
        if (r[0] == 0x5F && r[6] == checksum8(r, 6) && r[7] == 0xF5) {
            onReply(r);
            pos += kReplySize;
        } else {
            ++pos;
        }
    }
    compact(pos);
}
