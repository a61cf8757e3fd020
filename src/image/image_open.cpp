// SPDX-License-Identifier: MIT
// Opening a disk image for the library: raw images through the scanner's own descriptor,
// containers (EnCase, VMDK, VHD, split raw) by the library from their path.
#include "image_open.h"

#include "evidence_file.h"
#include "ewf_image.h"
#include "file_access.h"
#include "folder_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// A container the library opened by its path, seen by the rest of the walk through a
// record without that path, so that no file system probe looks for files beside it.
struct ContainerImage {
    TSK_IMG_INFO info;
    TSK_IMG_INFO* container;
};
static_assert(std::is_standard_layout_v<ContainerImage>);

ssize_t read_container_image(TSK_IMG_INFO* info, TSK_OFF_T offset, char* buffer, std::size_t count)
{
    return tsk_img_read(reinterpret_cast<ContainerImage*>(info)->container, offset, buffer, count);
}

void close_container_image(TSK_IMG_INFO* info)
{
    auto* image = reinterpret_cast<ContainerImage*>(info);
    tsk_img_close(image->container);
    delete image;
}

void describe_container_image(TSK_IMG_INFO*, FILE*) {}

// Hands the library a record of its own making (raw or container) as an image; on failure
// the record is deleted here.
template <typename Record>
Image open_through(Record* record, TSK_OFF_T size, unsigned sector_size,
                   ssize_t (*read)(TSK_IMG_INFO*, TSK_OFF_T, char*, std::size_t), void (*close)(TSK_IMG_INFO*),
                   void (*describe)(TSK_IMG_INFO*, FILE*))
{
    Image opened(tsk_img_open_external(record, size, sector_size, read, close, describe));
    if (!opened)
        close(&record->info);
    return opened;
}

// A raw image read through the scanner's own descriptor: the library never opens the file
// itself, so it neither touches its access time nor probes files beside it. The library's
// record must come first: the library hands it back to the callbacks.
struct OwnRawImage {
    TSK_IMG_INFO info;
    EvidenceFile file;
};
static_assert(std::is_standard_layout_v<OwnRawImage>);

ssize_t read_own_raw_image(TSK_IMG_INFO* info, TSK_OFF_T offset, char* buffer, std::size_t count)
{
    int error = 0;
    const auto* own = reinterpret_cast<OwnRawImage*>(info);
    if (offset < 0)
        return -1;
    const long read = read_evidence_at(own->file, static_cast<std::uint64_t>(offset), buffer, count, error);
    if (read < 0) {
        tsk_error_reset();
        tsk_error_set_errno(TSK_ERR_IMG_READ);
        tsk_error_set_errstr("%s", describe_error(error).c_str());
    }
    return read;
}

void close_own_raw_image(TSK_IMG_INFO* info)
{
    delete reinterpret_cast<OwnRawImage*>(info);
}

void describe_own_raw_image(TSK_IMG_INFO*, FILE*) {}

bool starts_with(const std::string& bytes, const char* prefix, std::size_t length)
{
    return bytes.size() >= length && bytes.compare(0, length, prefix, length) == 0;
}

// The containers the library opens through their own libraries (EnCase, VMDK, VHD, VHDX),
// by their marks at the start or, for a fixed VHD, in the footer; and split raw images,
// named by a first segment whose extension is a number (disk.000, disk.img.001).
bool opened_by_the_library(const std::string& path, const std::string& head, const std::string& tail)
{
    static const std::pair<const char*, std::size_t> head_marks[] = {
        {"EVF\x09\x0d\x0a\xff\x00", 8}, {"EVF2\x0d\x0a\x81\x00", 8}, {"LVF\x09\x0d\x0a\xff\x00", 8},
        {"KDMV", 4}, {"COWD", 4}, {"# Disk DescriptorFile", 21}, {"conectix", 8}, {"vhdxfile", 8},
    };
    for (const auto& [mark, length] : head_marks)
        if (starts_with(head, mark, length))
            return true;
    if (starts_with(tail, "conectix", 8))
        return true;
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
        return false;
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(dot) + 1, path.end(),
                       [](char character) { return character >= '0' && character <= '9'; });
}

std::string bytes_at(const EvidenceFile& file, std::uint64_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    int error = 0;
    const long read = read_evidence_at(file, offset, &bytes[0], count, error);
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return bytes;
}

constexpr std::size_t format_mark_size = 512;

}  // namespace

Image open_image(const std::string& image, ImageWalkResult& result)
{
    EvidenceFile file;
    if (const int error = open_evidence_file(image, file)) {
        result.problem = ImageProblem::cannot_open;
        result.detail = error == evidence_kind_refused
            ? std::string(describe_evidence_kind(file.kind())) + ", not a disk image file"
            : describe_error(error);
        return nullptr;
    }
    const std::string head = bytes_at(file, 0, format_mark_size);
    const std::string tail =
        file.size() >= format_mark_size ? bytes_at(file, file.size() - format_mark_size, format_mark_size) : "";
    tsk_error_reset();
    Image opened;
    // EnCase sets through libewf itself, which tells each chunk that fails its checksum.
    if (is_ewf_segment(head)) {
        file.close();
        return open_ewf_image(image, result);
    }
    if (opened_by_the_library(image, head, tail)) {
        file.close();
        if (TSK_IMG_INFO* container = tsk_img_open_utf8_sing(image.c_str(), TSK_IMG_TYPE_DETECT, 0)) {
            auto* record = new ContainerImage{};
            record->container = container;
            opened = open_through(record, container->size, container->sector_size, read_container_image,
                                  close_container_image, describe_container_image);
        }
    } else {
        const auto size = static_cast<TSK_OFF_T>(file.size());
        auto* own = new OwnRawImage{};
        own->file = std::move(file);
        opened = open_through(own, size, 0, read_own_raw_image, close_own_raw_image, describe_own_raw_image);
    }
    if (!opened) {
        result.problem = ImageProblem::cannot_open;
        result.detail = library_error_text();
    }
    return opened;
}

