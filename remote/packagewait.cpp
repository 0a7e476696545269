#include "remote/packagewait.h"

#include "app/languagetable.h"
#include "widgets/dialogframe.h"

#include <QDebug>
#include <QThread>

namespace updatepackage {

namespace {
QString text(int row) { return LanguageTable[row * kLanguageCount + languageIndex]; }
constexpr int kRowChecking = 627;
constexpr int kRowCancel = 124;
constexpr int kRowUncheckable = 660;
}  // namespace

QString uncheckableKindText() { return text(kRowUncheckable); }

Waited runWhileWaiting(const std::function<bool(const std::atomic<bool>& cancel)>& job)
{
    std::atomic<bool> cancel{false};
    std::atomic<bool> result{false};
    CComp_DiaWait wait([&] { result = job(cancel); }, nullptr);
    wait.offerCancel(text(kRowChecking), text(kRowCancel), [&cancel] {
        qInfo() << "package check: cancelled by the operator";
        cancel = true;
    });
    wait.exec();
    // exec() may end early (a close from outside): the task still runs until it has returned.
    wait.worker()->wait();
    // A job that got to its end before it saw the request has done its work: that is what counts.
    if (result) return Waited::Done;
    return cancel ? Waited::Cancelled : Waited::Failed;
}

}  // namespace updatepackage
