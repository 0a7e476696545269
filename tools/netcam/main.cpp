// netcam: a simulated network camera for trying the station by hand. It answers the control
// routes on one port and pictures on another, on a loopback address (127.0.0.2 ... 127.0.0.9
// all work on lo, so several cameras share the fixed ports).
#include "tools/netcam/simnetcam.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription("Simulated network camera");
    p.addHelpOption();
    p.addOption({"address", "Loopback address to listen on.", "ip", "127.0.0.2"});
    p.addOption({"port", "Control port.", "port", "10401"});
    p.addOption({"pic-port", "Picture port.", "port", "10402"});
    p.addOption({"width", "Picture width.", "n", "64"});
    p.addOption({"height", "Picture height.", "n", "48"});
    p.addOption({"channels", "Picture channels (1 to 4).", "n", "3"});
    p.addOption({"refuse", "Refuse connections."});
    p.addOption({"close", "Accept connections and close them at once."});
    p.addOption({"late", "Answer this many ms late.", "ms", "0"});
    p.addOption({"drop", "Never answer."});
    p.addOption({"wrong-size", "Send pictures of half the configured size."});
    p.addOption({"no-result", "Answer JSON without \"result\"."});
    p.process(app);

    SimNetCamera::Faults f;
    f.refuse = p.isSet("refuse");
    f.closeOnAccept = p.isSet("close");
    f.answerDelayMs = p.value("late").toInt();
    f.drop = p.isSet("drop");
    f.wrongSizePicture = p.isSet("wrong-size");
    f.missingResult = p.isSet("no-result");
    const QHostAddress address(p.value("address"));
    if (address.isNull() || !address.isLoopback()) {
        qCritical() << "netcam listens on loopback addresses only, not" << p.value("address");
        return 2;
    }
    SimNetCamera control, pictures;
    for (SimNetCamera* cam : {&control, &pictures}) {
        cam->faults = f;
        cam->params.insert("width", p.value("width").toInt());
        cam->params.insert("height", p.value("height").toInt());
        cam->params.insert("channels", p.value("channels").toInt());
    }
    if (!control.start(address, quint16(p.value("port").toUInt())) ||
        !pictures.start(address, quint16(p.value("pic-port").toUInt()))) {
        qCritical() << "netcam: cannot listen on" << address.toString();
        return 1;
    }
    return app.exec();
}
