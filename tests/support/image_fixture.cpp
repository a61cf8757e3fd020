// SPDX-License-Identifier: MIT
// Disk-image fixtures: the image maker run as a child process, and file fingerprints.
#include "image_fixture.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `program` with `arguments` and returns its standard output; the exit status must be 0.
std::string run(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], STDOUT_FILENO);
        close(channel[0]);
        close(channel[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(channel[1]);
    const std::string output = read_to_end(channel[0]);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " failed";
    return output;
}

}  // namespace

void make_image(const std::vector<std::string>& arguments)
{
    run(VADREK_MAKE_IMAGE, arguments);
}

FileFingerprint fingerprint(const std::string& path)
{
    FileFingerprint result;
    const std::string output = run("sha256sum", {path});
    result.hash = output.substr(0, output.find(' '));
    struct stat facts {};
    EXPECT_EQ(stat(path.c_str(), &facts), 0) << path;
    result.modified_seconds = facts.st_mtim.tv_sec;
    result.modified_nanoseconds = facts.st_mtim.tv_nsec;
    return result;
}
