// ioboard: a simulated IO board for driving a running station by hand.
//   ioboard LINK      makes LINK point at the board's terminal (run the station with
//                     MOLDEYE_SERIAL_PREFIX so that its port is LINK), then reads commands:
//   in HEX            set the input word (bit 0 mould open end, 1 safety door, 3 ejector back)
//   pulse BIT         raise input BIT for 300 ms
//   out               print the output word the station last sent
//   log               print and clear the commands received (other than polls)
//   unplug / plug     pull the board's cable and put it back
//   drop N | corrupt N | split on|off | delay MS | garbage HEX...
//   quit
#include "tools/ioboard/simioboard.h"

#include <QByteArray>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ioboard LINK\n");
        return 2;
    }
    SimIoBoard board(QString::fromLocal8Bit(argv[1]));
    if (!board.plug()) {
        std::fprintf(stderr, "could not open a pseudo-terminal\n");
        return 1;
    }
    std::printf("board on %s (link %s)\n", board.slavePath().toLocal8Bit().constData(), argv[1]);
    std::string line;
    while (std::printf("> "), std::fflush(stdout), std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "in") {
            unsigned v = 0;
            in >> std::hex >> v;
            board.setInputs(v);
        } else if (cmd == "pulse") {
            int bit = 0;
            in >> bit;
            board.setInputs(1u << bit);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            board.setInputs(0);
        } else if (cmd == "out") {
            std::printf("outputs 0x%03x\n", board.outputs());
        } else if (cmd == "log") {
            for (const auto& c : board.commands())
                if (c.command != 2) std::printf("%lld cmd %d value 0x%04x\n", static_cast<long long>(c.ms), c.command, c.value);
            board.clearCommands();
        } else if (cmd == "unplug") {
            board.unplug();
        } else if (cmd == "plug") {
            board.plug();
        } else if (cmd == "drop" || cmd == "corrupt" || cmd == "delay") {
            int n = 0;
            in >> n;
            if (cmd == "drop") board.dropNext(n);
            else if (cmd == "corrupt") board.corruptNext(n);
            else board.delayReplies(n);
        } else if (cmd == "split") {
            std::string on;
            in >> on;
            board.splitReplies(on == "on");
        } else if (cmd == "garbage") {
            QByteArray bytes;
            unsigned b;
            while (in >> std::hex >> b) bytes.append(char(b));
            board.sendGarbage(bytes);
        } else if (cmd == "quit") {
            break;
        } else if (!cmd.empty()) {
            std::printf("unknown command\n");
        }
    }
    return 0;
}
