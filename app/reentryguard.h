#pragma once
// Refuses a nested call of a slot or an exchange that must not run inside itself. The run tick can
// be reached again from within its own result handling (an output change, a dialog's local event
// loop); a nested tick is simply dropped: the next tick reads the input edges, which are not lost.
// A camera discovery waits for answers in local event loops, in which another view's watchdog
// asks for one: the nested one is refused, and its caller looks again at its next tick.
class ReentryGuard {
public:
    explicit ReentryGuard(bool& busy) : busy_(busy), entered_(!busy) { if (entered_) busy_ = true; }
    ~ReentryGuard() { if (entered_) busy_ = false; }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;
    bool entered() const { return entered_; }

private:
    bool& busy_;
    bool entered_;
};
