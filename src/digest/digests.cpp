// SPDX-License-Identifier: MIT
// The hashes through OpenSSL's libcrypto (EVP), one context per algorithm.
#include "digests.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

namespace {

struct AlgorithmName {
    const char* name;
    const EVP_MD* (*method)();
};

const AlgorithmName algorithm_table[] = {
    {"sha256", EVP_sha256},
    {"sha1", EVP_sha1},
    {"md5", EVP_md5},
};

const EVP_MD* method_of(const std::string& name)
{
    for (const AlgorithmName& entry : algorithm_table)
        if (name == entry.name)
            return entry.method();
    return nullptr;
}

struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

struct Digests::State {
    std::vector<std::string> names;
    std::vector<std::unique_ptr<EVP_MD_CTX, FreeContext>> contexts;
};

const std::vector<std::string>& digest_algorithms()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> listed;
        for (const AlgorithmName& entry : algorithm_table)
            listed.push_back(entry.name);
        return listed;
    }();
    return names;
}

bool is_digest_algorithm(const std::string& name)
{
    const auto& names = digest_algorithms();
    return std::find(names.begin(), names.end(), name) != names.end();
}

Digests::Digests(const std::vector<std::string>& algorithms) : state_(std::make_unique<State>())
{
    for (const std::string& name : algorithms) {
        std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
        EVP_DigestInit_ex(context.get(), method_of(name), nullptr);
        state_->names.push_back(name);
        state_->contexts.push_back(std::move(context));
    }
}

Digests::~Digests() = default;

void Digests::add(const unsigned char* bytes, std::size_t count)
{
    for (auto& context : state_->contexts)
        EVP_DigestUpdate(context.get(), bytes, count);
}

std::vector<Digest> Digests::finish()
{
    static const char hex_digits[] = "0123456789abcdef";
    std::vector<Digest> results;
    for (std::size_t index = 0; index < state_->contexts.size(); ++index) {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(state_->contexts[index].get(), value, &length);
        std::string hex;
        for (unsigned int at = 0; at < length; ++at) {
            hex += hex_digits[value[at] >> 4];
            hex += hex_digits[value[at] & 15];
        }
        results.push_back({state_->names[index], hex});
    }
    return results;
}

std::string digest_library_version()
{
    return OpenSSL_version(OPENSSL_VERSION_STRING);
}
