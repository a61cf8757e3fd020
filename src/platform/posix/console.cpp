// SPDX-License-Identifier: MIT
// Signals, terminals and raw writes for vadrek-scan.
#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the stop request a signal makes, and holds the terminal, output, clock and file calls
// around it. note_stop stores the signal's number in requested_stop, which stop_signal returns and
// write_all checks when a write is interrupted. Neither can see a stop before install_stop_signals
// has run. end_by_signal ends the process through the signal itself, so that its parent sees that
// cause.
volatile std::sig_atomic_t requested_stop = 0;

extern "C" void note_stop(int signal)
{
    requested_stop = signal;
}

}  // namespace

void install_stop_signals()
{
    struct sigaction stop {};
    stop.sa_handler = note_stop;
    sigemptyset(&stop.sa_mask);
    // No SA_RESTART: a write blocked on a full pipe returns, so that the stop is at once.
    // The walk's own calls on local files are not interrupted by signals.
    stop.sa_flags = 0;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    // With SIGPIPE ignored, a write to a pipe without a reader fails with EPIPE, which write_all
    // reports as reader_gone; by default the signal would end the process.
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
    // note_stop would only record the signal again, so the default action has to be back before
    // the raise; a blocked signal would merely stay pending, hence the unblocking.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal);
    sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal);
    // Reached only if the signal could not end the process.
    _exit(128 + signal);
}

bool writable_now(int descriptor)
{
    pollfd output{descriptor, POLLOUT, 0};
    // poll also returns 1 for an error or a hang-up alone, so the POLLOUT bit is tested too.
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

// `error` is set only for reader_gone and failed. After any outcome but written, a first part of
// the bytes may already be out.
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
    // Making an entry in a folder takes both write and search permission.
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
    // Cleared so that an old error is not taken for this one; a stream that fails without setting
    // errno gives EIO.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return errno != 0 ? errno : EIO;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad() ? EIO : 0;
}
