// SPDX-License-Identifier: MIT
// The hashes through OpenSSL's libcrypto (EVP), one context per algorithm.
#include "digests.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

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
    std::vector<Digest> results;
    for (std::size_t index = 0; index < state_->contexts.size(); ++index) {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(state_->contexts[index].get(), value, &length);
        results.push_back({state_->names[index], hex_text(value, length)});
    }
    return results;
}

std::string digest_library_version()
{
    return OpenSSL_version(OPENSSL_VERSION_STRING);
}
