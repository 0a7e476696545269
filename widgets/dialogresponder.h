#pragma once
// Who answers the kit's message and question boxes. On the station nobody does: the operator taps
// and the question box waits in its own event loop. A test installs a responder instead, which
// sees every message and question and answers the questions at once, so that screens that ask
// "are you sure?" run without a person in front of them.
#include <QString>

class ChooseBox;
class WarnBox;

class DialogResponder {
public:
    virtual ~DialogResponder() = default;

    // A question box runs. The answer is its result: 1 YES (or Confirm), 0 NO (or Cancel). The box
    // is given so that the responder can fill in what the box holds (a date, a choice) first.
    virtual int answer(ChooseBox* box, const QString& question) = 0;
    // A message box shows `message` (also a new text while it is already open). True confirms it.
    virtual bool message(WarnBox* box, const QString& message) = 0;

    // The responder in use; none on the station.
    static DialogResponder* instance();
    // Installs a responder; nullptr removes it.
    static void setInstance(DialogResponder* responder);
};
