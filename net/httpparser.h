#pragma once
// Reading the message format back: framing a byte stream into messages and parsing each one into
// a task record. Everything here comes from the network, so every size is checked before use.
#include "net/taskrecord.h"

#include <QByteArray>
#include <QIODevice>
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

// The body is kept in one block that pictures can share: a picture of the message is a view of
// its pixel bytes in that block, never a copy, and the block lives as long as any picture of it.
class SCI_ExecObj_Recv : public SCI_ExecObj_Recv_Base {
public:
    SCI_ExecObj_Recv(const QByteArray& headerBlock, int sessionId);

    void append(const QByteArray& bytes) override;
    QByteArray data() const override;
    int remaining() const override;
    bool DecodeBody() override;
    CTask_FormData result() const override { return task; }

    // Room for the rest of the body, at the end of what arrived so far; the caller writes at
    // most `room` bytes there and reports them with bodyGrew.
    char* bodySpace(int& room);
    void bodyGrew(int n) { bodySize_ += n; }
    // A block to keep the body in, when it is large enough and nobody else holds it.
    void offerStore(const cv::Mat& store);
    cv::Mat takeStore() { return std::move(store_); }

    static bool ParseJsonBody(const QByteArray& body, CTask_FormData& task);
    // With `owner` holding the body's bytes, pictures are views into it; otherwise copies.
    static bool ParseMultipartBody(const QByteArray& boundary, const QByteArray& body, CTask_FormData& task,
                                   const cv::Mat& owner = cv::Mat());
    static bool ParseOctetStreamBody(const QByteArray& body, CTask_FormData& task);

    QString requestMethod;  // "Response" for a status line
    QString requestPath;
    QString userAgent;  // the task id, spaces removed
    QString contentType;
    int contentLength = 0;
    // "Transfer-Encoding: chunked": a body this format has no way to frame.
    bool chunked = false;
    CTask_FormData task;

private:
    void reserveBody(qint64 needed);

    cv::Mat store_;  // one row of bytes; its first bodySize_ are the body
    int bodySize_ = 0;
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
    // While a body is being received and nothing else is buffered, reads the body's next bytes
    // from `device` straight into their place (reporting them as more body bytes). Returns the
    // bytes read; 0 when this is not the moment, and the caller reads into append() instead.
    qint64 readBody(QIODevice& device, Listener& listener);

    bool inMessage() const { return parser_ != nullptr; }
    int buffered() const;

private:
    void moveBody();

    int sessionId_;
    QByteArray buffer_;
    int pos_ = 0;  // bytes of buffer_ already framed
    std::unique_ptr<SCI_ExecObj_Recv> parser_;
    bool busy_ = false;
    // The last body block, offered to the next message once whoever took its pictures let go:
    // a stream of equal pictures then needs no fresh memory.
    cv::Mat spare_;
};
