#pragma once
// Runs the event loop until a condition holds or the time runs out: tests that wait for queued
// signals, timers or another thread's work without fixed sleeps.
#include <functional>

// True as soon as `done` holds; false when `timeoutMs` passed first.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for `ms` (for a peer that must see some seconds of traffic).
void processEventsFor(int ms);

// How many times longer than on an idle machine a step may take now: the load per core this
// process may run on (the last minute's average, or what is runnable now when more), at least 1
// and at most 12. A test whose timing depends on the machine (a peer's start, a capture tool, a
// frame's way through the encoder) takes its budget from this, so a machine whose every core is
// busy slows it down instead of failing it.
double machineLoadFactor();
// `ms` stretched by machineLoadFactor().
int loadScaledMs(int ms);

// Polls `done` every 20 ms until it holds (true) or `timeoutMs` passed (false), without running
// this process's event loop: for a child process, a peer or another thread doing the work.
bool waitFor(const std::function<bool()>& done, int timeoutMs);
