// SPDX-License-Identifier: MIT
// Child processes by fork and exec, spoken to through two pipes.
#include "child_process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a helper program joined to this process by two pipes, and ends it. start_child fills a
// ChildProcess, write_to_child and read_child_line work on its descriptors and its unread bytes,
// and kill_child or wait_for_child gives the way it ended. Both of these leave the id at -1 and
// the pipes closed, so a second call on the same object returns at once. On the child's side
// become_helper sets signals, memory limit and descriptors between fork and exec.
constexpr int kill_wait_tries = 20;
constexpr long kill_wait_step_nanoseconds = 10000000;  // 10 ms: at most 0.2 s in all

void close_descriptor(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// Runs in the child between fork and exec: only calls that are safe there.
[[noreturn]] void become_helper(const char* program, char* const* argv, int input, int output,
                                std::uint64_t memory_limit, pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; one that died before it has
    // already been replaced as parent, which this comparison shows.
    if (::getppid() != parent)
        ::_exit(127);
    // An ignored signal stays ignored across exec, so a Ctrl-C sent to the whole terminal group
    // does not end the helper through the default action.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, nullptr);
    ::sigaction(SIGTERM, &ignore, nullptr);
    // An ignored SIGPIPE would be inherited through exec as well, so it is put back to its
    // default.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGPIPE, &default_action, nullptr);
    // The signal mask also survives exec: forked from a thread that blocks every signal, the
    // helper would otherwise start with all of them blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit limit{static_cast<rlim_t>(memory_limit), static_cast<rlim_t>(memory_limit)};
    ::setrlimit(RLIMIT_AS, &limit);
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0)
        ::_exit(127);
    ::close_range(3, ~0U, 0);
    ::execv(program, argv);
    ::_exit(127);
}

// An exit(3) gives code 3 with by_signal unset, a SIGKILL gives code 9 with it set. A 127 can come
// from become_helper, when the program could not be started.
ChildEnd end_of(int status)
{
    ChildEnd end;
    if (WIFSIGNALED(status)) {
        end.by_signal = true;
        end.code = WTERMSIG(status);
    } else {
        end.code = WEXITSTATUS(status);
    }
    return end;
}

// Blocks until the child ends. The pipes are closed only afterwards, so the child gets no end of
// input from this call.
ChildEnd reap(ChildProcess& child)
{
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(child.id, &status, 0);
    while (waited < 0 && errno == EINTR);
    close_descriptor(child.to_child);
    close_descriptor(child.from_child);
    child.id = -1;
    return waited < 0 ? ChildEnd{false, -1} : end_of(status);
}

// "/usr/bin/tool" gives "/usr/bin" and "tool" gives "."; "/tool" gives an empty string, to which
// "/name" can still be joined.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int start_child(const std::string& program, const std::vector<std::string>& arguments,
                std::uint64_t memory_limit, ChildProcess& child)
{
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return errno;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(input[0]);
        ::close(input[1]);
        return error;
    }
    // Built before the fork: in a process with several threads the child must not allocate, since
    // another thread may have held the allocator's lock.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t id = ::fork();
    if (id == 0)
        become_helper(program.c_str(), argv.data(), input[0], output[1], memory_limit, parent);
    // Saved before the closes, which may change errno. The child's pipe ends must be closed here:
    // while this process held output[1] itself, reading from the child would never come to an end.
    const int error = errno;
    ::close(input[0]);
    ::close(output[1]);
    if (id < 0) {
        ::close(input[1]);
        ::close(output[0]);
        return error;
    }
    child.id = id;
    child.to_child = input[1];
    child.from_child = output[0];
    child.unread.clear();
    return 0;
}

int write_to_child(ChildProcess& child, const std::string& line)
{
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(child.to_child, line.data() + done, line.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

// The wait applies to each poll, not to the whole line, so a child that sends pieces can take
// longer. With "ab\ncd" received, the line is "ab" and "cd" stays in `unread` for the next call.
// An interrupting signal counts as a timeout, which hands control back to the caller early.
LineWait read_child_line(ChildProcess& child, std::string& line, int milliseconds)
{
    for (;;) {
        const std::size_t end = child.unread.find('\n');
        if (end != std::string::npos) {
            line.assign(child.unread, 0, end);
            child.unread.erase(0, end + 1);
            return LineWait::line;
        }
        pollfd ready{child.from_child, POLLIN, 0};
        const int polled = ::poll(&ready, 1, milliseconds);
        if (polled < 0)
            return errno == EINTR ? LineWait::timed_out : LineWait::failed;
        if (polled == 0)
            return LineWait::timed_out;
        char buffer[65536];
        const ssize_t read = ::read(child.from_child, buffer, sizeof buffer);
        if (read < 0)
            return errno == EINTR ? LineWait::timed_out : LineWait::failed;
        if (read == 0)
            return LineWait::ended;
        child.unread.append(buffer, static_cast<std::size_t>(read));
    }
}

ChildEnd kill_child(ChildProcess& child)
{
    // An id of -1 passed to kill would signal every process this one may signal, and 0 its whole
    // process group.
    if (child.id <= 0)
        return {};
    ::kill(child.id, SIGKILL);
    // A child inside a read that its file system's server has taken and never answers
    // cannot die until it does: it is left behind rather than waited for.
    for (int tries = 0; tries < kill_wait_tries; ++tries) {
        int status = 0;
        if (::waitpid(child.id, &status, WNOHANG) == child.id) {
            close_descriptor(child.to_child);
            close_descriptor(child.from_child);
            child.id = -1;
            return end_of(status);
        }
        timespec pause{0, kill_wait_step_nanoseconds};
        ::nanosleep(&pause, nullptr);
    }
    close_descriptor(child.to_child);
    close_descriptor(child.from_child);
    child.id = -1;
    return {true, SIGKILL};
}

ChildEnd wait_for_child(ChildProcess& child)
{
    if (child.id <= 0)
        return {};
    return reap(child);
}

std::string signal_text(int signal)
{
    const char* text = ::strsignal(signal);
    return text ? text : "signal " + std::to_string(signal);
}

std::string helper_program_path(const std::string& name)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    const std::string folder = folder_of(std::string(self, static_cast<std::size_t>(length)));
    // For a program in /usr/bin this tries /usr/libexec/vadrek first, then /usr/bin itself.
    for (const std::string& candidate : {folder_of(folder) + "/libexec/vadrek/" + name, folder + "/" + name}) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

void prepare_helper_process() {}
