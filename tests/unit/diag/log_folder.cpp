// SPDX-License-Identifier: MIT
// The log-folder fixture and the comma-decimal locale.
#include "log_folder.h"

#include <boost/filesystem.hpp>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// Gives each test a temporary tree and moves the process into its "logs" folder, then moves it
// back before the tree is removed. The order matters in SetUp: the old working directory is saved
// before the change, and the folder must exist and be opened to all users first. Tests that need a
// clean log midway replace the folder and enter it again. Apart from the fixture, comma_locale
// finds or builds a locale once per process and hands out the same result on every call.
void LogFolderTest::SetUp()
{
    // The unprivileged runner must be able to read what the tests write, whatever the
    // caller's mask.
    umask(022);
    TempTree::SetUp();
    make_folder("logs");
    set_mode("logs", 0777);
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    saved_working_directory_ = buffer;
    ASSERT_EQ(chdir(log_folder().c_str()), 0);
}

void LogFolderTest::TearDown()
{
    // Leaves the log folder before the base class tears down the tree that holds it.
    EXPECT_EQ(chdir(saved_working_directory_.c_str()), 0);
    TempTree::TearDown();
}

std::optional<std::string> LogFolderTest::read_log(const std::string& name) const
{
    std::ifstream file(log_folder() + "/" + name, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    // Inserting an empty file sets the stream's fail bit, but str() still returns an empty string,
    // so an empty log stays distinct from a missing one.
    text << file.rdbuf();
    return text.str();
}

void LogFolderTest::renew_log_folder()
{
    boost::filesystem::remove_all(log_folder());
    make_folder("logs");
    set_mode("logs", 0777);
    // The process still stands in the removed folder. The new one has the same path but is another
    // folder, so it has to be entered again.
    ASSERT_EQ(chdir(log_folder().c_str()), 0);
}

bool LogFolderTest::log_folder_is_empty() const
{
    return boost::filesystem::is_empty(log_folder());
}

namespace {

const char* const comma_locale_name = "de_DE.UTF-8";

struct GeneratedLocale {
    std::string name;
    std::string why;
    std::string folder;

    GeneratedLocale()
    {
        // A successful call also switches the whole process, hence the immediate return to "C".
        if (std::setlocale(LC_ALL, comma_locale_name)) {
            std::setlocale(LC_ALL, "C");
            name = comma_locale_name;
            return;
        }
        // Not installed: build it from the `locales` package's sources into a private
        // folder and point the C library there. This needs no root rights.
        char pattern[] = "/tmp/vadrek-locale-XXXXXX";
        // mkdtemp writes the final name into the pattern, which is why it is an array and not a
        // pointer to a literal.
        if (!mkdtemp(pattern)) {
            why = "cannot make a folder for the locale";
            return;
        }
        folder = pattern;
        const std::string command = std::string("localedef -i de_DE -f UTF-8 ") + folder + "/" +
                                    comma_locale_name + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // The C library reads LOCPATH when it loads a locale, so it must be set before the next
        // setlocale. That call decides whether the build worked; the status of localedef only goes
        // into the message.
        setenv("LOCPATH", folder.c_str(), 1);
        if (!std::setlocale(LC_ALL, comma_locale_name)) {
            why = "localedef could not build " + std::string(comma_locale_name) +
                  " (status " + std::to_string(status) + "); is the `locales` package installed?";
            return;
        }
        std::setlocale(LC_ALL, "C");
        name = comma_locale_name;
    }

    // Runs at process exit, since the object is a static. The folder is empty when the locale was
    // already installed, and the error code keeps a failed removal from throwing.
    ~GeneratedLocale()
    {
        if (!folder.empty()) {
            boost::system::error_code ignored;
            boost::filesystem::remove_all(folder, ignored);
        }
    }
};

}  // namespace

std::string comma_locale(std::string& why)
{
    static GeneratedLocale locale;
    why = locale.why;
    return locale.name;
}
