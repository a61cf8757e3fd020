// SPDX-License-Identifier: MIT
// The tree changes under the walk: files removed, truncated, grown or replaced between the
// listing and the tests, folders removed or locked while the walk is inside them. The
// changes are made from the event pump, once the walk holds the folder's listing open.
#include "walk_in_child.h"

#include "candidate_tests.h"
#include "folder_walk.h"
#include "temp_tree.h"

#include <boost/filesystem.hpp>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Change {
    std::string folder;            // made once the walk is inside this folder
    std::function<void()> change;
    bool done = false;
};

// An on_pump hook that makes each change the first time its folder is open in the walk.
std::function<void()> change_when_inside(std::vector<Change> changes)
{
    auto pending = std::make_shared<std::vector<Change>>(std::move(changes));
    return [pending] {
        for (Change& change : *pending) {
            if (!change.done && holds_folder_open(change.folder)) {
                change.done = true;
                change.change();
            }
        }
    };
}

void overwrite_head(const std::string& file, const std::vector<unsigned char>& bytes)
{
    const int descriptor = open(file.c_str(), O_WRONLY);
    if (descriptor < 0 || pwrite(descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        _exit(7);
    close(descriptor);
}

void resize(const std::string& file, std::uint64_t size)
{
    if (truncate(file.c_str(), static_cast<off_t>(size)) != 0)
        _exit(7);
}

}  // namespace

class ChangesDuringWalk : public TempTree {};

TEST_F(ChangesDuringWalk, FilesChangedAfterTheListing)
{
    make_folder("walked/keep");
    write_candidate("walked/keep/candidate");
    make_folder("walked/race");
    for (const char* name : {"stays", "removed", "truncated", "grown", "grown-odd", "to-pipe",
                             "to-folder", "to-link", "swapped", "zeroed", "signed"})
        write_candidate(std::string("walked/race/") + name);
    make_folder("walked/race/to-link-folder");
    write_candidate("walked/race/to-link-folder/gone");
    make_folder("spare");
    write_candidate("spare/candidate");

    const std::string race = path("walked/race") + "/";
    ChildOptions options;
    options.on_pump = change_when_inside({{path("walked/race"), [race, this] {
        unlink((race + "removed").c_str());
        resize(race + "truncated", 1 << 20);
        resize(race + "grown", 8 << 20);
        resize(race + "grown-odd", release_min_size + 1);
        unlink((race + "to-pipe").c_str());
        mkfifo((race + "to-pipe").c_str(), 0644);
        unlink((race + "to-folder").c_str());
        mkdir((race + "to-folder").c_str(), 0755);
        unlink((race + "to-link").c_str());
        symlink(path("walked/keep/candidate").c_str(), (race + "to-link").c_str());
        rename(path("spare/candidate").c_str(), (race + "swapped").c_str());
        // Followed, this link would list the candidate in keep a second time.
        boost::filesystem::remove_all(race + "to-link-folder");
        symlink(path("walked/keep").c_str(), (race + "to-link-folder").c_str());
        overwrite_head(race + "zeroed", std::vector<unsigned char>(sample_size, 0));
        overwrite_head(race + "signed", {'%', 'P', 'D', 'F'});
    }}});

    std::vector<std::string> existed = {path("walked/keep/candidate"), race + "to-link-folder/gone"};
    for (const char* name : {"stays", "removed", "truncated", "grown", "grown-odd", "to-pipe",
                             "to-folder", "to-link", "swapped", "zeroed", "signed"})
        existed.push_back(race + name);
    expect_listed_once_while_changing(
        walk_in_child(path("walked"), options),
        {path("walked/keep/candidate"), race + "stays", race + "grown", race + "swapped"}, existed);
}

TEST_F(ChangesDuringWalk, FoldersRemovedWhileTheWalkIsInside)
{
    make_folder("walked/keep");
    write_candidate("walked/keep/candidate");
    // Long names, so that the listing takes several reads and the folder goes away between them.
    make_folder("walked/gone/sub");
    for (int index = 0; index < 2000; ++index)
        write_file("walked/gone/" + std::string(200, 'g') + std::to_string(index), {});
    for (const char* name : {"gone/a", "gone/b", "gone/sub/c"})
        write_candidate(std::string("walked/") + name);
    make_folder("walked/outer/inner");
    write_candidate("walked/outer/inner/d");
    write_file("walked/outer/small", {1, 2, 3});

    ChildOptions options;
    options.on_pump = change_when_inside({
        {path("walked/gone"), [this] { boost::filesystem::remove_all(path("walked/gone")); }},
        {path("walked/outer/inner"), [this] { boost::filesystem::remove_all(path("walked/outer")); }},
    });
    expect_listed_once_while_changing(
        walk_in_child(path("walked"), options), {path("walked/keep/candidate")},
        {path("walked/keep/candidate"), path("walked/gone/a"), path("walked/gone/b"),
         path("walked/gone/sub/c"), path("walked/outer/inner/d")});
}

TEST_F(ChangesDuringWalk, FolderLockedWhileTheWalkIsInside)
{
    make_folder("walked/open");
    write_candidate("walked/open/candidate");
    make_folder("walked/locked/sub");
    write_candidate("walked/locked/a");
    write_candidate("walked/locked/b");
    write_candidate("walked/locked/sub/c");
    // The walk runs unprivileged, so it must own the folder it locks.
    if (geteuid() == 0) {
        for (boost::filesystem::recursive_directory_iterator it(path("walked")), end; it != end; ++it)
            ASSERT_EQ(lchown(it->path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(lchown(path("walked").c_str(), 65534, 65534), 0);
    }

    ChildOptions options;
    options.unprivileged = true;
    options.on_pump = change_when_inside(
        {{path("walked/locked"), [this] { chmod(path("walked/locked").c_str(), 0); }}});
    expect_listed_once_while_changing(
        walk_in_child(path("walked"), options), {path("walked/open/candidate")},
        {path("walked/open/candidate"), path("walked/locked/a"), path("walked/locked/b"),
         path("walked/locked/sub/c")});
}

// Between a file's query and its open, the file becomes a link to a candidate outside the
// tree, or a pipe: neither is read (the child's deadline fails a walk that waits).
TEST_F(ChangesDuringWalk, FileSwappedBetweenItsQueryAndItsOpen)
{
    make_folder("walked");
    write_candidate("walked/becomes-link");
    write_candidate("walked/becomes-pipe");
    write_candidate("walked/stays");
    make_folder("outside");
    write_candidate("outside/candidate");

    ChildOptions options;
    const std::string link = path("walked/becomes-link");
    const std::string pipe = path("walked/becomes-pipe");
    const std::string target = path("outside/candidate");
    options.on_decision = [=](const std::string& decided, DecisionKind kind) {
        if (kind != DecisionKind::sector_test)
            return;
        if (decided == link && (unlink(link.c_str()) != 0 || symlink(target.c_str(), link.c_str()) != 0))
            _exit(7);
        if (decided == pipe && (unlink(pipe.c_str()) != 0 || mkfifo(pipe.c_str(), 0644) != 0))
            _exit(7);
    };
    expect_listed_once_while_changing(walk_in_child(path("walked"), options), {path("walked/stays")},
                                      {link, pipe, path("walked/stays")});
}

// A folder on the way is swapped for a link to another tree while the walk is inside one
// of its subfolders: the walk goes on in the folders it holds open, and nothing of the other
// tree is listed.
TEST_F(ChangesDuringWalk, FolderOnTheWaySwappedForALink)
{
    make_folder("walked/mid/race");
    make_folder("walked/mid/later");
    write_candidate("walked/mid/race/inside");
    write_candidate("walked/mid/later/inside");
    write_candidate("walked/mid/beside");
    make_folder("other/race");
    make_folder("other/later");
    for (const char* name : {"other/outside-1", "other/race/outside-2", "other/later/outside-3"})
        write_candidate(name);
    make_folder("moved");

    ChildOptions options;
    options.on_pump = change_when_inside({{path("walked/mid/race"), [this] {
        if (rename(path("walked/mid").c_str(), path("moved/mid").c_str()) != 0 ||
            symlink(path("other").c_str(), path("walked/mid").c_str()) != 0)
            _exit(7);
    }}});
    const std::vector<std::string> lines = walk_in_child(path("walked"), options);
    std::set<std::string> listed;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("outside"), std::string::npos) << line;
        EXPECT_TRUE(listed.insert(line.substr(line.find('\t'))).second) << "listed twice: " << line;
    }
    EXPECT_EQ(listed.count("\t" + path("walked/mid/race/inside") + "\n"), 1u);
}
