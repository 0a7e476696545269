/*
 * Answers shell commands from a list of scripted replies and logs each one. The four kinds of call
 * take the same path: lock the mutex, append the command to the log, look up a reply, and turn its
 * status and output into that call's own kind of result.
 */
#include "tests/support/fakeshellrunner.h"

#include <QBuffer>

FakeShellRunner::FakeShellRunner() { ShellRunner::setInstance(this); }
FakeShellRunner::~FakeShellRunner() { ShellRunner::setInstance(nullptr); }

// Call with mutex_ held: the returned pointer aims into replies_, which script() may reallocate.
// Matching is unanchored, so the pattern "mount" also answers "umount /mnt".
const FakeShellRunner::Reply* FakeShellRunner::find(const QString& command) const
{
    for (const Reply& r : replies_)
        if (r.pattern.match(command).hasMatch()) return &r;
    return nullptr;
}

int FakeShellRunner::run(const QString& command)
{
    QMutexLocker l(&mutex_);
    commands_ << command;
    const Reply* r = find(command);
    return r ? r->status : 0;
}

int FakeShellRunner::capture(const QString& command, QByteArray* output)
{
    QMutexLocker l(&mutex_);
    commands_ << command;
    const Reply* r = find(command);
    if (output) *output = r ? r->output : QByteArray();
    return r ? r->status : 0;
}

bool FakeShellRunner::startDetached(const QString& command)
{
    QMutexLocker l(&mutex_);
    commands_ << command;
    detached_ << command;
    const Reply* r = find(command);
    return r ? r->status == 0 : true;
}

QIODevice* FakeShellRunner::startReading(const QString& command, QObject* parent)
{
    QMutexLocker l(&mutex_);
    commands_ << command;
    const Reply* r = find(command);
    if (r && r->status != 0) return nullptr;
    auto* b = new QBuffer(parent);
    // The data goes in before open(), because QBuffer ignores setData() once it is open.
    b->setData(r ? r->output : QByteArray());
    b->open(QIODevice::ReadOnly);
    return b;
}

void FakeShellRunner::script(const QString& regex, int status, const QByteArray& output)
{
    QMutexLocker l(&mutex_);
    replies_.push_back(Reply{QRegularExpression(regex), status, output});
}

QStringList FakeShellRunner::commands() const
{
    QMutexLocker l(&mutex_);
    return commands_;
}

QStringList FakeShellRunner::detached() const
{
    QMutexLocker l(&mutex_);
    return detached_;
}

void FakeShellRunner::clear()
{
    QMutexLocker l(&mutex_);
    // Only the logs are emptied; replies added by script() keep answering.
    commands_.clear();
    detached_.clear();
}
