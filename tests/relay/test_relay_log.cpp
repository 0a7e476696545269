// Everything the relay has to say goes into its own log file (cnt_net/workspace/log_video), never
// straight to standard error where nobody at the station reads it: the muxer's set-up and encode
// errors and FFmpeg's own complaints alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "app/logmanager.h"
#include "relay/agentlink.h"
#include "relay/cmux.h"

namespace {

// Standard error of this process, redirected into a file while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : path_(path)
    {
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(path.toLocal8Bit().constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { restore(); }
    QByteArray restore()
    {
        if (saved_ >= 0) {
            fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString path_;
    int saved_ = -1;
};

} // namespace

TEST(RelayLog, EncoderErrorsGoToTheRelaysLogFileNotToStandardError)
{
    QTemporaryDir dir;
    new LogManager(nullptr, dir.filePath("log_video"), QString());
    QByteArray err;
    {
        StderrCapture capture(dir.filePath("stderr.txt"));
        // x264 takes no odd sizes for 4:2:0: the encoder cannot open.
        CMux mux;
        FixedAgentLink agent;
        mux.SetAgentLink(&agent);
        mux.Initialize(33, 33, 1000000, 20, "127.0.0.1", 10431, "test", "1");
        EXPECT_FALSE(mux.ready());
        err = capture.restore();
    }
    QFile log(dir.filePath("log_video/log.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("Could not open video codec:")) << text.toStdString();
    EXPECT_TRUE(text.contains("libx264")) << "FFmpeg's own reason is in the log too:\n" << text.toStdString();
    EXPECT_FALSE(err.contains("Could not")) << err.toStdString();
    EXPECT_FALSE(err.contains("libx264")) << err.toStdString();
}
