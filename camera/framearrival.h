#pragma once
// Word from the camera intake that a new frame has landed. The detection cycle waits for pictures
// taken after a pass fell due; it is woken by this rather than looking again and again, so the
// pass starts as soon as the last camera it needs has delivered.
#include <functional>

namespace frameArrival {
// Called on the thread that delivered the frame (a driver's grab thread), for every frame, so it
// must be quick and thread-safe. Empty: nobody listens. Replacing or clearing it waits for a call
// in progress to return, so a listener that goes away is never called afterwards.
void setListener(std::function<void()> listener);
// A driver calls this after its newest frame can be taken.
void announce();
}  // namespace frameArrival
