#pragma once
// What a connection session needs of its reactor: the timing stamps of a reply on its way in.
#include <QString>
#include <QVariantList>

class TaskTimingSink {
public:
    virtual ~TaskTimingSink() = default;
    // Invokes the TcpTsk_Info slot `slotName` on the record of a pending synchronous request with
    // this id; ids the reactor does not wait for are ignored.
    virtual void updateTaskTiming(const QString& taskId, const char* slotName, const QVariantList& params) = 0;
};
