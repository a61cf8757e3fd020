// SPDX-License-Identifier: MIT
// The disk-image walk on images made from temporary trees: the same hits as the tree itself,
// partitions and their prefixes, deleted files, NTFS streams, damaged and unknown images.
#include "folder_walk.h"
#include "image_fixture.h"
#include "image_walk.h"
#include "temp_tree.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

namespace {

// Packs temporary trees into disk images, walks them with walk_disk_image and checks what the
// hooks were told. A test writes its files under tree, then calls make_image, which must come
// after the last file is written, and then walks the result. walk_image does that last step for
// images expected to walk to the end and returns the filled Recorder; tests that expect a problem
// or an early stop call walk_disk_image themselves. The same Recorder also serves
// walk_folder_tree, so relative_hits can compare both walks once their path prefixes are cut off.
struct RecordedHit {
    int number;
    std::string path;
    double statistic;
    FileFacts facts;
};

struct RecordedFailure {
    DecisionKind kind;
    std::string path;
};

// Copies what it is told into its own lists, so the results can be checked after the walk has
// returned.
class Recorder : public ImageWalkHooks {
public:
    // Drops the image details and passes the hit on to on_hit, so image and folder walks fill the
    // same list.
    void on_image_hit(const Hit& hit, const ImageHit&) override { on_hit(hit); }
    void on_image_damage(const std::string& path, const std::string&) override { damaged.push_back(path); }
    bool keep_going(const WalkProgress&) override
    {
        // Counts before it compares: with stop_at_pump 2 the first call sees 1 < 2 and goes on,
        // the second sees 2 < 2 and stops. The pump that refuses is therefore counted too.
        ++pumps;
        return stop_at_pump == 0 || pumps < stop_at_pump;
    }
    void on_hit(const Hit& hit) override
    {
        hits.push_back({hit.number, hit.path, hit.chi_square, hit.facts});
    }
    void on_decision(const Decision& decision) override
    {
        // Only these four kinds count as failures. Other decisions, such as signature_test, are
        // left out, so an empty list means that nothing was reported as unreadable or failed, not
        // that no decision was made.
        switch (decision.kind) {
        case DecisionKind::folder_failed:
        case DecisionKind::entry_failed:
        case DecisionKind::chi_square_unreadable:
        case DecisionKind::partition_unreadable:
            failures.push_back({decision.kind, decision.path});
            break;
        default:
            break;
        }
    }

