// SPDX-License-Identifier: MIT
// Signals, terminals and raw writes for vadrek-scan.
#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t requested_stop = 0;

// The first stop signal writes a byte here, which wakes the stop watchdog.
int stop_pipe[2] = {-1, -1};

// How long the scan has to end by itself after a stop signal: whatever a library or the
// kernel is doing, the process ends within a second of it.
constexpr int stop_grace_milliseconds = 400;

[[noreturn]] void end_now(int signal)
{
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal);
    pthread_sigmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal);
    // Reached only if the signal could not end the process.
    _exit(128 + signal);
}

extern "C" void note_stop(int signal)
{
    // A second Ctrl-C (or SIGTERM) is someone who will not wait: the process ends at once.
    if (requested_stop != 0)
        end_now(signal);
    requested_stop = signal;
    const int saved_errno = errno;
    if (stop_pipe[1] >= 0)
        (void)!write(stop_pipe[1], "", 1);
    errno = saved_errno;
}

// A stop signal the main thread has not taken within this time is one it cannot take: it
// waits in a call that only a fatal signal ends (a read the kernel never answers).
constexpr int take_delay_milliseconds = 20;

int milliseconds_until(const timespec& deadline)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
    return left > 0 ? static_cast<int>(left) : 0;
}

// Takes a stop signal still pending for the process; false when none is.
bool take_pending_signal(int signals, int& signal)
{
    signalfd_siginfo information{};
    if (read(signals, &information, sizeof information) != static_cast<ssize_t>(sizeof information))
        return false;
    signal = static_cast<int>(information.ssi_signo);
    return true;
}

// Waits for the first stop signal, then gives the scan its grace to unwind, write its
// whole lines and its summary and end by the signal itself; if it has not by then, ends the
// process by that signal from here. A further stop signal ends it at once. This thread runs
// with the stop signals blocked, so that they reach the main thread's handler and break off
// its waits; a signal that the main thread cannot take stays pending, and the signal
// descriptor shows it here.
void watch_stop(int signals)
{
    pollfd waits[2] = {{stop_pipe[0], POLLIN, 0}, {signals, POLLIN, 0}};
    int signal = 0;
    while (signal == 0) {
        if (poll(waits, 2, -1) < 0)
            continue;
        if (waits[0].revents != 0) {
            signal = requested_stop;
        } else if (waits[1].revents != 0) {
            timespec pause{0, take_delay_milliseconds * 1000000L};
            nanosleep(&pause, nullptr);
            if (take_pending_signal(signals, signal))
                requested_stop = signal;
        }
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += stop_grace_milliseconds * 1000000L;
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    for (int left; (left = milliseconds_until(deadline)) > 0;) {
        pollfd further{signals, POLLIN, 0};
        int second = 0;
        if (poll(&further, 1, left) == 1 && take_pending_signal(signals, second))
            end_now(second);
    }
    end_now(signal != 0 ? signal : SIGTERM);
}

void start_stop_watchdog()
{
    if (pipe2(stop_pipe, O_CLOEXEC) != 0)
        return;
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    const int signals = signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
    try {
        if (signals >= 0)
            std::thread(watch_stop, signals).detach();
    } catch (const std::system_error&) {
        // Without a thread the first signal still stops the scan at its next step.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void install_stop_signals()
{
    start_stop_watchdog();
    struct sigaction stop {};
    stop.sa_handler = note_stop;
    sigemptyset(&stop.sa_mask);
    // No SA_RESTART: a write blocked on a full pipe returns, so that the stop is at once.
    // The walk's own calls on local files are not interrupted by signals.
    stop.sa_flags = 0;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int stop_signal()
{
    return requested_stop;
}

void end_by_signal(int signal)
{
    end_now(signal);
}

bool writable_now(int descriptor)
{
    pollfd output{descriptor, POLLOUT, 0};
    return poll(&output, 1, 0) == 1 && (output.revents & POLLOUT) != 0;
}

bool is_terminal(int descriptor)
{
    return isatty(descriptor) == 1;
}

int terminal_columns(int descriptor)
{
    winsize size{};
    if (ioctl(descriptor, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

WriteOutcome write_all(int descriptor, const std::string& bytes, int& error)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written >= 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR) {
            if (requested_stop != 0)
                return WriteOutcome::stopped;
            continue;
        }
        error = errno;
        return errno == EPIPE ? WriteOutcome::reader_gone : WriteOutcome::failed;
    }
    return WriteOutcome::written;
}

int writable_folder_error(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    return access(path.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

double monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string error_text(int error)
{
    return std::strerror(error);
}

std::vector<std::string> program_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

std::string program_data_file(const std::string&)
{
    return {};
}

int read_whole_file(const std::string& path, std::string& bytes)
{
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return errno != 0 ? errno : EIO;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad() ? EIO : 0;
}
