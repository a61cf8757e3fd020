// SPDX-License-Identifier: MIT
// The images' verification, run in the image walker before the scan's first line.
#include "image_verification_run.h"

#include "image_helper.h"
#include "console.h"

namespace {

// Walks each image once in verify mode and moves what the walker reports into the scan record, the
// problem list and the damage list. The hooks collect the callbacks of one walk, and verify_images
// makes new ones for each image, so no result carries over to the next. The options' images, the
// record's images and the damage list are matched by index.
class VerificationHooks : public ImageWalkHooks {
public:
    bool keep_going(const WalkProgress&) override { return stop_signal() == 0; }
    void on_decision(const Decision&) override {}
    std::string container_kind(const unsigned char*, std::size_t) override { return {}; }
    void on_image_hit(const Hit&, const ImageHit&) override {}
    void on_image_damage(const std::string&, const std::string& reason) override { problems.push_back(reason); }
    void on_image_verification(const ImageVerification& verification) override
    {
        result = verification;
        received = true;
    }

    ImageVerification result;
    // Tells a verification that arrived from the default one that `result` starts as.
    bool received = false;
    std::vector<std::string> problems;
};

}  // namespace

bool verify_images(const ScanOptions& options, ScanRecord& record,
                   std::vector<std::pair<std::string, std::string>>& problems, std::vector<DamagedSectors>& damage)
{
    // Sized before the loop, so that an image skipped below keeps an empty entry at its own index.
    damage.assign(options.images.size(), DamagedSectors{});
    ImageOptions verify;
    verify.verify = true;
    for (std::size_t index = 0; index < options.images.size() && index < record.images.size(); ++index) {
        const std::string& image = options.images[index];
        VerificationHooks hooks;
        WalkTally tally;
        const ImageWalkResult result = walk_disk_image_in_helper(image, WalkOptions{}, verify, tally, hooks, {});
        // Images verified before the stop keep their entries in the record; the rest stay
        // unfilled.
        if (result.end == WalkEnd::stopped)
            return false;
        // An image that cannot be opened is told by its walk.
        if (result.problem == ImageProblem::cannot_open)
            continue;
        // A walk that reports no problem but never delivered a verification counts as failed too.
        if (result.problem != ImageProblem::none || !hooks.received) {
            problems.emplace_back(image, "its verification failed: " + describe_image_problem(result));
            continue;
        }
        ScanRecord::Image& entry = record.images[index];
        entry.verification = verification_to_json(hooks.result);
        entry.size = hooks.result.media_size;
        entry.size_known = true;
        damage[index] = hooks.result.damage;
        for (const std::string& problem : hooks.result.problems)
            problems.emplace_back(image, "verification: " + problem);
    }
    return true;
}
