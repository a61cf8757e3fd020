// SPDX-License-Identifier: MIT
// The single read of a hit's content that both its hashes and its extracted copy come from.
#include "content_copy.h"

#include "evidence_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// How many numbered names to try beside one that is taken.
constexpr int most_name_tries = 1000;

// Attempt 0 gives the bare hit number and later attempts add a counter: number 7 gives "7", then
// "7.1", then "7.2". create() and keep() each count from attempt 0, so a copy written as
// "7.1.partial" can still end up as "7".
std::string numbered_name(int number, int attempt)
{
    return std::to_string(number) + (attempt == 0 ? "" : "." + std::to_string(attempt));
}

// Builds a name for messages and records only; the files themselves are reached through the
// folder's handle. With '/' as the separator, "out" and "out/" both give "out/7".
std::string shown_name(const CopyFolder& folder, const std::string& name)
{
    const bool ends_in_separator = !folder.shown.empty() && is_path_separator(folder.shown.back());
    return folder.shown + (ends_in_separator ? "" : std::string(1, path_separator)) + name;
}

// Compares the block with itself shifted by one byte: when the first byte is zero and each byte
// equals the next, all of them are zero. The test for an empty block must come first, as it keeps
// bytes[0] from being read and count - 1 from wrapping.
bool all_zeros(const unsigned char* bytes, std::size_t count)
{
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// The copy being written: made under its partial name, renamed once whole, removed when
// anything cuts it short.
class PartialCopy {
public:
    explicit PartialCopy(const CopyFolder& folder) : folder_(folder) {}
    ~PartialCopy()
    {
        // With no open file there is no copy of ours to remove: after create() has run out of
        // names, partial_name_ is that of a file somebody else put there, and it must stay.
        if (file_.is_open() && !kept_)
            remove_copy(folder_.handle, file_, partial_name_);
    }

    // Tries "7.partial", "7.1.partial" and so on while the name is taken. Any other error ends the
    // search at once, and EEXIST is returned when all the tries are used up. Must succeed before
    // file() or keep() is used.
    int create(int number)
    {
        int error = 0;
        for (int attempt = 0; attempt < most_name_tries; ++attempt) {
            partial_name_ = numbered_name(number, attempt) + partial_copy_suffix;
            error = create_copy(folder_.handle, partial_name_, file_);
            if (error != EEXIST)
                break;
        }
        // Comes before the first write, because copy_content skips zeros and counts on the gaps
        // staying holes.
        if (error == 0)
            prepare_sparse_copy(file_);
        number_ = number;
        return error;
    }

    const OpenFile& file() const { return file_; }
    std::string shown_partial() const { return shown_name(folder_, partial_name_); }

    // Gives the whole copy its own name; returns 0 or the system's error number.
    int keep(std::string& shown)
    {
        int error = 0;
        for (int attempt = 0; attempt < most_name_tries; ++attempt) {
            const std::string name = numbered_name(number_, attempt);
            // The rename is itself the test for a taken name: EEXIST moves on to the next number,
            // with no separate check that another process could slip past.
            error = rename_copy(folder_.handle, file_, partial_name_, name);
            if (error == 0) {
                // Set only after the rename has succeeded; from here on the destructor leaves the
                // file alone.
                kept_ = true;
                shown = shown_name(folder_, name);
                return 0;
            }
            if (error != EEXIST)
                break;
        }
        return error;
    }

private:
    // A reference, so the folder must outlive the copy: the destructor still needs its handle.
    const CopyFolder& folder_;
    OpenFile file_;
    std::string partial_name_;
    int number_ = 0;
    bool kept_ = false;
};

// Why a copy of `needed` bytes is not to be made in `folder`, or empty.
std::string room_refusal(const CopyFolder& folder, std::uint64_t needed)
{
    std::uint64_t free_bytes = 0;
    if (const int error = free_space_in(folder.handle, free_bytes))
        return "cannot tell the free space in " + folder.shown + ": " + describe_system_error(error);
    // The first comparison keeps the unsigned subtraction from wrapping. With 300 MiB free, a copy
    // of 100 MiB would leave 200, less than the margin of 256 MiB, and is refused; with 400 MiB
    // free it would leave 300 and goes ahead.
    if (free_bytes >= needed && free_bytes - needed >= copy_free_space_margin)
        return {};
    return "no copy made: " + folder.shown + " has " + std::to_string(free_bytes) + " bytes free, the copy takes up to " +
           std::to_string(needed) + " and " + std::to_string(copy_free_space_margin) + " must stay free";
}

}  // namespace

std::string open_extract_folder(const ContentRequest& request, CopyFolder& folder)
{
    // Inode 0 stands for an identity not known yet; a null pointer is then passed in place of one
    // to compare with.
    const bool identity_known = request.extract_identity.inode != 0;
    if (const int error = open_copy_folder(request.extract_folder, identity_known ? &request.extract_identity : nullptr,
                                           folder.handle)) {
        if (error == ESTALE)
            return "it is no longer the folder the scan opened";
        return describe_system_error(error);
    }
    folder.shown = request.extract_folder;
    return {};
}

