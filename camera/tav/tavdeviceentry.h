#pragma once
// One discovered Tav camera as the handle API hands it out. The driver reads only the serial and
// the address; the rest of the record is room it never touches.
#include <QByteArray>
#include <cstring>

struct TavDeviceEntry {
    char serial[32] = {};     // device identifier, NUL-terminated when shorter
    char ipAddress[32] = {};  // dotted IPv4, NUL-terminated
    char reserved[192] = {};

    // Both texts are cut so that the terminating NUL always fits.
    void setSerial(const QByteArray& text) { copyText(serial, sizeof serial, text); }
    void setIpAddress(const QByteArray& text) { copyText(ipAddress, sizeof ipAddress, text); }
    QByteArray ipText() const { return QByteArray(ipAddress, int(strnlen(ipAddress, sizeof ipAddress))); }
    QByteArray serialText() const { return QByteArray(serial, int(strnlen(serial, sizeof serial))); }

private:
    static void copyText(char* dst, size_t size, const QByteArray& text)
    {
        const size_t n = qMin(size - 1, size_t(text.size()));
        std::memset(dst, 0, size);
        std::memcpy(dst, text.constData(), n);
    }
};
