#pragma once

#include <chrono>

// Blocks the calling thread, here the message thread, for at least the given time. A handled
// signal (the quit signals among them) ends a single sleep early, and SA_RESTART does not
// restart one: so this sleeps to a deadline on the steady clock, again for whatever is left,
// until the deadline has passed.
void blockingPause (std::chrono::milliseconds duration);
