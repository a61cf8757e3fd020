// SPDX-License-Identifier: MIT
// An image read once whole, start to end, through the same reader as the walk: the media's
// hashes, and for an EnCase set its stored hashes compared and its damage listed.
#include "image_verify.h"

#include "digests.h"
#include "ewf_image.h"
#include "image_open.h"

#include <algorithm>
#include <vector>

namespace {

// Gives a pointer into facts, valid only as long as facts is, or null when the set stores no hash
// under that name.
const std::string* stored_hash(const EwfSetFacts& facts, const std::string& algorithm)
{
    for (const auto& [name, hex] : facts.stored_hashes)
        if (name == algorithm)
            return &hex;
    return nullptr;
}

// Expects read_whole to be final, since the verdict starts from it.
void compare_with_the_set(const EwfSetFacts& facts, const std::vector<Digest>& computed,
                          ImageVerification& verification)
{
    verification.encase_set = true;
    verification.segments = facts.segments;
    verification.stored_hashes = facts.stored_hashes;
    verification.acquisition = facts.acquisition;
    for (const std::string& sentence : facts.incomplete)
        verification.problems.push_back("the set is incomplete: " + sentence);
    // With nothing to compare, verified keeps its -1. The sentences on an incomplete set are
    // already added by then.
    if (facts.stored_hashes.empty())
        return;
    // The verdict starts at a match and can only fall. After a partial read it starts at 0, as the
    // computed hashes do not cover the whole media.
    verification.verified = verification.read_whole ? 1 : 0;
    for (const Digest& digest : computed) {
        const std::string* stored = stored_hash(facts, digest.algorithm);
        // A hash the set does not store is no mismatch: with only an md5 stored, the computed
        // sha256 is passed over.
        if (!stored || *stored == digest.hex)
            continue;
        verification.verified = 0;
        verification.problems.push_back("the " + digest.algorithm + " stored in the set, " + *stored +
                                        ", is not that of the media read, " + digest.hex);
    }
}

}  // namespace

// Only a failure to open is told through the result's problem; read errors, mismatches and damage
// go to verification.problems. keep_going gets the bytes read so far after each block, and false
// ends the read.
ImageWalkResult verify_disk_image(const std::string& image, ImageVerification& verification,
                                  const std::function<bool(std::uint64_t)>& keep_going)
{
    ImageWalkResult result;
    Image opened = open_image(image, result);
    if (!opened)
        return result;
    const auto size = static_cast<std::uint64_t>(opened->size);
    verification.media_size = size;
    const EwfSetFacts* facts = ewf_facts_of(opened.get());
    // The sha1 is computed only to be compared with a stored one; it has no field of its own in
    // the verification.
    std::vector<std::string> algorithms = {"sha256", "md5"};
    if (facts && stored_hash(*facts, "sha1"))
        algorithms.push_back("sha1");
    Digests digests(algorithms);
    std::vector<unsigned char> buffer(content_block_size);
    std::uint64_t offset = 0;
    // Set before the loop, so an image of size 0 counts as read whole.
    verification.read_whole = true;
    while (offset < size) {
        // The last block is cut to what remains: a buffer of 1000 bytes and a size of 2500 give
        // requests of 1000, 1000 and 500.
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        // Clears any earlier error, so that library_error_text tells of this read.
        tsk_error_reset();
        const ssize_t read =
            tsk_img_read(opened.get(), static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(buffer.data()), count);
        // A read of 0 before the end must also leave the loop, since offset would never advance.
        if (read <= 0) {
            verification.read_whole = false;
            verification.problems.push_back("the image cannot be read at byte " + std::to_string(offset) + ": " +
                                            (read < 0 ? library_error_text() : std::string("it ends early")));
            break;
        }
        digests.add(buffer.data(), static_cast<std::size_t>(read));
        offset += static_cast<std::uint64_t>(read);
        if (!keep_going(offset)) {
            // Returns before any hash is filled in or compared, so callers must check for
            // WalkEnd::stopped before using the verification.
            result.end = WalkEnd::stopped;
            return result;
        }
    }
    const std::vector<Digest> computed = digests.finish();
    for (const Digest& digest : computed) {
        if (digest.algorithm == "sha256")
            verification.sha256 = digest.hex;
        else if (digest.algorithm == "md5")
            verification.md5 = digest.hex;
    }
    if (facts)
        compare_with_the_set(*facts, computed, verification);
    const DamagedSectors damage = damage_within(opened.get(), 0, size);
    verification.damage = damage;
    if (!damage.checksum.empty() || !damage.unreadable.empty()) {
        verification.problems.push_back("read during verification: " + describe_damage(damage));
        // Damage overrides matching hashes: an md5 that matches and one damaged sector give 0. A
        // -1 stays, because no stored hash was there to judge by.
        if (verification.verified == 1)
            verification.verified = 0;
    }
    return result;
}
