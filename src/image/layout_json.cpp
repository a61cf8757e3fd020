// SPDX-License-Identifier: MIT
// The partition layout of an image as the scan record keeps it, read by the walker before
// the scan's first record is written.
#include "image_open.h"
#include "image_walk.h"
#include "partition_layout.h"

// Opens the image, hands the library's volume system (null when it finds none) to
// read_disk_layout, and writes the layout it gets back as one JSON object. Each partition with a
// usable byte range is also tried for a file system at its offset, only to learn the type's name.
// The image is declared before the volumes and the file systems opened on it, so they are closed
// first.
ordered_json disk_layout_json(const std::string& image, ImageWalkResult& result)
{
    Image opened = open_image(image, result);
    if (!opened)
        return nullptr;
    tsk_error_reset();
    Volumes volumes(tsk_vs_open(opened.get(), 0, TSK_VS_TYPE_DETECT));
    const DiskLayout layout = read_disk_layout(opened.get(), volumes.get());
    ordered_json partitions = ordered_json::array();
    for (const TablePartition& partition : layout.partitions) {
        ordered_json file_system = nullptr;
        // Without a byte range that fits there is no offset to open at, so such a partition keeps
        // its number but gets null for start, length and file_system. A null file_system beside
        // real numbers means that none was recognised.
        if (partition.fits) {
            tsk_error_reset();
            FileSystem opened_file_system(
                tsk_fs_open_img(opened.get(), static_cast<TSK_OFF_T>(partition.offset), TSK_FS_TYPE_DETECT));
            if (opened_file_system)
                file_system = tsk_fs_type_toname(opened_file_system->ftype);
        }
        partitions.push_back({{"number", partition.number},
                              {"slot", partition.slot},
                              {"type", json_bytes(partition.type)},
                              {"start", partition.fits ? ordered_json(partition.offset) : ordered_json(nullptr)},
                              {"length", partition.fits ? ordered_json(partition.length) : ordered_json(nullptr)},
                              {"file_system", file_system}});
    }
    ordered_json unpartitioned = ordered_json::array();
    for (const ByteStretch& stretch : layout.unpartitioned)
        unpartitioned.push_back({{"start", stretch.start}, {"length", stretch.length}});
    return {{"media_size", static_cast<std::uint64_t>(opened->size)},
            {"scheme", layout.scheme.empty() ? ordered_json(nullptr) : ordered_json(layout.scheme)},
            {"partitions", partitions},
            {"unpartitioned", unpartitioned}};
}
