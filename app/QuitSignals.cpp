/*
 * Turns SIGTERM and SIGINT into a quit on the message thread through a pipe. The handler only
 * writes a byte to the pipe's non-blocking write end. The event loop calls back once the read end
 * polls readable, and that callback drains the pipe and asks the application to quit. The
 * destructor restores the default handlers before it closes the pipe.
 */
#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t signalWriteFd = -1;
constexpr int quitSignalNumbers[] { SIGTERM, SIGINT };

extern "C" void writeSignalToPipe (int)
{
    // Write may change errno under the interrupted code, so the handler puts it back.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (signalWriteFd, &byte, 1);
    errno = savedErrno;
}

void setHandler (int signalNumber, void (*handler) (int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (signalNumber, &action, nullptr);
}
} // namespace

QuitSignals::QuitSignals()
{
    // On failure no handler is installed, and pipeFds stay -1, so the destructor does nothing.
    if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    signalWriteFd = pipeFds[1];
    juce::LinuxEventLoop::registerFdCallback (pipeFds[0], [this] (int fd) { handlePendingSignals (fd); });

    for (auto signalNumber : quitSignalNumbers)
        setHandler (signalNumber, writeSignalToPipe);
}

QuitSignals::~QuitSignals()
{
    if (pipeFds[0] < 0)
        return;

    for (auto signalNumber : quitSignalNumbers)
        setHandler (signalNumber, SIG_DFL);

    juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
    signalWriteFd = -1;
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
}

void QuitSignals::handlePendingSignals (int readFd)
{
    char buffer[16];

    // Reads until the non-blocking pipe is empty, so several signals that arrive together give one
    // quit call.
    while (::read (readFd, buffer, sizeof (buffer)) > 0)
    {
    }

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