ContentResult copy_content(const std::vector<std::string>& algorithms, const CopyFolder* folder, int number,
                           const ContentSource& source, const ContentProgress& progress)
{
    ContentResult result;
    // The smaller of the two, since a small file can have more disk space allocated than it has
    // bytes. A refusal is kept as text and leaves `copy` null, so the pass goes on for the hashes
    // alone.
    std::string refusal = folder ? room_refusal(*folder, std::min(source.allocated, source.size)) : "";
    std::unique_ptr<PartialCopy> copy;
    if (folder && refusal.empty()) {
        copy = std::make_unique<PartialCopy>(*folder);
        // Unlike a refusal for lack of room, a failed create ends the pass before anything is
        // read, so there are no hashes either.
        if (const int error = copy->create(number)) {
            result.error = "cannot create a copy in " + folder->shown + ": " + describe_system_error(error);
            result.copy_failed = true;
            return result;
        }
    }
    Digests digests(algorithms);
    std::unique_ptr<unsigned char[]> block(new unsigned char[content_block_size]);
    static const unsigned char zeros[content_block_size] = {};
    const std::uint64_t size = source.size;
    std::uint64_t done = 0;
    // Without a map the whole content is one stretch, so the branch that calls data_map is never
    // entered with an empty function.
    std::uint64_t data_end = source.data_map ? 0 : size;  // where the stretch being read ends
    std::uint64_t hole_end = 0;                             // [done, hole_end) is a hole
    while (done < size) {
        // Asks the map again once both the hole and the data behind it are used up. If it answers
        // [40, 60) for 0, bytes 0 to 39 are taken as a hole, 40 to 59 are read, and the next
        // question is asked from 60.
        if (done >= data_end && done >= hole_end) {
            std::uint64_t start = done;
            if (const int error = source.data_map(done, start, data_end)) {
                result.error = describe_system_error(error);
                result.read_failed = true;
                return result;
            }
            hole_end = std::min(start, size);
            // A map that tells nothing ahead of `done` leaves the rest to be read.
            if (data_end <= std::max(hole_end, done))
                data_end = size;
        }
        std::size_t got = 0;
        if (done < hole_end) {
            got = static_cast<std::size_t>(std::min<std::uint64_t>(content_block_size, hole_end - done));
            // A hole is part of the content, so the hashes must see its zeros although nothing is
            // read or written.
            digests.add(zeros, got);
        } else {
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(content_block_size, data_end - done));
            std::string error;
            const long read = source.reader(done, block.get(), wanted, error);
            if (read < 0) {
                result.error = error;
                result.read_failed = true;
                return result;
            }
            if (read == 0)
                break;
            // The reader may deliver less than was wanted; `done` moves on by what came, and the
            // next round asks for the rest.
            got = static_cast<std::size_t>(read);
            digests.add(block.get(), got);
            // Blocks are written at their own offset, so leaving one out does not shift those
            // after it.
            if (copy && !all_zeros(block.get(), got)) {
                if (const int failure = write_block_at(copy->file(), done, block.get(), got)) {
                    result.error = "cannot write the copy " + copy->shown_partial() + ": " + describe_system_error(failure);
                    result.copy_failed = true;
                    return result;
                }
            }
        }
        done += got;
        if (progress && !progress(done)) {
            // Returning destroys `copy`, which removes the partial file; the error returns work
            // the same way.
            result.stopped = true;
            return result;
        }
    }
    // Reached when the reader reports the end too early. Hashes of a shortened content would look
    // valid, so none are given.
    if (done < size) {
        result.error = "the content ended after " + std::to_string(done) + " of " + std::to_string(size) + " bytes";
        result.read_failed = true;
        return result;
    }
    if (copy) {
        // Zeros at the end were never written, so the size has to be set: a 3 MiB content whose
        // last MiB is zeros would otherwise leave a file of 2 MiB.
        if (const int failure = set_file_size(copy->file(), size)) {
            result.error = "cannot write the copy " + copy->shown_partial() + ": " + describe_system_error(failure);
            result.copy_failed = true;
            return result;
        }
        // Naming comes last, so a file without the partial suffix already has all its data and its
        // full size.
        if (const int failure = copy->keep(result.extracted)) {
            result.error = "cannot name the copy " + copy->shown_partial() + ": " + describe_system_error(failure);
            result.copy_failed = true;
            return result;
        }
    }
    result.hashes = digests.finish();
    // With a refusal the result holds both complete hashes and an error, so a caller must not take
    // a filled error to mean that there are no hashes.
    result.error = refusal;
    result.copy_failed = !refusal.empty();
    return result;
}
