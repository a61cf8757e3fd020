// SPDX-License-Identifier: MIT
// The single read of a hit's content that both its hashes and its extracted copy come from.
#include "content_copy.h"

#include "evidence_files.h"
#include "file_access.h"

#include <cerrno>
#include <algorithm>
#include <memory>

namespace {

// How many numbered names to try beside one that is taken.
constexpr int most_name_tries = 1000;

int create_numbered_file(const std::string& folder, int number, OpenFile& file, std::string& name)
{
    int error = 0;
    for (int attempt = 0; attempt < most_name_tries; ++attempt) {
        name = std::to_string(number) + (attempt == 0 ? "" : "." + std::to_string(attempt));
        error = create_new_file(folder, name, file);
        if (error != EEXIST)
            return error;
    }
    return error;
}

}  // namespace

ContentResult copy_content(const ContentRequest& request, int number, std::uint64_t size,
                           const ContentReader& reader, const ContentProgress& progress)
{
    ContentResult result;
    OpenFile copy;
    if (!request.extract_folder.empty()) {
        std::string name;
        if (const int error = create_numbered_file(request.extract_folder, number, copy, name)) {
            result.error = "cannot create a copy in " + request.extract_folder + ": " + describe_system_error(error);
            return result;
        }
        const bool ends_in_separator = is_path_separator(request.extract_folder.back());
        result.extracted = request.extract_folder + (ends_in_separator ? "" : std::string(1, path_separator)) + name;
    }
    Digests digests(request.algorithms);
    std::unique_ptr<unsigned char[]> block(new unsigned char[content_block_size]);
    std::uint64_t done = 0;
    while (done < size) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(content_block_size, size - done));
        std::string error;
        const long read = reader(done, block.get(), wanted, error);
        if (read < 0) {
            result.error = error;
            result.read_failed = true;
            return result;
        }
        if (read == 0)
            break;
        digests.add(block.get(), static_cast<std::size_t>(read));
        if (copy.is_open()) {
            if (const int failure = write_block(copy, block.get(), static_cast<std::size_t>(read))) {
                result.error = "cannot write the copy " + result.extracted + ": " + describe_system_error(failure);
                return result;
            }
        }
        done += static_cast<std::uint64_t>(read);
        if (progress)
            progress(done);
    }
    if (done < size) {
        result.error = "the content ended after " + std::to_string(done) + " of " + std::to_string(size) + " bytes";
        result.read_failed = true;
        return result;
    }
    result.hashes = digests.finish();
    return result;
}
