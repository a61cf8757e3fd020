// SPDX-License-Identifier: MIT
// The hashes through Windows' own CNG (bcrypt), one hash object per algorithm.
#include "digests.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

namespace {

// Pairs a command line name with the identifier under which CNG knows the algorithm.
struct AlgorithmName {
    const char* name;
    const wchar_t* provider;
};

// Must cover each name that digest_algorithms() offers, just as the table of the OpenSSL variant
// does.
const AlgorithmName algorithm_table[] = {
    {"sha256", BCRYPT_SHA256_ALGORITHM},
    {"sha1", BCRYPT_SHA1_ALGORITHM},
    {"md5", BCRYPT_MD5_ALGORITHM},
};

const wchar_t* provider_of(const std::string& name)
{
    for (const AlgorithmName& entry : algorithm_table)
        if (name == entry.name)
            return entry.provider;
    return nullptr;
}

// One running hash; a provider or hash that the system refuses leaves the object empty, and
// its result is then an empty text rather than a wrong value.
struct RunningHash {
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The digest's length in bytes as the provider reports it, such as 32 for sha256; finish()
    // sizes its buffer by it.
    unsigned long length = 0;

    explicit RunningHash(const wchar_t* algorithm)
    {
        DWORD written = 0;
        // The three steps build on each other, and || stops at the first that fails. A provider
        // opened before a later failure stays in `provider` for the destructor to close; the null
        // `hash` marks the object as unusable.
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0)) ||
            !BCRYPT_SUCCESS(BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                                              sizeof length, &written, 0)) ||
            !BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
            hash = nullptr;
    }
    // The hash goes before the provider it was created from. Each handle is tested by itself,
    // since a failed construction can leave a provider without a hash.
    ~RunningHash()
    {
        if (hash)
            BCryptDestroyHash(hash);
        if (provider)
            BCryptCloseAlgorithmProvider(provider, 0);
    }
    // Copying would make two objects close the same handles.
    RunningHash(const RunningHash&) = delete;
    RunningHash& operator=(const RunningHash&) = delete;
};

}  // namespace

// Names and hashes share their index. The hashes are held by pointer because RunningHash can be
// neither copied nor moved.
struct Digests::State {
    std::vector<std::string> names;
    std::vector<std::unique_ptr<RunningHash>> hashes;
};

Digests::Digests(const std::vector<std::string>& algorithms) : state_(std::make_unique<State>())
{
    for (const std::string& name : algorithms) {
        // The name is kept even when the system refuses the algorithm, so the results still have
        // one entry per requested name.
        state_->names.push_back(name);
        state_->hashes.push_back(std::make_unique<RunningHash>(provider_of(name)));
    }
}

Digests::~Digests() = default;

void Digests::add(const unsigned char* bytes, std::size_t count)
{
    // BCryptHashData takes a 32-bit count.
    constexpr std::size_t most_per_call = 1u << 30;
    for (auto& running : state_->hashes) {
        // An algorithm that could not be started is passed over, and the others go on.
        if (!running->hash)
            continue;
        // Splits large input: 2.5 GiB would go in as parts of 1, 1 and 0.5 GiB. A block of
        // content_block_size fits in one call.
        for (std::size_t done = 0; done < count;) {
            const std::size_t part = std::min(most_per_call, count - done);
            BCryptHashData(running->hash, const_cast<PUCHAR>(bytes + done), static_cast<ULONG>(part), 0);
            done += part;
        }
    }
}

std::vector<Digest> Digests::finish()
{
    std::vector<Digest> results;
    for (std::size_t index = 0; index < state_->hashes.size(); ++index) {
        RunningHash& running = *state_->hashes[index];
        // The length must be exactly the digest's own, as BCryptFinishHash is given it as the size
        // of the output.
        std::vector<unsigned char> value(running.length);
        const bool finished =
            running.hash && BCRYPT_SUCCESS(BCryptFinishHash(running.hash, value.data(), running.length, 0));
        // On failure the buffer holds only zeros, which would pass for a real digest in hex, so an
        // empty text is given instead.
        const std::string hex = finished ? hex_text(value.data(), value.size()) : std::string();
        results.push_back({state_->names[index], hex});
    }
    return results;
}

std::string digest_library_version()
{
    return "Windows CNG";
}
