#pragma once

// JUCE creates its timer thread with the first timer but starts it only from the event loop, and
// the thread counts every timer's period from its own start. The panel starts its 2000 ms timer
// while it is built, before the event loop first runs, and then runs the first device search (500 ms
// with a device that answers): its first timer pass would come that much later than one period.
// This runs the event loop until a timer of its own has fired, so that the timer thread already
// runs when the panel starts its timer. On the message thread, before any window exists.
void startFrameworkTimerThread();
