#pragma once
// A scripted operator for the kit's message and question boxes: installed for its lifetime, it
// answers every question box at once from a queue of answers and records every message and
// question shown, so that tests of any screen run its "are you sure?" paths without a person.
#include "widgets/dialogresponder.h"

#include <QQueue>
#include <QStringList>
#include <functional>
#include <initializer_list>

class ScriptedDialogs : public DialogResponder {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // The answers of the next questions, in order: 1 YES (Confirm), 0 NO (Cancel).
    void queueAnswers(std::initializer_list<int> answers);
    // Forgets the answers no question took (a screen that refused before it asked).
    void dropAnswers() { answers_.clear(); }
    // Runs with the box before each answer (to set the date of a time dialog, pick a choice...).
    std::function<void(ChooseBox*)> beforeAnswer;
    // Confirm every message as soon as it shows (the default leaves it open, as nobody tapped).
    bool confirmMessages = false;

    QStringList questions;  // every question asked, in order
    QStringList messages;   // every message shown, in order
    int unscripted = 0;     // questions asked with no answer queued: answered NO, the safe choice

    int answer(ChooseBox* box, const QString& question) override;
    bool message(WarnBox* box, const QString& message) override;

private:
    QQueue<int> answers_;
    DialogResponder* previous_;
};
