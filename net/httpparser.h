#pragma once
// Reading the message format back: framing a byte stream into messages and parsing each one into
// a task record. Everything here comes from the network, so every size is checked before use.
#include "net/taskrecord.h"

#include <QByteArray>
#include <QString>
#include <memory>

// Incremental parser of one message: built from its header block, fed the body, decoded once.
class SCI_ExecObj_Recv_Base {
public:
    SCI_ExecObj_Recv_Base(const QByteArray& headerBlock, int sessionId);
    virtual ~SCI_ExecObj_Recv_Base() = default;

    virtual void append(const QByteArray& bytes);
    virtual QByteArray data() const { return bodyBytes; }
    virtual QString header() const { return headerText; }
    virtual int remaining() const = 0;
    virtual bool DecodeBody() = 0;
    virtual CTask_FormData result() const = 0;

    int sessionId;
    QString headerText;
    QByteArray bodyBytes;
};

class SCI_ExecObj_Recv : public SCI_ExecObj_Recv_Base {
public:
    SCI_ExecObj_Recv(const QByteArray& headerBlock, int sessionId);

    void append(const QByteArray& bytes) override;
    int remaining() const override;
    bool DecodeBody() override;
    CTask_FormData result() const override { return task; }

    static bool ParseJsonBody(const QByteArray& body, CTask_FormData& task);
    static bool ParseMultipartBody(const QByteArray& boundary, const QByteArray& body, CTask_FormData& task);
    static bool ParseOctetStreamBody(const QByteArray& body, CTask_FormData& task);

    QString requestMethod;  // "Response" for a status line
    QString requestPath;
    QString userAgent;  // the task id, spaces removed
    QString contentType;
    int contentLength = 0;
    // "Transfer-Encoding: chunked": a body this format has no way to frame.
    bool chunked = false;
    CTask_FormData task;
};

// Frames a connection's byte stream into messages. The owner appends what it reads and calls
// process(), which frames until no further progress is possible and reports at three points.
class HttpFramer {
public:
    // A message may announce at most this many body bytes: enough for the largest camera frame
    // with room to spare, and no peer can make the station buffer more.
    static constexpr int kMaxBodyBytes = 64 * 1024 * 1024;
    // A header block (with any junk lines before its start line) may be at most this long.
    static constexpr int kMaxHeaderBytes = 64 * 1024;

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void messageStarted(SCI_ExecObj_Recv& parser) = 0;
        virtual void moreBodyBytes(SCI_ExecObj_Recv& parser) = 0;
        virtual void messageComplete(SCI_ExecObj_Recv& parser) = 0;
    };

    explicit HttpFramer(int sessionId) : sessionId_(sessionId) {}

    void append(const QByteArray& bytes);
    // 0, or -1 when the peer broke the limits above or sent a chunked body: the connection must
    // be dropped (the buffer and the message in progress are then discarded).
    int process(Listener& listener);

    bool inMessage() const { return parser_ != nullptr; }
    int buffered() const;

private:
    void moveBody();

    int sessionId_;
    QByteArray buffer_;
    int pos_ = 0;  // bytes of buffer_ already framed
    std::unique_ptr<SCI_ExecObj_Recv> parser_;
    bool busy_ = false;
};
