// tarnwick-midi-bus: the user-space stand-in for the sequencer core. Serves
// $TARNWICK_MIDI_DIR/bus.sock until SIGTERM or SIGINT.
#include "BusServer.h"
#include "PrivateDirectory.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main()
{
    const char* dir = std::getenv ("TARNWICK_MIDI_DIR");
    const std::string path = dir != nullptr ? dir : "";
    if (const std::string why = tarnwick::seqbus::preparePrivateDirectory (path); !why.empty())
    {
        std::fprintf (stderr, "tarnwick-midi-bus: %s\n", why.c_str());
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGINT);
    sigprocmask (SIG_BLOCK, &stopSignals, nullptr);
    // A bus whose owner died would hold its owner's output pipes open forever.
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    signal (SIGPIPE, SIG_IGN);
    const int stopFd = signalfd (-1, &stopSignals, SFD_CLOEXEC);

    tarnwick::seqbus::BusServer server (path + "/bus.sock");
    if (const std::string why = server.listen(); !why.empty())
    {
        std::fprintf (stderr, "tarnwick-midi-bus: %s\n", why.c_str());
        return 1;
    }
    std::printf ("ready %s/bus.sock\n", path.c_str());
    std::fflush (stdout);
    server.run (stopFd);
    return 0;
}
