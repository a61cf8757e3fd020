// SPDX-License-Identifier: MIT
// A slow network share for the benchmark: a read-only FUSE passthrough of a folder that waits
// a fixed time before answering each request, as a file server across a network would.
//
//   vadrek_bench_share [--delay-us N] [--threads N] [--cache-seconds N] SOURCE MOUNTPOINT
//
// Runs in the foreground until SIGTERM or SIGINT, then unmounts. Root only (it mounts
// /dev/fuse itself). The kernel keeps attributes, names and file pages cached for
// --cache-seconds (60, NFS's longest attribute cache time), so only a cold cache pays the
// delay, once per request. Many requests are served at once by a pool of up to --threads
// threads (64), each sleeping its own delay (1000 us), as many requests wait on a network
// at once. Prints the number of requests served when it ends.
//
// libfuse 3.14 never sets FUSE_PARALLEL_DIROPS in its answer to the kernel's INIT, and the
// kernel then takes one lock per folder around every lookup and listing in it: all lookups
// in one folder would wait in line, and a share that measures that line measures nothing
// of the scanner. This share talks to /dev/fuse through libfuse's custom I/O hooks and sets
// the flag in the INIT answer on its way to the kernel.
#define FUSE_USE_VERSION 312

#include <fuse_lowlevel.h>
#include <linux/fuse.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr long default_delay_us = 1000;
constexpr unsigned default_threads = 64;
constexpr double default_cache_seconds = 60;
constexpr unsigned max_background_requests = 64;  // reads the kernel may have in flight

struct Settings {
    long delay_us = default_delay_us;
    unsigned threads = default_threads;
    double cache_seconds = default_cache_seconds;
};
Settings settings;
std::atomic<std::uint64_t> requests_served{0};

// One file or folder the kernel knows, held open by an O_PATH handle. The kernel names it by
// the node's address; it lives until the kernel forgets every lookup of it.
struct Node {
    int handle;
    dev_t device;
    ino_t inode;
    std::uint64_t lookups;
};

Node root_node;
std::mutex nodes_lock;
std::map<std::pair<dev_t, ino_t>, Node*> nodes;

Node& node_of(fuse_ino_t id)
{
    return id == FUSE_ROOT_ID ? root_node : *reinterpret_cast<Node*>(id);
}

// The share's latency: every request that the kernel waits on waits this long first.
void wait_like_a_network()
{
    requests_served.fetch_add(1, std::memory_order_relaxed);
    if (settings.delay_us <= 0)
        return;
    timespec delay{settings.delay_us / 1000000, (settings.delay_us % 1000000) * 1000};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &delay, &delay) == EINTR) {
    }
}

void answer_entry(fuse_req_t request, Node& parent, const char* name)
{
    fuse_entry_param entry{};
    entry.attr_timeout = settings.cache_seconds;
    entry.entry_timeout = settings.cache_seconds;
    if (::fstatat(parent.handle, name, &entry.attr, AT_SYMLINK_NOFOLLOW) != 0) {
        fuse_reply_err(request, errno);
        return;
    }
    const int handle = ::openat(parent.handle, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        fuse_reply_err(request, errno);
        return;
    }
    Node* node;
    {
        std::lock_guard<std::mutex> hold(nodes_lock);
        auto found = nodes.find({entry.attr.st_dev, entry.attr.st_ino});
        if (found != nodes.end()) {
            node = found->second;
            ++node->lookups;
            ::close(handle);
        } else {
            node = new Node{handle, entry.attr.st_dev, entry.attr.st_ino, 1};
            nodes.emplace(std::make_pair(node->device, node->inode), node);
        }
    }
    entry.ino = reinterpret_cast<fuse_ino_t>(node);
    fuse_reply_entry(request, &entry);
}

void forget_node(fuse_ino_t id, std::uint64_t count)
{
    if (id == FUSE_ROOT_ID)
        return;
    Node* node = &node_of(id);
    std::lock_guard<std::mutex> hold(nodes_lock);
    node->lookups -= count;
    if (node->lookups == 0) {
        nodes.erase({node->device, node->inode});
        ::close(node->handle);
        delete node;
    }
}

void share_init(void*, fuse_conn_info* connection)
{
    connection->want |= FUSE_CAP_PARALLEL_DIROPS | FUSE_CAP_ASYNC_READ;
    connection->max_background = max_background_requests;
    connection->congestion_threshold = max_background_requests * 3 / 4;
}

void share_lookup(fuse_req_t request, fuse_ino_t parent, const char* name)
{
    wait_like_a_network();
    answer_entry(request, node_of(parent), name);
}

void share_forget(fuse_req_t request, fuse_ino_t id, std::uint64_t count)
{
    forget_node(id, count);
    fuse_reply_none(request);
}

