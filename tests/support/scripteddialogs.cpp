/*
 * Replaces the global dialog responder while it lives and puts the earlier one back at its end, so
 * nested instances must end in reverse order.
 */
#include "tests/support/scripteddialogs.h"

ScriptedDialogs::ScriptedDialogs() : previous_(DialogResponder::instance()) { DialogResponder::setInstance(this); }

ScriptedDialogs::~ScriptedDialogs() { DialogResponder::setInstance(previous_); }

void ScriptedDialogs::queueAnswers(std::initializer_list<int> answers)
{
    for (int a : answers) answers_.enqueue(a);
}

int ScriptedDialogs::answer(ChooseBox* box, const QString& question)
{
    questions << question;
    // Runs before the queue is checked, so the hook may still queue this box's answer.
    if (beforeAnswer) beforeAnswer(box);
    if (answers_.isEmpty()) {
        ++unscripted;
        return 0;
    }
    return answers_.dequeue() ? 1 : 0;
}

bool ScriptedDialogs::message(WarnBox*, const QString& text)
{
    messages << text;
    return confirmMessages;
}
