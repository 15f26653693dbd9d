/*
 * Test fixture that runs the virtual MIDI bus and a virtual device as child processes, sharing a
 * private temporary directory. Each child gets the sequencer library preloaded and
 * TARNWICK_MIDI_DIR set to that directory. startDevice starts the bus when needed, spawns the
 * device on pipes and waits for its ready line. command and waitForOutput then consume the
 * device's stdout through readLine's shared buffer. record and its helpers reread the file the
 * device writes with --record. The destructor stops the device before the bus and restores this
 * process's TARNWICK_MIDI_DIR.
 */
#include "VirtualMidiSystem.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarnwick::testbed
{

namespace
{
using Clock = std::chrono::steady_clock;

// TARNWICK_BUILD_DIR points the fixture at another build's programs.
std::string executable (const char* builtPath, const char* relative)
{
    // With the variable set to "/b", the result is "/b" followed by relative; otherwise it is the
    // path fixed at build time.
    if (const char* build = std::getenv ("TARNWICK_BUILD_DIR"))
        return std::string (build) + relative;
    return builtPath;
}

// This process's environment with LD_PRELOAD and TARNWICK_MIDI_DIR set for a child.
std::vector<std::string> childEnvironment (const std::string& dir)
{
    std::vector<std::string> env;
    std::string preload = seqShimPath();
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        // 11 is the length of "LD_PRELOAD=". An existing list that already names the library is
        // kept as it is; otherwise the library is put first, as in "shim.so:other.so".
        if (entry.rfind ("LD_PRELOAD=", 0) == 0)
        {
            const std::string earlier = entry.substr (11);
            if (earlier.find (preload) == std::string::npos && !earlier.empty())
                preload += ":" + earlier;
            else if (!earlier.empty())
                preload = earlier;
        }
        else if (entry.rfind ("TARNWICK_MIDI_DIR=", 0) != 0)
            env.push_back (entry);
    }
    // Added unconditionally, so every child preloads the library, and any inherited
    // TARNWICK_MIDI_DIR is replaced by dir.
    env.push_back ("LD_PRELOAD=" + preload);
    env.push_back ("TARNWICK_MIDI_DIR=" + dir);
    return env;
}

pid_t spawn (const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdinFd, int stdoutFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // A negative descriptor leaves that stream inherited from this process.
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, stdinFd, STDIN_FILENO);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, stdoutFd, STDOUT_FILENO);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);
    for (const auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);
    pid_t pid = -1;
    // posix_spawn reports failure by its return value, not errno; any failure becomes pid -1.
    // argv[0] is used as a path, with no PATH search.
    if (posix_spawn (&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

// Waits for a child to exit, killing it when it will not.
void reap (pid_t& pid, std::chrono::milliseconds grace)
{
    if (pid <= 0)
        return;
    const auto deadline = Clock::now() + grace;
    // 0 means the child still runs; a reaped exit or a waitpid error ends the loop. The loop
    // checks every 5 ms until grace runs out, then kills and waits blocking.
    while (waitpid (pid, nullptr, WNOHANG) == 0)
    {
        if (Clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for (5ms);
    }
    pid = -1;
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

std::vector<RecordEntry> parseRecord (const std::string& text)
{
    std::vector<RecordEntry> out;
    std::istringstream lines (text);
    std::string line;
    while (std::getline (lines, line))
    {
        if (line.empty())
            continue;
        RecordEntry e;
        // "# text" lines become notes; other lines are a nanosecond stamp followed by hex bytes.
        // std::stoul throws on a token that is not hex.
        if (line.rfind ("# ", 0) == 0)
        {
            e.note = line.substr (2);
            out.push_back (e);
            continue;
        }
        std::istringstream fields (line);
        fields >> e.monotonicNs;
        std::string hex;
        while (fields >> hex)
            e.bytes.push_back (static_cast<std::uint8_t> (std::stoul (hex, nullptr, 16)));
        out.push_back (e);
    }
    return out;
}

// The symbol is found only when the sequencer library is loaded into this process.
bool seqShimLoaded() { return dlsym (RTLD_DEFAULT, "tarnwick_seqshim_loaded") != nullptr; }

std::string seqShimPath() { return executable (TARNWICK_SHIM_LIBRARY, "/testbed/seqshim/libtarnwick-seqshim.so"); }

VirtualMidiSystem::VirtualMidiSystem()
{
    // A device that dies must not take the test with it when we write its stdin.
    signal (SIGPIPE, SIG_IGN);
    // Remembered so the destructor can restore the value that startBus overwrites.
    if (const char* old = std::getenv ("TARNWICK_MIDI_DIR"))
    {
        hadMidiDir_ = true;
        previousMidiDir_ = old;
    }
}

VirtualMidiSystem::~VirtualMidiSystem()
{
    stopDevice();
    stopBus();
    if (!dir_.empty())
    {
        // The record file goes first, because rmdir removes only an empty directory.
        std::remove (recordPath().c_str());
        rmdir (dir_.c_str());
    }
    if (hadMidiDir_)
        setenv ("TARNWICK_MIDI_DIR", previousMidiDir_.c_str(), 1);
    else
        unsetenv ("TARNWICK_MIDI_DIR");
}

std::string VirtualMidiSystem::startBus()
{
    if (dir_.empty())
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string templ = std::string (tmp != nullptr ? tmp : "/tmp") + "/tarnwick-midi-test.XXXXXX";
        // mkdtemp fills in the XXXXXX in place. The directory is created once and reused when the
        // bus is restarted.
        if (mkdtemp (templ.data()) == nullptr)
            return "mkdtemp failed: " + std::string (std::strerror (errno));
        dir_ = templ;
    }
    // Set in this process too, so a sequencer opened by the test itself connects to this bus.
    setenv ("TARNWICK_MIDI_DIR", dir_.c_str(), 1);
    const int devNull = open ("/dev/null", O_WRONLY | O_CLOEXEC);
    busPid_ = spawn ({ executable (TARNWICK_BUS_EXECUTABLE, "/testbed/seqbus/tarnwick-midi-bus") },
                     childEnvironment (dir_), -1, devNull);
    close (devNull);
    if (busPid_ < 0)
        return "cannot start tarnwick-midi-bus";
    const std::string socket = dir_ + "/bus.sock";
    // Polls every 5 ms for up to 5 s. Checking for exit reports a bus that died at once, instead
    // of after the full wait.
    for (const auto deadline = Clock::now() + 5s; Clock::now() < deadline;)
    {
        struct stat st
        {
        };
        if (stat (socket.c_str(), &st) == 0 && S_ISSOCK (st.st_mode))
            return {};
        if (waitpid (busPid_, nullptr, WNOHANG) != 0)
        {
            busPid_ = -1;
            return "tarnwick-midi-bus exited";
        }
        std::this_thread::sleep_for (5ms);
    }
    return "tarnwick-midi-bus did not create " + socket;
}

void VirtualMidiSystem::stopBus()
{
    if (busPid_ > 0)
        kill (busPid_, SIGTERM);
    reap (busPid_, 3s);
}

std::string VirtualMidiSystem::startDevice (const std::vector<std::string>& args)
{
    // The bus is started on demand, so a test may call startDevice alone.
    if (busPid_ <= 0)
        if (auto err = startBus(); !err.empty())
            return err;
    int in[2], out[2];
    // O_CLOEXEC keeps these ends out of other children. The dup2 actions give the device its own
    // copies as stdin and stdout without the flag.
    if (pipe2 (in, O_CLOEXEC) != 0 || pipe2 (out, O_CLOEXEC) != 0)
        return "pipe failed";
    std::vector<std::string> argv { executable (TARNWICK_DEVICE_EXECUTABLE,
                                                "/testbed/device/tarnwick-virtual-device") };
    argv.insert (argv.end(), args.begin(), args.end());
    argv.push_back ("--record");
    argv.push_back (recordPath());
    devicePid_ = spawn (argv, childEnvironment (dir_), in[0], out[1]);
    // The parent drops the child's ends, so read sees end of file once the device exits and the
    // device sees end of file when deviceIn_ closes.
    close (in[0]);
    close (out[1]);
    deviceIn_ = in[1];
    deviceOut_ = out[0];
    // Discards partial output left by an earlier device.
    outBuffer_.clear();
    if (devicePid_ < 0)
        return "cannot start tarnwick-virtual-device";
    const std::string first = readLine (5s);
    if (first.rfind ("ready client=", 0) != 0)
        return "tarnwick-virtual-device did not become ready";
    // 13 is the length of "ready client="; "ready client=128" gives 128.
    deviceClient_ = std::atoi (first.c_str() + 13);
    return {};
}

bool VirtualMidiSystem::deviceRunning()
{
    if (devicePid_ <= 0)
        return false;
    // A non-zero result means the device was reaped or cannot be waited for; both count as not
    // running.
    if (waitpid (devicePid_, nullptr, WNOHANG) != 0)
    {
        devicePid_ = -1;
        return false;
    }
    return true;
}

void VirtualMidiSystem::stopDevice()
{
    if (deviceIn_ >= 0)
    {
        const char quit[] = "quit\n";
        (void) !write (deviceIn_, quit, sizeof quit - 1);
        close (deviceIn_);
        deviceIn_ = -1;
    }
    reap (devicePid_, 3s);
    if (deviceOut_ >= 0)
        close (deviceOut_);
    deviceOut_ = -1;
}

void VirtualMidiSystem::killDevice()
{
    // After the kill, stopDevice only closes the pipes, since reap has already set devicePid_ to
    // -1.
    if (devicePid_ > 0)
        kill (devicePid_, SIGKILL);
    reap (devicePid_, 3s);
    stopDevice();
}

// Returns one line without its newline, keeping any later output buffered. Timeout, end of file or
// a read error all give an empty string, the same as an empty line from the device.
std::string VirtualMidiSystem::readLine (std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;)
    {
        if (const auto eol = outBuffer_.find ('\n'); eol != std::string::npos)
        {
            std::string line = outBuffer_.substr (0, eol);
            outBuffer_.erase (0, eol + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0 || deviceOut_ < 0)
            return {};
        pollfd p { deviceOut_, POLLIN, 0 };
        // A poll that times out or is interrupted loops back, so the deadline check above ends the
        // wait.
        if (poll (&p, 1, static_cast<int> (left)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read (deviceOut_, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        outBuffer_.append (buffer, static_cast<std::size_t> (n));
    }
}

std::string VirtualMidiSystem::command (const std::string& line, std::chrono::milliseconds timeout)
{
    if (deviceIn_ < 0)
        return {};
    const std::string text = line + "\n";
    if (write (deviceIn_, text.data(), text.size()) != static_cast<ssize_t> (text.size()))
        return {};
    const auto deadline = Clock::now() + timeout;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now());
        if (left.count() <= 0)
            return {};
        const std::string reply = readLine (left);
        if (reply.empty())
            return {};
        // Lines that are neither the echo "ok <line>" nor an error are consumed and dropped; for
        // "play 60" the answer is "ok play 60" or a line starting with "error".
        if (reply == "ok " + line || reply.rfind ("error", 0) == 0)
            return reply;
    }
}

bool VirtualMidiSystem::waitForOutput (const std::string& prefix, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        const std::string line = readLine (left);
        // An empty result ends the wait only once the deadline has passed.
        if (line.empty() && Clock::now() >= deadline)
            return false;
        if (line.rfind (prefix, 0) == 0)
            return true;
    }
}

int VirtualMidiSystem::deviceClient() const
{
    // A later "plugged client=" note in the record overrides the number from the ready line, and
    // the last such note wins. 15 is the length of "plugged client=".
    int client = deviceClient_;
    for (const auto& e : record())
        if (e.note.rfind ("plugged client=", 0) == 0)
            client = std::atoi (e.note.c_str() + 15);
    return client;
}

std::vector<RecordEntry> VirtualMidiSystem::record() const { return parseRecord (readFile (recordPath())); }

bool VirtualMidiSystem::waitForRecord (const std::function<bool (const std::vector<RecordEntry>&)>& pred,
                                       std::chrono::milliseconds timeout) const
{
    // The predicate runs before the deadline check, so it runs at least once even with a zero
    // timeout. The whole record is reread every 10 ms.
    for (const auto deadline = Clock::now() + timeout;; std::this_thread::sleep_for (10ms))
    {
        if (pred (record()))
            return true;
        if (Clock::now() > deadline)
            return false;
    }
}

std::vector<std::vector<std::uint8_t>> VirtualMidiSystem::receivedMessages() const
{
    std::vector<std::vector<std::uint8_t>> out;
    // Note lines are left out, so only the recorded MIDI messages remain, in file order.
    for (const auto& e : record())
        if (!e.isNote())
            out.push_back (e.bytes);
    return out;
}

} // namespace tarnwick::testbed
