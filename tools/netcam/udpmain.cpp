// netcamudp: the UDP side of a simulated Tav network camera, for the rig's peer namespaces. It
// answers discovery on 3956 with its acknowledgement broadcast to 10400, takes a new address on
// force-IP (and moves its control and picture servers there), and records time sync and daemon
// restart. Every event is one line on standard error, for the tests to read. With --image the
// pictures show that file, read again whenever it changes, so a script can put a stuck part into
// the mould between two cycles; "picture sent twice" tells when the station has it.
// A real camera has a processor of its own: the pictures are served from a thread of their own,
// and the simulator runs ahead of ordinary programs (nice -10) unless --share-cpu says it is to
// compete with them, so that on a loaded test machine only the station's behaviour decides.
#include "tools/netcam/simnetcam.h"
#include "tools/netcam/udpsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

void say(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string field(const std::string& s, size_t at, size_t size)
{
    const std::string f = s.substr(at, size);
    return f.substr(0, f.find('\0'));
}

struct Camera {
    std::string ifname, ip, mask, gateway, serial, model;
    unsigned char mac[6] = {2, 0, 0, 0, 0, 1};
    SimNetCamera control;
    SimNetCamera pictures;  // lives in pictureThread from the start
    QThread pictureThread;
    QString imageFile;
    QDateTime imageStamp;
    int asksSinceImage = -1;  // picture requests since the image file was taken; -1 once told
    bool ignoreAddressChange = false;  // a camera that says nothing to force-IP and stays where it is

    ~Camera()
    {
        onPictureThread([this] { pictures.stop(); });
        pictureThread.quit();
        pictureThread.wait();
    }
    // Runs `job` on the picture server's thread and waits for it.
    template <typename Job>
    void onPictureThread(Job job)
    {
        if (pictureThread.isRunning()) QMetaObject::invokeMethod(&pictures, job, Qt::BlockingQueuedConnection);
        else job();
    }
    bool startServers()
    {
        const QHostAddress address(QString::fromStdString(ip));
        bool served = false;
        onPictureThread([&] { served = pictures.start(address, 10402); });
        return control.start(address, 10401) && served;
    }
    void stopServers()
    {
        control.stop();
        onPictureThread([this] { pictures.stop(); });
    }
    // Both servers show the image file; a file being replaced is taken at the next look.
    void reloadImage()
    {
        const QDateTime stamp = QFileInfo(imageFile).lastModified();
        if (imageFile.isEmpty() || stamp == imageStamp) return;
        bool loaded = false;
        onPictureThread([&] { loaded = pictures.loadSource(imageFile); });
        if (loaded && control.loadSource(imageFile)) {
            imageStamp = stamp;
            asksSinceImage = 0;
            say("image " + imageFile.toStdString());
        }
    }
    // The station asks for one picture at a time: its third request since the file was taken
    // means it has two pictures of it. A test waits for that line instead of guessing the time.
    void pictureAsked(const CTask_FormData& request)
    {
        if (asksSinceImage < 0 || !request.path.endsWith(QLatin1String("/getpic"))) return;
        if (++asksSinceImage == 3) {
            asksSinceImage = -1;
            say("picture sent twice");
        }
    }

    std::string ackHeader(uint16_t code, uint16_t length) const
    {
        std::string h(8, '\0');
        h[2] = char(code >> 8), h[3] = char(code & 255), h[4] = char(length >> 8), h[5] = char(length & 255);
        h[7] = 1;
        return h;
    }
    // The fields both acknowledgements share (offsets 0..23 of the payload).
    void putAddresses(std::string& p, uint32_t requester) const
    {
        std::memcpy(&p[0], mac, 6);
        udpsim::putBe32(p, 8, requester);
        udpsim::putBe32(p, 12, udpsim::ipValue(ip));
        udpsim::putBe32(p, 16, udpsim::ipValue(mask));
        udpsim::putBe32(p, 20, udpsim::ipValue(gateway));
    }
    void handle(const std::string& d, uint32_t from)
    {
        if (d.size() < 8 || uint8_t(d[0]) != 0x42 || uint8_t(d[1]) != 0x11 || udpsim::getBe16(d, 6) != 1) {
            say("bad header, " + std::to_string(d.size()) + " bytes");
            return;
        }
        const uint16_t code = udpsim::getBe16(d, 2), length = udpsim::getBe16(d, 4);
        if (size_t(length) + 8 != d.size()) {
            say("bad length " + std::to_string(length) + " in " + std::to_string(d.size()) + " bytes");
            return;
        }
        if (code == 0x0002 && length == 0) {
            say("discovery from " + udpsim::dotted(from));
            std::string p(216, '\0');
            putAddresses(p, from);
            std::memcpy(&p[24], "Tav", 3);
            std::memcpy(&p[56], model.data(), std::min<size_t>(model.size(), 31));
            std::memcpy(&p[168], serial.data(), std::min<size_t>(serial.size(), 31));
            udpsim::broadcast(ip, 10400, ackHeader(0x0003, 216) + p);
        } else if (code == 0x0004 && length == 56) {
            if (d.find_first_not_of('\0', 8) < 20 || d[8 + 24 + 31] != '\0' ||
                d.find_first_not_of('\0', 8 + 24 + field(d, 32, 32).size()) != std::string::npos) {
                say("bad force-ip padding");
                return;
            }
            if (field(d, 32, 32) != serial) return; // another camera's
            if (ignoreAddressChange) {
                say("forceip ignored");
                return;
            }
            const std::string newIp = udpsim::dotted(udpsim::getBe32(d, 20));
            const std::string newMask = udpsim::dotted(udpsim::getBe32(d, 24));
            const std::string newGw = udpsim::dotted(udpsim::getBe32(d, 28));
            const std::string oldIp = ip;
            if (!ifname.empty() && !udpsim::setInterfaceAddress(ifname, udpsim::ipValue(newIp), udpsim::ipValue(newMask))) {
                say("cannot take " + newIp);
                return;
            }
            ip = newIp, mask = newMask, gateway = newGw;
            stopServers();
            const bool moved = startServers();
            say("forceip " + ip + " " + mask + " " + gateway + (moved ? " control moved" : " control lost"));
            std::string p(56, '\0');
            putAddresses(p, from);
            std::memcpy(&p[24], serial.data(), std::min<size_t>(serial.size(), 31));
            udpsim::broadcast(ip, 10400, ackHeader(0x0005, 56) + p);
        } else if (code == 0x0082 && length == 16) {
            uint32_t kind = 0;
            int64_t value = 0;
            for (int i = 3; i >= 0; --i) kind = (kind << 8) | uint8_t(d[8 + size_t(i)]);
            for (int i = 7; i >= 0; --i) value = int64_t(uint64_t(value) << 8 | uint8_t(d[16 + size_t(i)]));
            if (d.find_first_not_of('\0', 12) < 16) say("bad write padding");
            else if (kind == 1) say("timesync " + std::to_string(value));
            else if (kind == 2 && value == 0) say("reboot");
            else say("bad write kind " + std::to_string(kind));
        } else {
            say("unknown command " + std::to_string(code));
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription("UDP side of a simulated network camera (test rig peers only)");
    p.addHelpOption();
    p.addOption({"ip", "Camera address.", "ip"});
    p.addOption({"mask", "Netmask.", "mask", "255.255.255.0"});
    p.addOption({"gateway", "Default gateway.", "ip", "0.0.0.0"});
    p.addOption({"mac", "Last byte of the MAC (02:00:00:00:00:xx).", "n", "1"});
    p.addOption({"serial", "Serial text.", "text", "SIMCAM0001"});
    p.addOption({"model", "Model text.", "text", "TAV-SIM"});
    p.addOption({"interface", "Interface that takes the new address on force-IP.", "name"});
    p.addOption({"watch", "Also report anything that arrives on this port.", "port", "10411"});
    p.addOption({"width", "Picture width.", "n", "64"});
    p.addOption({"height", "Picture height.", "n", "48"});
    p.addOption({"channels", "Picture channels (1 to 4).", "n", "3"});
    p.addOption({"image", "Picture content from this image file (read again when it changes).", "file"});
    p.addOption({"share-cpu", "Compete for the processor as an ordinary program (for tests about load)."});
    p.addOption({"ignore-address-change", "Neither take nor acknowledge a new address (force-IP)."});
    p.process(app);
    if (!udpsim::inPrivateNamespace()) {
        say("netcamudp broadcasts: it runs only inside the test rig's namespaces");
        return 2;
    }
    // Before any thread is made: each thread takes the priority of the one that makes it.
    if (!p.isSet("share-cpu") && setpriority(PRIO_PROCESS, 0, -10) != 0)
        say("netcamudp: cannot run ahead of ordinary programs, competing with them");
    Camera cam;
    cam.ip = p.value("ip").toStdString();
    cam.mask = p.value("mask").toStdString();
    cam.gateway = p.value("gateway").toStdString();
    cam.serial = p.value("serial").toStdString();
    cam.model = p.value("model").toStdString();
    cam.ifname = p.value("interface").toStdString();
    cam.mac[5] = static_cast<unsigned char>(p.value("mac").toInt());
    cam.ignoreAddressChange = p.isSet("ignore-address-change");
    for (SimNetCamera* server : {&cam.control, &cam.pictures})
        for (const char* key : {"width", "height", "channels"}) server->params.insert(key, p.value(key).toInt());
    // The picture port serves in the format the station asked for on the control port.
    cam.pictures.followFormatOf(cam.control);
    cam.imageFile = p.value("image");
    // The picture server's own thread; what it reports is handled on this one.
    cam.pictures.moveToThread(&cam.pictureThread);
    cam.pictureThread.setObjectName(QStringLiteral("pictures"));
    cam.pictureThread.start();
    for (SimNetCamera* server : {&cam.control, &cam.pictures})
        QObject::connect(server, &SimNetCamera::sigRequestSeen, &app, [&cam](const CTask_FormData& r) { cam.pictureAsked(r); });
    cam.reloadImage();
    if (!cam.imageFile.isEmpty() && cam.imageStamp.isNull()) {
        say("netcamudp: cannot read image " + cam.imageFile.toStdString());
        return 2;
    }
    QTimer imageWatch;
    QObject::connect(&imageWatch, &QTimer::timeout, [&] { cam.reloadImage(); });
    if (!cam.imageFile.isEmpty()) imageWatch.start(200);
    const int cmd = udpsim::boundSocket("0.0.0.0", 3956);
    const int watch = udpsim::boundSocket("0.0.0.0", p.value("watch").toInt());
    if (cmd < 0 || watch < 0 || !cam.startServers()) {
        say("netcamudp: cannot bind");
        return 1;
    }
    QSocketNotifier cmdReady(cmd, QSocketNotifier::Read);
    QObject::connect(&cmdReady, &QSocketNotifier::activated, [&] {
        std::string d;
        uint32_t from = 0;
        int port = 0;
        if (udpsim::receive(cmd, 0, &d, &from, &port)) cam.handle(d, from);
    });
    QSocketNotifier watchReady(watch, QSocketNotifier::Read);
    QObject::connect(&watchReady, &QSocketNotifier::activated, [&] {
        std::string d;
        uint32_t from = 0;
        int port = 0;
        if (udpsim::receive(watch, 0, &d, &from, &port)) say("stray datagram on the watched port");
    });
    say("netcamudp ready " + cam.ip);
    return app.exec();
}