    int stop_at_pump = 0;  // keep_going says no at this pump; 0 for never
    int pumps = 0;
    std::vector<RecordedHit> hits;
    std::vector<RecordedFailure> failures;
    std::vector<std::string> damaged;
};

// Hits as (path after `prefix`, statistic), sorted: an image lists folders in its own order.
std::vector<std::pair<std::string, double>> relative_hits(const Recorder& recorder,
                                                          const std::string& prefix)
{
    std::vector<std::pair<std::string, double>> hits;
    for (const RecordedHit& hit : recorder.hits) {
        EXPECT_EQ(hit.path.compare(0, prefix.size(), prefix), 0) << hit.path;
        // The prefix ends before the slash in both walks: "tree.img:p0:/a.bin" without
        // "tree.img:p0:" and "tree/a.bin" without "tree" both leave "/a.bin".
        hits.emplace_back(hit.path.substr(prefix.size()), hit.statistic);
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

// Checks position against number, so a gap, a repeat or a hit told out of order fails as well as a
// wrong start.
void expect_numbered_from_one(const Recorder& recorder)
{
    for (std::size_t index = 0; index < recorder.hits.size(); ++index)
        EXPECT_EQ(recorder.hits[index].number, static_cast<int>(index + 1));
}

// Uses EXPECT and not ASSERT, which cannot be used in a function that returns a value; a failed
// walk is reported and the recorder still goes back to the caller.
Recorder walk_image(const std::string& image, bool deleted = false)
{
    Recorder recorder;
    WalkTally tally;
    ImageOptions image_options;
    image_options.deleted = deleted;
    const ImageWalkResult result = walk_disk_image(image, WalkOptions{}, image_options, tally, recorder);
    EXPECT_EQ(result.problem, ImageProblem::none) << describe_image_problem(result);
    EXPECT_EQ(result.end, WalkEnd::finished);
    EXPECT_EQ(tally.hits, static_cast<int>(recorder.hits.size()));
    return recorder;
}

std::string read_bytes(const std::string& path, std::uint64_t offset, std::size_t count)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    file.read(&bytes[0], static_cast<std::streamsize>(count));
    // Cuts the string to what was really read: near the end of the file it is shorter than count,
    // and for a file that cannot be opened it is empty.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// Keeps the images in a folder beside the tree, so that an image never becomes part of the tree it
// is made from.
class ImageWalk : public TempTree {
protected:
    void SetUp() override
    {
        TempTree::SetUp();
        make_folder("tree");
        make_folder("images");
    }

    // Gives the full path, as make_image and walk_image take it. The write_ helpers take names
    // relative to the temporary folder, hence "images/noise.img" there.
    std::string image(const std::string& name) const { return path("images/" + name); }

    // Three candidates in awkward places, and files that each stop at a different test.
    void make_mixed_tree()
    {
        make_folder("tree/sub/deeper");
        make_folder("tree/odd name & (x)");
        make_folder("tree/empty");
        write_candidate("tree/a.bin");
        write_candidate("tree/odd name & (x)/.hidden candidate", 5242880 + 512);
        write_candidate("tree/sub/deeper/b.bin", 6291456);
        // One byte more than 5242880, which is 10240 sectors of 512. Its head is random like a
        // candidate's, so the size is what keeps it from being a hit; the hidden candidate's extra
        // 512 bytes still make whole sectors.
        write_sparse_file("tree/sub/not sectors.bin", 5242881, random_bytes(13312, 7));
        write_sparse_file("tree/zeros.bin", 5242880, {});
        std::vector<unsigned char> gzip = random_bytes(13312, 9);
        // The gzip magic and its deflate method byte over an otherwise random head, so that the
        // signature is what tells this file from a candidate.
        gzip[0] = 0x1F, gzip[1] = 0x8B, gzip[2] = 0x08;
        write_sparse_file("tree/sub/gzip.bin", 5242880, gzip);
        // Random throughout but only 13312 bytes long, so it falls to the minimum size.
        write_file("tree/small.bin", random_bytes(13312, 11));
    }
};

// The image kinds of the tree comparison: the maker's command, and the file to walk.
struct ImageKind {
    const char* name;
    const char* walked_file;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// ImageKind.
void PrintTo(const ImageKind& kind, std::ostream* out)
{
    *out << kind.name;
}

const ImageKind image_kinds[] = {
    {"ext4", "tree.img"},
    {"fat", "tree.img"},
    {"e01", "tree.E01"},  // the ext4 image, converted
};

class ImageMatchesFolder : public ImageWalk, public ::testing::WithParamInterface<ImageKind> {};

TEST_P(ImageMatchesFolder, SameHitsAsTheTreeAndTheImageUntouched)
{
    make_mixed_tree();
    const std::string kind = GetParam().name;
    // The e01 case needs the raw ext4 image first, as the source of its conversion. The converter
    // is given the name without an extension, images/tree, and the file walked is tree.E01.
    make_image({kind == "fat" ? "fat" : "ext4", path("tree"), image("tree.img")});
    if (kind == "e01")
        make_image({"e01", image("tree.img"), image("tree")});
    const std::string walked = image(GetParam().walked_file);
    // Taken after the last make_image and before the walk, so that a difference at the end can
    // only come from the walking.
    const FileFingerprint before = fingerprint(walked);

    Recorder from_folder;
    WalkTally folder_tally;
    walk_folder_tree(path("tree"), WalkOptions{}, folder_tally, from_folder);
    const Recorder from_image = walk_image(walked);

    // Without this count, two empty lists would compare equal and the test would pass on nothing.
    ASSERT_EQ(from_folder.hits.size(), 3u);
    EXPECT_EQ(relative_hits(from_image, walked + ":p0:"), relative_hits(from_folder, path("tree")));
    expect_numbered_from_one(from_image);
    EXPECT_TRUE(from_image.failures.empty());
    for (const RecordedHit& hit : from_image.hits) {
        EXPECT_EQ(hit.facts.partition_offset, 0u);
        EXPECT_FALSE(hit.facts.deleted);
        EXPECT_NE(hit.facts.inode, 0u);
    }
    EXPECT_EQ(fingerprint(walked), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageMatchesFolder, ::testing::ValuesIn(image_kinds),
                         [](const ::testing::TestParamInfo<ImageKind>& info) { return info.param.name; });

// Deeper than the listings an image walk keeps: a deep folder's entries after a subfolder
// are still walked when the walk comes back to it, also in a folder of thousands of
// subfolders down there (whose listing must not be read again after each of them).
TEST_F(ImageWalk, FoldersDeeperThanTheKeptListingsLoseNothing)
{
    std::string folder = "tree";
    for (int level = 0; level < 70; ++level) {
        folder += "/d";
        make_folder(folder);
        // By name, a.bin sorts before the subfolder d, and m.bin and z.bin after it, so there are
        // files on both sides of the descent in a sorted listing.
        if (level >= 60)
            for (const char* name : {"a.bin", "m.bin", "z.bin"})
                write_candidate(folder + "/" + name);
        if (level == 65) {
            for (int index = 0; index < 3000; ++index)
                make_folder(folder + "/w" + std::to_string(index));
            // The first, a middle and the last of the 3000 subfolders, so a walk that loses its
            // place among them misses a hit.
            for (int index : {0, 1499, 2999})
                write_candidate(folder + "/w" + std::to_string(index) + "/in.bin");
        }
    }
    make_image({"ext4", path("tree"), image("tree.img")});
    Recorder from_folder;
    WalkTally folder_tally;
    walk_folder_tree(path("tree"), WalkOptions{}, folder_tally, from_folder);
    const Recorder from_image = walk_image(image("tree.img"));
    // Levels 60 to 69 hold three candidates each, which makes 30, and three more lie in the wide
    // folder's subfolders.
    ASSERT_EQ(from_folder.hits.size(), 33u);
    EXPECT_EQ(relative_hits(from_image, image("tree.img") + ":p0:"), relative_hits(from_folder, path("tree")));
    EXPECT_TRUE(from_image.failures.empty());
}

TEST_F(ImageWalk, PartitionsInTableOrderWithTheirOffsetsAndADamagedOneSkipped)
{
    make_mixed_tree();
    make_image({"ext4", path("tree"), image("linux.img")});
    make_image({"fat", path("tree"), image("dos.img")});
    write_file("images/damaged.img", random_bytes(1 << 20, 5));
    // Each partition is given as its MBR type in hex and the image to put there: 83 is Linux, c is
    // FAT32. The damaged one is also labelled 83, so the table announces a file system that its
    // random bytes do not hold.
    make_image({"mbr", image("disk.img"), "83:" + image("damaged.img"), "83:" + image("linux.img"),
                "c:" + image("dos.img")});
    const std::string disk = image("disk.img");

    const Recorder recorder = walk_image(disk);

    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].kind, DecisionKind::partition_unreadable);
    EXPECT_EQ(recorder.failures[0].path, disk + ":p1");
    ASSERT_EQ(recorder.hits.size(), 6u);
    expect_numbered_from_one(recorder);
    // The second partition's three hits come before the third's; each hit's offset is
    // where its file system's own first bytes lie in the disk.
    const std::pair<std::string, const char*> partitions[] = {{":p2:/", "linux.img"}, {":p3:/", "dos.img"}};
    for (std::size_t index = 0; index < recorder.hits.size(); ++index) {
        const RecordedHit& hit = recorder.hits[index];
        // Three hits to a partition: indexes 0 to 2 give entry 0, 3 to 5 give entry 1. The count
        // of six asserted above keeps this inside the array.
        const auto& partition = partitions[index / 3];
        // The 5 is the length of ":p2:/" and must change with the strings in the table above.
        EXPECT_EQ(hit.path.compare(0, disk.size() + 5, disk + partition.first), 0) << hit.path;
        EXPECT_NE(hit.facts.partition_offset, 0u);
        // The offset is in bytes. 64 KiB reaches well past the ext4 superblock, which starts at
        // byte 1024, so the comparison does not rest on the boot area alone.
        EXPECT_EQ(read_bytes(disk, hit.facts.partition_offset, 65536),
                  read_bytes(image(partition.second), 0, 65536))
            << hit.path;
    }
}

TEST_F(ImageWalk, DeletedFileOnlyOnRequest)
{
    write_candidate("tree/kept.bin");
    make_folder("tree/sub");
    write_candidate("tree/sub/gone.bin", 6291456);
    make_image({"ext4", path("tree"), image("tree.img")});
    // Deletes inside the finished image, not in the tree, so the file system itself holds the
    // traces of a deleted file.
    make_image({"delete", image("tree.img"), "/sub/gone.bin"});
    const std::string walked = image("tree.img");

    const Recorder allocated = walk_image(walked);
    ASSERT_EQ(allocated.hits.size(), 1u);
    EXPECT_EQ(allocated.hits[0].path, walked + ":p0:/kept.bin");

    const Recorder with_deleted = walk_image(walked, true);
    ASSERT_EQ(with_deleted.hits.size(), 2u);
    expect_numbered_from_one(with_deleted);
    for (const RecordedHit& hit : with_deleted.hits) {
        // The path decides which file it is, and the deleted flag must then agree both ways: set
        // for gone.bin and not set for kept.bin.
        const bool gone = hit.path == walked + ":p0:/sub/gone.bin";
        EXPECT_TRUE(gone || hit.path == walked + ":p0:/kept.bin") << hit.path;
        EXPECT_EQ(hit.facts.deleted, gone) << hit.path;
        if (gone) {
            EXPECT_EQ(hit.facts.size, 6291456u);
        }
    }
    EXPECT_TRUE(with_deleted.failures.empty());
}

TEST_F(ImageWalk, NtfsStreamsAreFilesOfTheirOwn)
{
    write_file("tree/note.txt", {'h', 'i', '\n'});
    write_candidate("tree/hidden.bin");
    write_candidate("tree/plain.bin", 5242880 + 1024);
    // Each argument is a name in the image, with a stream after the colon if there is one, then
    // the source file. hidden.bin fills two streams but is no file of its own there, and note.txt
    // itself has three bytes, too few for a hit.
    make_image({"ntfs", image("ntfs.img"), "note.txt=" + path("tree/note.txt"),
                "note.txt:secret=" + path("tree/hidden.bin"), "note.txt:$Data=" + path("tree/hidden.bin"),
                "plain.bin=" + path("tree/plain.bin")});
    const std::string walked = image("ntfs.img");

    const Recorder recorder = walk_image(walked);

    std::set<std::string> paths;
    for (const RecordedHit& hit : recorder.hits)
        paths.insert(hit.path);
    // A stream may be named like the attribute type: only the unnamed one is the file itself.
    EXPECT_EQ(paths, (std::set<std::string>{walked + ":p0:/note.txt:secret", walked + ":p0:/note.txt:$Data",
                                            walked + ":p0:/plain.bin"}));
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ImageWalk, ImagesWithoutAnythingToWalkAreProblems)
{
    write_file("images/noise.img", random_bytes(1 << 20, 3));
    const std::tuple<std::string, ImageProblem> cases[] = {
        {image("noise.img"), ImageProblem::nothing_recognised},
        {image("missing.img"), ImageProblem::cannot_open},
    };
    for (const auto& [walked, problem] : cases) {
        Recorder recorder;
        WalkTally tally;
        const ImageWalkResult result = walk_disk_image(walked, WalkOptions{}, ImageOptions{}, tally, recorder);
        EXPECT_EQ(result.problem, problem) << walked;
        EXPECT_FALSE(describe_image_problem(result).empty());
        // The problem must be found before the walk proper begins, so keep_going is not asked even
        // once.
        EXPECT_EQ(recorder.pumps, 0);
    }
}

TEST_F(ImageWalk, StopsAtTheFirstPumpThatSaysSo)
{
    make_mixed_tree();
    make_image({"ext4", path("tree"), image("tree.img")});
    Recorder recorder;
    recorder.stop_at_pump = 2;
    WalkTally tally;
    const ImageWalkResult result =
        walk_disk_image(image("tree.img"), WalkOptions{}, ImageOptions{}, tally, recorder);
    EXPECT_EQ(result.end, WalkEnd::stopped);
    EXPECT_EQ(recorder.pumps, 2);
    // The entry is counted before the pump that refuses it, so stopping at the second pump leaves
    // two entries in the tally, not one.
    EXPECT_EQ(tally.entries, 2u);
}

// A forged attribute type (here 0x20000030, a $FILE_NAME with a high bit set) is a number
// the library's enum does not hold: the walk reads it as a number and lists the file.
TEST_F(ImageWalk, ForgedNtfsAttributeTypeIsReadAsANumber)
{
    write_candidate("tree/plain.bin");
    make_image({"ntfs", image("ntfs.img"), "plain.bin=" + path("tree/plain.bin")});
    // An ASSERT, because if the record were not found and changed, the walk below would pass on an
    // ordinary image and prove nothing.
    ASSERT_TRUE(set_ntfs_file_name_type(image("ntfs.img"), "plain.bin", 0x20000030));

    const Recorder recorder = walk_image(image("ntfs.img"));

    ASSERT_EQ(recorder.hits.size(), 1u);
    EXPECT_EQ(recorder.hits[0].path, image("ntfs.img") + ":p0:/plain.bin");
}

}  // namespace
