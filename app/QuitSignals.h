#pragma once

// Turns SIGTERM (as at log-out) and SIGINT into the running application's
// systemRequestedQuit on the message thread. The handler itself only writes a
// byte to a pipe; the message thread's event loop reads it and calls JUCE.
class QuitSignals
{
public:
    QuitSignals();
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    void handlePendingSignals (int readFd);

    int pipeFds[2] { -1, -1 };
};
