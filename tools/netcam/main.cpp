// netcam: a simulated network camera for trying the station by hand. It answers the control
// routes on one port and pictures on another, on loopback addresses (127.0.0.2 ... 127.0.0.9 all
// work on lo, so several cameras share the fixed ports).
#include "tools/netcam/simnetcam.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <iterator>
#include <list>

// Each simulated camera is a pair of SimNetCamera objects, one per port, given the same faults and
// picture settings. Returns 2 for unusable settings and 1 when a port cannot be opened.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription("Simulated network camera");
    p.addHelpOption();
    p.addOption({"address", "Loopback address of the first camera.", "ip", "127.0.0.2"});
    p.addOption({"cameras", "Number of cameras, on consecutive addresses (at most 8).", "n", "1"});
    p.addOption({"port", "Control port.", "port", "10401"});
    p.addOption({"pic-port", "Picture port.", "port", "10402"});
    p.addOption({"width", "Picture width.", "n", "64"});
    p.addOption({"height", "Picture height.", "n", "48"});
    p.addOption({"channels", "Picture channels (1 to 4).", "n", "3"});
    p.addOption({"image", "Picture content from this image file, scaled to the picture size.", "file"});
    p.addOption({"refuse", "Refuse connections."});
    p.addOption({"close", "Accept connections and close them at once."});
    p.addOption({"late", "Answer this many ms late.", "ms", "0"});
    p.addOption({"drop", "Never answer."});
    p.addOption({"wrong-size", "Send pictures of half the configured size."});
    p.addOption({"no-result", "Answer JSON without \"result\"."});
    p.addOption({"no-picture", "Answer picture requests with an empty picture part."});
    p.addOption({"lie-length", "Announce this many body bytes more than are sent.", "n", "0"});
    p.addOption({"chunked", "Send answers with \"Transfer-Encoding: chunked\"."});
    p.addOption({"stall", "Send only this many bytes of every answer, then nothing.", "n", "-1"});
    p.addOption({"drop-after", "Send only this many bytes of every answer, then drop the connection.", "n", "-1"});
    // Prints help or reports an unknown option and exits by itself, so the code below sees only a
    // command line that parsed.
    p.process(app);

    SimNetCamera::Faults f;
    f.refuse = p.isSet("refuse");
    f.closeOnAccept = p.isSet("close");
    f.answerDelayMs = p.value("late").toInt();
    f.drop = p.isSet("drop");
    f.wrongSizePicture = p.isSet("wrong-size");
    f.missingResult = p.isSet("no-result");
    f.noPicture = p.isSet("no-picture");
    f.lieLengthBy = p.value("lie-length").toLongLong();
    f.chunked = p.isSet("chunked");
    f.stallAfterBytes = p.value("stall").toInt();
    f.dropAfterBytes = p.value("drop-after").toInt();
    // Any one of these four faults turns rawWire on. For the two byte limits 0 counts as set,
    // which is why their defaults are -1: --stall 0 turns it on, leaving the option out does not.
    f.rawWire = f.lieLengthBy != 0 || f.chunked || f.stallAfterBytes >= 0 || f.dropAfterBytes >= 0;
    const QHostAddress first(p.value("address"));
    const int count = p.value("cameras").toInt();
    // A host name such as localhost is refused, because QHostAddress parses addresses without
    // resolving names. The IPv6 loopback address is refused too, since the cameras' addresses are
    // counted up from an IPv4 number.
    if (first.isNull() || !first.isLoopback() || first.protocol() != QAbstractSocket::IPv4Protocol) {
        qCritical() << "netcam listens on loopback addresses only, not" << p.value("address");
        return 2;
    }
    // Text that is not a number converts to 0 and is refused here as well.
    if (count < 1 || count > 8) {
        qCritical() << "netcam runs 1 to 8 cameras, not" << p.value("cameras");
        return 2;
    }
    // A list builds each camera in place and never moves it, so references to earlier ones stay
    // valid as more are added. Being declared after app, the cameras are destroyed before it.
    std::list<SimNetCamera> cams;
    for (int i = 0; i < count; ++i) {
        const QHostAddress address(first.toIPv4Address() + quint32(i));
        if (!address.isLoopback()) {
            qCritical() << "netcam: camera" << i + 1 << "would leave the loopback network";
            return 2;
        }
        // Control port first, picture port second: the pairing after this loop takes the last
        // element as the picture side and the one before it as the control side.
        for (quint16 port : {quint16(p.value("port").toUInt()), quint16(p.value("pic-port").toUInt())}) {
            cams.emplace_back();
            SimNetCamera& cam = cams.back();
            // Faults, parameters and picture are all in place before start(), so no request can
            // meet a half-configured camera.
            cam.faults = f;
            cam.params.insert("width", p.value("width").toInt());
            cam.params.insert("height", p.value("height").toInt());
            cam.params.insert("channels", p.value("channels").toInt());
            if (p.isSet("image") && !cam.loadSource(p.value("image"))) {
                qCritical() << "netcam: cannot read image" << p.value("image");
                return 2;
            }
            if (!cam.start(address, port)) {
                qCritical() << "netcam: cannot listen on" << address.toString() << port;
                return 1;
            }
        }
        // The picture port serves in the format the station asked for on the control port.
        std::prev(cams.end())->followFormatOf(*std::prev(cams.end(), 2));
        qInfo().noquote() << "netcam: camera" << i + 1 << "on" << address.toString();
    }
    // The cameras are locals of main, so they live for as long as the event loop runs.
    return app.exec();
}