void share_forget_multi(fuse_req_t request, std::size_t count, fuse_forget_data* forgets)
{
    for (std::size_t index = 0; index < count; ++index)
        forget_node(forgets[index].ino, forgets[index].nlookup);
    fuse_reply_none(request);
}

void share_getattr(fuse_req_t request, fuse_ino_t id, fuse_file_info*)
{
    wait_like_a_network();
    struct stat attributes;
    if (::fstatat(node_of(id).handle, "", &attributes, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        fuse_reply_err(request, errno);
    else
        fuse_reply_attr(request, &attributes, settings.cache_seconds);
}

void share_readlink(fuse_req_t request, fuse_ino_t id)
{
    wait_like_a_network();
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlinkat(node_of(id).handle, "", target, PATH_MAX);
    if (length < 0) {
        fuse_reply_err(request, errno);
        return;
    }
    target[length] = '\0';
    fuse_reply_readlink(request, target);
}

// An open listing: the entry read but not yet answered stays for the next request.
struct Listing {
    DIR* stream;
    off_t offset;
    dirent* pending;
};

void share_opendir(fuse_req_t request, fuse_ino_t id, fuse_file_info* info)
{
    wait_like_a_network();
    const int handle = ::openat(node_of(id).handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = handle < 0 ? nullptr : ::fdopendir(handle);
    if (!stream) {
        const int error = errno;
        if (handle >= 0)
            ::close(handle);
        fuse_reply_err(request, error);
        return;
    }
    info->fh = reinterpret_cast<std::uint64_t>(new Listing{stream, 0, nullptr});
    info->keep_cache = 1;
    info->cache_readdir = 1;
    fuse_reply_open(request, info);
}

void share_readdir(fuse_req_t request, fuse_ino_t, std::size_t size, off_t offset, fuse_file_info* info)
{
    wait_like_a_network();
    Listing& listing = *reinterpret_cast<Listing*>(info->fh);
    if (offset != listing.offset) {
        ::seekdir(listing.stream, offset);
        listing.pending = nullptr;
        listing.offset = offset;
    }
    std::vector<char> answer(size);
    std::size_t used = 0;
    for (;;) {
        if (!listing.pending) {
            errno = 0;
            listing.pending = ::readdir(listing.stream);
            if (!listing.pending) {
                if (errno != 0 && used == 0) {
                    fuse_reply_err(request, errno);
                    return;
                }
                break;
            }
        }
        struct stat attributes{};
        attributes.st_ino = listing.pending->d_ino;
        attributes.st_mode = DTTOIF(listing.pending->d_type);
        const off_t next = listing.pending->d_off;
        const std::size_t length = fuse_add_direntry(request, answer.data() + used, size - used,
                                                     listing.pending->d_name, &attributes, next);
        if (length > size - used)
            break;
        used += length;
        listing.pending = nullptr;
        listing.offset = next;
    }
    fuse_reply_buf(request, answer.data(), used);
}

void share_releasedir(fuse_req_t request, fuse_ino_t, fuse_file_info* info)
{
    wait_like_a_network();
    Listing* listing = reinterpret_cast<Listing*>(info->fh);
    ::closedir(listing->stream);
    delete listing;
    fuse_reply_err(request, 0);
}

void share_open(fuse_req_t request, fuse_ino_t id, fuse_file_info* info)
{
    wait_like_a_network();
    if ((info->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(request, EROFS);
        return;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(node_of(id).handle);
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (file < 0) {
        fuse_reply_err(request, errno);
        return;
    }
    info->fh = static_cast<std::uint64_t>(file);
    info->keep_cache = 1;
    fuse_reply_open(request, info);
}

void share_read(fuse_req_t request, fuse_ino_t, std::size_t size, off_t offset, fuse_file_info* info)
{
    wait_like_a_network();
    thread_local std::vector<char> buffer;
    buffer.resize(size);
    const ssize_t got = ::pread(static_cast<int>(info->fh), buffer.data(), size, offset);
    if (got < 0)
        fuse_reply_err(request, errno);
    else
        fuse_reply_buf(request, buffer.data(), static_cast<std::size_t>(got));
}

void share_release(fuse_req_t request, fuse_ino_t, fuse_file_info* info)
{
    wait_like_a_network();
    ::close(static_cast<int>(info->fh));
    fuse_reply_err(request, 0);
}

void share_statfs(fuse_req_t request, fuse_ino_t)
{
    wait_like_a_network();
    struct statvfs figures;
    if (::fstatvfs(root_node.handle, &figures) != 0)
        fuse_reply_err(request, errno);
    else
        fuse_reply_statfs(request, &figures);
}

// The unique number of the kernel's INIT request, seen on its way in, so that its answer
// can be recognised on its way out.
std::atomic<std::uint64_t> init_request{0};

ssize_t read_request(int device, void* buffer, std::size_t length, void*)
{
    const ssize_t got = ::read(device, buffer, length);
    if (got >= static_cast<ssize_t>(sizeof(fuse_in_header))) {
        const auto* header = static_cast<const fuse_in_header*>(buffer);
        if (header->opcode == FUSE_INIT)
            init_request = header->unique;
    }
    return got;
}

ssize_t write_answer(int device, iovec* parts, int count, void*)
{
    const std::uint64_t init = init_request.load();
    if (init != 0 && count >= 2 && parts[0].iov_len >= sizeof(fuse_out_header) &&
        parts[1].iov_len >= offsetof(fuse_init_out, flags) + sizeof(std::uint32_t)) {
        const auto* header = static_cast<const fuse_out_header*>(parts[0].iov_base);
        if (header->unique == init && header->error == 0) {
            static_cast<fuse_init_out*>(parts[1].iov_base)->flags |= FUSE_PARALLEL_DIROPS;
            init_request = 0;
        }
    }
    return ::writev(device, parts, count);
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: vadrek_bench_share [--delay-us N] [--threads N] [--cache-seconds N] "
                 "SOURCE MOUNTPOINT\n");
    std::exit(2);
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "vadrek_bench_share: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// Every node the kernel keeps holds a handle: let the share hold as many as the system allows.
void raise_handle_limit()
{
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    FILE* maximum_file = std::fopen("/proc/sys/fs/nr_open", "r");
    unsigned long maximum = 0;
    if (maximum_file) {
        if (std::fscanf(maximum_file, "%lu", &maximum) != 1)
            maximum = 0;
        std::fclose(maximum_file);
    }
    if (maximum > limit.rlim_max)
        limit.rlim_max = maximum;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv)
{
    int argument = 1;
    for (; argument + 1 < argc && std::strncmp(argv[argument], "--", 2) == 0; argument += 2) {
        const std::string option = argv[argument];
        const char* value = argv[argument + 1];
        if (option == "--delay-us")
            settings.delay_us = std::strtol(value, nullptr, 10);
        else if (option == "--threads")
            settings.threads = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else if (option == "--cache-seconds")
            settings.cache_seconds = std::strtod(value, nullptr);
        else
            usage();
    }
    if (argc - argument != 2 || settings.threads == 0)
        usage();
    const char* source = argv[argument];
    const char* mount_point = argv[argument + 1];

    raise_handle_limit();
    // Sleeps end when asked, not up to 50 us later: the delay is the share's whole cost.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

    root_node.handle = ::open(source, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root_node.handle < 0)
        fail(source);
    struct stat mount_point_facts;
    if (::stat(mount_point, &mount_point_facts) != 0)
        fail(mount_point);

    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0)
        fail("/dev/fuse");
    const std::string mount_options = "fd=" + std::to_string(device) +
                                      ",rootmode=40000,user_id=0,group_id=0,allow_other,"
                                      "default_permissions";
    if (::mount(source, mount_point, "fuse.vadrek_slow_share", MS_NOSUID | MS_NODEV | MS_RDONLY,
                mount_options.c_str()) != 0)
        fail("mount");

    fuse_lowlevel_ops operations{};
    operations.init = share_init;
    operations.lookup = share_lookup;
    operations.forget = share_forget;
    operations.forget_multi = share_forget_multi;
    operations.getattr = share_getattr;
    operations.readlink = share_readlink;
    operations.opendir = share_opendir;
    operations.readdir = share_readdir;
    operations.releasedir = share_releasedir;
    operations.open = share_open;
    operations.read = share_read;
    operations.release = share_release;
    operations.statfs = share_statfs;

    char program_name[] = "vadrek_bench_share";
    char* fuse_argv[] = {program_name, nullptr};
    fuse_args arguments = FUSE_ARGS_INIT(1, fuse_argv);
    fuse_session* session = fuse_session_new(&arguments, &operations, sizeof operations, nullptr);
    if (!session) {
        ::umount2(mount_point, MNT_DETACH);
        return 1;
    }
    const fuse_custom_io io{write_answer, read_request, nullptr, nullptr};
    int status = fuse_session_custom_io(session, &io, device);
    if (status == 0)
        status = fuse_set_signal_handlers(session);
    if (status == 0) {
        fuse_loop_config* loop = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(loop, settings.threads);
        // Threads stay once started: a share that ends and starts threads between bursts of
        // requests would add that cost to the delay.
        fuse_loop_cfg_set_idle_threads(loop, settings.threads);
        fuse_loop_cfg_set_clone_fd(loop, 0);
        status = fuse_session_loop_mt(session, loop);
        fuse_loop_cfg_destroy(loop);
        fuse_remove_signal_handlers(session);
    }
    ::umount2(mount_point, MNT_DETACH);
    fuse_session_destroy(session);
    std::fprintf(stderr, "vadrek_bench_share: %" PRIu64 " requests served\n", requests_served.load());
    return status == 0 ? 0 : 1;
}
