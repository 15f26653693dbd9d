// alsa-utils, which nobody here wrote, as the check that the stand-in behaves
// like the sequencer: aconnect -l lists what a real sequencer would list, and
// aseqdump sees the device's version reply.
#include "SeqClient.h"
#include "VirtualMidiSystem.h"
#include "support/SkipOrFail.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

// Declared so that posix_spawnp can hand each tool this process's own environment.
extern char** environ;

using tarnwick::testbed::seqShimLoaded;
using tarnwick::testbed::VirtualMidiSystem;

namespace
{
// A program started with this process's environment (so preloaded, and on
// this test's bus), its standard output captured.
struct Tool
{
    // A value of -1 means either not started or already reaped. Both finish and the destructor
    // skip signals and waits in that case.
    pid_t pid = -1;
    int out = -1;

    // The child's standard output is dup2'd onto the pipe's write end. The parent then closes its
    // copy of that end, so read sees EOF once the child exits. If pipe2 fails, out and pid stay
    // -1.
    explicit Tool (std::vector<std::string> argv)
    {
        int p[2];
        if (pipe2 (p, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, p[1], STDOUT_FILENO);
        // The char pointers point into argv's strings, which live until the constructor returns,
        // well after the spawn.
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back (a.data());
        args.push_back (nullptr);
        if (posix_spawnp (&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        close (p[1]);
        out = p[0];
    }

    // Everything it printed, after it exits (SIGTERM first when asked).
    std::string finish (bool terminate = false)
    {
        if (pid > 0 && terminate)
            kill (pid, SIGTERM);
        std::string text;
        char buffer[4096];
        ssize_t n;
        // Reads until EOF, which comes only when the tool has exited. Without terminate this
        // blocks until the tool stops by itself, so aseqdump is finished with terminate set.
        while ((n = read (out, buffer, sizeof buffer)) > 0)
            text.append (buffer, static_cast<std::size_t> (n));
        if (pid > 0)
            waitpid (pid, nullptr, 0);
        pid = -1;
        return text;
    }

    // A tool still running when its Tool goes out of scope is killed and reaped, so no child
    // outlives the test.
    ~Tool()
    {
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        if (out >= 0)
            close (out);
    }
};

std::string withoutPids (const std::string& text)
{
    // Client pids change from run to run, so they are masked before listings are compared.
    return std::regex_replace (text, std::regex ("pid=[0-9]+"), "pid=P");
}

class AlsaUtils : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!seqShimLoaded())
            SKIP_OR_FAIL_UNDER_CI ("libtarnwick-seqshim is not preloaded (run through ctest)");
        if (access ("/usr/bin/aconnect", X_OK) != 0 || access ("/usr/bin/aseqdump", X_OK) != 0)
            SKIP_OR_FAIL_UNDER_CI ("alsa-utils is not installed (scripts/install-deps)");
        // Starts the device with the given version arguments. The empty string is the success
        // result.
        ASSERT_EQ (midi.startDevice ({ "--version", "0:1:0:99:31" }), "");
    }

    VirtualMidiSystem midi;
};
} // namespace

TEST_F (AlsaUtils, AconnectListsSystemAndTheDeviceAsOnARealSequencer)
{
    // Port names in the listing are padded with spaces to a fixed width, hence the trailing
    // blanks.
    const std::string expected = "client 0: 'System' [type=kernel]\n"
                                 "    0 'Timer           '\n"
                                 "    1 'Announce        '\n"
                                 "client "
                                 + std::to_string (midi.deviceClient())
                                 + ": 'Tarnwick' [type=user,pid=P]\n"
                                   "    0 'Tarnwick        '\n";
    EXPECT_EQ (withoutPids (Tool ({ "aconnect", "-l" }).finish()), expected);
}

TEST_F (AlsaUtils, AseqdumpPrintsTheVersionReplyAndAconnectShowsTheConnection)
{
    const int dev = midi.deviceClient();
    // aseqdump is started first and subscribes to the device's port by itself. The loop below
    // waits for that subscription.
    Tool dump ({ "aseqdump", "-p", "Tarnwick" });

    // aseqdump is connected once the device's port has a receiver.
    snd_seq_query_subscribe_t* q = nullptr;
    snd_seq_query_subscribe_alloca (&q);
    SeqClient sender ("sender", SND_SEQ_PORT_CAP_READ);
    ASSERT_TRUE (sender.ok());
    snd_seq_addr_t root { static_cast<unsigned char> (dev), 0 };
    snd_seq_query_subscribe_set_root (q, &root);
    snd_seq_query_subscribe_set_type (q, SND_SEQ_QUERY_SUBS_READ);
    snd_seq_query_subscribe_set_index (q, 0);
    bool connected = false;
    // Polls the first read subscriber of the device's port 0, up to 300 times at 10 ms (about 3
    // s). Success means aseqdump has connected.
    for (int i = 0; i < 300 && !(connected = snd_seq_query_port_subscribers (sender.seq, q) == 0); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (connected) << "aseqdump did not connect";
    // The subscriber's client number is aseqdump's, which the expected listing needs.
    const int dumpClient = snd_seq_query_subscribe_get_addr (q)->client;

    const std::string d = std::to_string (dev), a = std::to_string (dumpClient), s = std::to_string (sender.id);
    // The sender is connected to the device so that the listing shows the device both sending to
    // aseqdump and receiving from the sender.
    ASSERT_EQ (snd_seq_connect_to (sender.seq, sender.port, dev, 0), 0);
    const std::string senderBlock =
        "client " + s + ": 'sender' [type=user,pid=P]\n    0 'sender          '\n" + "\tConnecting To: " + d + ":0\n";
    const std::string dumpBlock = "client " + a + ": 'aseqdump' [type=user,pid=P]\n    0 'aseqdump        '\n"
                                  + "\tConnected From: " + d + ":0\n";
    // aconnect lists clients by number, and which of the two took the lower one is a race.
    const bool senderFirst = sender.id < dumpClient;
    EXPECT_EQ (withoutPids (Tool ({ "aconnect", "-l" }).finish()),
               "client 0: 'System' [type=kernel]\n    0 'Timer           '\n    1 'Announce        '\n"
               "client "
                   + d + ": 'Tarnwick' [type=user,pid=P]\n    0 'Tarnwick        '\n\tConnecting To: " + a
                   + ":0\n\tConnected From: " + s + ":0\n"
                   + (senderFirst ? senderBlock + dumpBlock : dumpBlock + senderBlock));

    const std::vector<std::uint8_t> request { 0xF0, 0x00, 0x21, 0x54, 0x00, 0x11, 0x7E, 0x04, 0,
                                              0,    0,    0,    0,    0,    0,    0,    0xF7 };
    ASSERT_GT (sender.sendSysex (request), 0);
    // Waits until the device has recorded exactly this request, which means it reached the device
    // whole.
    ASSERT_TRUE (midi.waitForRecord ([&] (const auto& r) { return !r.empty() && r.back().bytes == request; }));
    // Nothing signals when aseqdump has printed the reply, so a fixed wait comes before it is
    // stopped.
    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // the reply reaches aseqdump

    char source[16];
    // Formats the source column with the same widths aseqdump uses, so that the line matches
    // character for character.
    std::snprintf (source, sizeof source, "%3d:%-3d", dev, 0);
    EXPECT_EQ (dump.finish (true),
               "Waiting for data. Press Ctrl+C to end.\n"
               "Source  Event                  Ch  Data\n"
                   + std::string (source)
                   + " System exclusive           F0 00 21 54 00 11 7E 04 01 00 63 00 00 00 1F F7\n");
}
