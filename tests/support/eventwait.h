#pragma once
// Runs the event loop until a condition holds or the time runs out: tests that wait for queued
// signals, timers or another thread's work without fixed sleeps.
#include <functional>

// True as soon as `done` holds; false when `timeoutMs` passed first.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for `ms` (for a peer that must see some seconds of traffic).
void processEventsFor(int ms);
