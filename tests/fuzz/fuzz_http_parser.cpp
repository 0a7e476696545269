// Whatever a peer sends, framing and decoding must neither crash nor read out of bounds, and the
// messages found must not depend on how the bytes were split into reads, nor on whether bodies
// were read straight from the device as the session does.
#include "net/httpparser.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {
struct Counter : HttpFramer::Listener {
    int completed = 0;
    int accepted = 0;
    size_t pictureBytes = 0;
    void messageStarted(SCI_ExecObj_Recv& p) override { (void)p.remaining(); }
    void moreBodyBytes(SCI_ExecObj_Recv& p) override { (void)p.remaining(); }
    void messageComplete(SCI_ExecObj_Recv& p) override
    {
        ++completed;
        if (!p.DecodeBody())
            return;
        ++accepted;
        const CTask_FormData r = p.result();
        for (const cv::Mat& m : r.pictures) {
            // Touch every pixel byte, so a picture made over too few bytes is caught.
            for (size_t i = 0; i < m.total() * m.elemSize(); ++i)
                pictureBytes += m.data[i];
        }
        for (const QByteArray& b : r.byteParts)
            pictureBytes += size_t(b.size());
    }
};

void run(const QByteArray& input, int step, Counter& c, int& rc)
{
    HttpFramer framer(1);
    for (int at = 0; at < input.size() && rc == 0; at += step) {
        framer.append(input.mid(at, step));
        rc = framer.process(c);
    }
}
// As the session reads: slices through the buffer, bodies straight from the device.
void runFromDevice(const QByteArray& input, int step, Counter& c, int& rc)
{
    QBuffer device;
    device.setData(input);
    device.open(QIODevice::ReadOnly);
    HttpFramer framer(1);
    while ((rc = framer.process(c)) == 0) {
        if (framer.readBody(device, c) > 0)
            continue;
        const QByteArray bytes = device.read(step);
        if (bytes.isEmpty())
            break;
        framer.append(bytes);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 22))
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    Counter whole, pieces, direct;
    int rcWhole = 0, rcPieces = 0, rcDirect = 0;
    run(input, input.size(), whole, rcWhole);
    run(input, 1 + data[size - 1] % 61, pieces, rcPieces);
    runFromDevice(input, 1 + data[0] % 61, direct, rcDirect);
    for (const Counter* other : {&pieces, &direct}) {
        const int rcOther = other == &pieces ? rcPieces : rcDirect;
        if (rcWhole == 0 && rcOther == 0 &&
            (whole.completed != other->completed || whole.accepted != other->accepted ||
             whole.pictureBytes != other->pictureBytes))
            std::abort();
    }
    return 0;
}
