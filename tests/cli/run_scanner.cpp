// SPDX-License-Identifier: MIT
// A child process with both output pipes drained at once, and the listing-order oracle.
#include "run_scanner.h"
#include "temp_tree.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the scanner with fork and execv, and works out separately which lines it should print.
// The parent polls both pipes until each reaches end of file and only then waits for the child, so
// a child that fills one pipe while the other is idle cannot stall the run. The expected lines
// come from a recursive walk that shares one counter and one list across the folders, so tests can
// compare order and numbering as well as paths.
ScannerRun run_scanner(const std::vector<std::string>& arguments, bool unprivileged)
{
    int out_pipe[2], err_pipe[2];
    ScannerRun run;
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return run;
    std::vector<char*> argv;
    std::string program = VADREK_SCAN_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        const int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        if (unprivileged && geteuid() == 0) {
            const gid_t nobody_group = 65534;
            // The user id must go last: once root is given up, the process may no longer change
            // its groups.
            if (setgroups(1, &nobody_group) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(120);
        }
        execv(argv[0], argv.data());
        _exit(121);
    }
    // The parent's copies of the write ends must be closed, or read would never report end of file
    // after the child has ended.
    close(out_pipe[1]);
    close(err_pipe[1]);
    pollfd pipes[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    int open_pipes = 2;
    char buffer[65536];
    while (open_pipes > 0) {
        if (poll(pipes, 2, -1) < 0 && errno != EINTR)
            break;
        for (int index = 0; index < 2; ++index) {
            if (pipes[index].fd < 0 || pipes[index].revents == 0)
                continue;
            const ssize_t got = read(pipes[index].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[index]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(pipes[index].fd);
                // poll ignores a negative descriptor, so the finished pipe stays in the array
                // while the other one is drained.
                pipes[index].fd = -1;
                --open_pipes;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

namespace {

void walk_in_listing_order(const std::string& folder, const std::vector<std::string>& candidates, int& hits,
                           std::vector<std::string>& lines)
{
    for (const std::string& name : listed_names(folder)) {
        const std::string path = folder.back() == '/' ? folder + name : folder + "/" + name;
        struct stat status {};
        // lstat reports a link as a link, so a link to a folder is not entered.
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            walk_in_listing_order(path, candidates, hits, lines);
        else if (std::find(candidates.begin(), candidates.end(), path) != candidates.end())
            lines.push_back(std::to_string(++hits) + "\t" + path + "\n");
    }
}

}  // namespace

std::vector<std::string> expected_hit_lines(const std::vector<std::string>& folders,
                                            const std::vector<std::string>& candidates)
{
    int hits = 0;
    std::vector<std::string> lines;
    for (const std::string& folder : folders)
        walk_in_listing_order(folder, candidates, hits, lines);
    return lines;
}
