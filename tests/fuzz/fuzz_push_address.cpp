// The agent's answer to the push-address request, as the push connection takes it: the first
// line of the input is the stream name from the command line, the rest the answer's JSON body.
// Whatever comes, the muxer either refuses it or holds a push path that fits its request line.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "relay/agentlink.h"
#include "relay/cmux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int nl = input.indexOf('\n');
    const QByteArray name = nl < 0 ? QByteArray() : input.left(nl);
    const QJsonDocument doc = QJsonDocument::fromJson(nl < 0 ? input : input.mid(nl + 1));

    FixedAgentLink agent;
    agent.setAnswer(true, doc.object());
    agent.setNameOverride(QString::fromLatin1(name));
    CMux mux; // not initialised: the address request needs no encoder
    mux.SetAgentLink(&agent);
    if (mux.GetCdn()) {
        // Formats the PUT line; with no socket the send fails, which is all right here.
        if (mux.OnRequest() > 1023)
            abort();
    }
    return 0;
}
