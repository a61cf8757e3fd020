// SPDX-License-Identifier: MIT
// The hashes through OpenSSL's libcrypto (EVP), one context per algorithm. libcrypto is
// loaded when a hash or its version is first asked for: a scan without hashes starts
// without it, which saves most of the loader's work at start-up.
#include "digests.h"

#include "shared_library.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace {

constexpr const char* library_file = "libcrypto.so.3";

// The libcrypto calls used here, as pointers filled in by crypto(). The signatures must match the
// library's own, because a symbol looked up by name brings no type that could be checked.
struct CryptoFunctions {
    const EVP_MD* (*sha256)();
    const EVP_MD* (*sha1)();
    const EVP_MD* (*md5)();
    EVP_MD_CTX* (*new_context)();
    void (*free_context)(EVP_MD_CTX*);
    int (*init)(EVP_MD_CTX*, const EVP_MD*, ENGINE*);
    int (*update)(EVP_MD_CTX*, const void*, size_t);
    int (*final)(EVP_MD_CTX*, unsigned char*, unsigned int*);
    const char* (*version)(int);
};

template <typename Function>
void find_function(const SharedLibrary& library, const char* symbol, Function& function)
{
    find_library_function(library, "libcrypto", library_file, symbol, function);
}

// Throws when the library cannot be loaded, before anything is hashed: the scan ends as
// trouble, with the reason, rather than leaving hashes out.
const CryptoFunctions& crypto()
{
    // The static is filled once, on the first call, even with several threads. If loading throws,
    // it stays unset and the next call tries again.
    static const CryptoFunctions functions = [] {
        SharedLibrary library;
        std::string reason;
        if (load_shared_library(library_file, library, reason) != 0)
            throw std::runtime_error("libcrypto is needed for the hashes of hits (--hash) and could not be "
                                     "loaded: " + reason + " (Debian package libssl3)");
        CryptoFunctions found{};
        find_function(library, "EVP_sha256", found.sha256);
        find_function(library, "EVP_sha1", found.sha1);
        find_function(library, "EVP_md5", found.md5);
        find_function(library, "EVP_MD_CTX_new", found.new_context);
        find_function(library, "EVP_MD_CTX_free", found.free_context);
        find_function(library, "EVP_DigestInit_ex", found.init);
        find_function(library, "EVP_DigestUpdate", found.update);
        find_function(library, "EVP_DigestFinal_ex", found.final);
        find_function(library, "OpenSSL_version", found.version);
        return found;
    }();
    return functions;
}

// Names a slot of CryptoFunctions rather than a function address, so the table can be constant and
// exist before the library is loaded.
struct AlgorithmName {
    const char* name;
    const EVP_MD* (*CryptoFunctions::*method)();
};

// Must cover each name that digest_algorithms() offers; a new algorithm needs an entry here, a
// slot in CryptoFunctions and a lookup in crypto().
const AlgorithmName algorithm_table[] = {
    {"sha256", &CryptoFunctions::sha256},
    {"sha1", &CryptoFunctions::sha1},
    {"md5", &CryptoFunctions::md5},
};

const EVP_MD* method_of(const std::string& name)
{
    // entry.method picks the slot, and the pointer found there is then called to get the EVP_MD.
    // An unknown name gives null, which is why callers check names with is_digest_algorithm first.
    for (const AlgorithmName& entry : algorithm_table)
        if (name == entry.name)
            return (crypto().*entry.method)();
    return nullptr;
}

// Lets unique_ptr free a context through the loaded library. A context can only have come from
// crypto(), so the functions are already there when this runs.
struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { crypto().free_context(context); }
};

}  // namespace

// The two lists run in parallel: the name at an index belongs to the context at the same index,
// and finish() pairs them that way.
struct Digests::State {
    std::vector<std::string> names;
    std::vector<std::unique_ptr<EVP_MD_CTX, FreeContext>> contexts;
};

// Makes and starts one context per name, in the order given. The first use of crypto() may throw
// here; with an empty list the library is not touched at all.
Digests::Digests(const std::vector<std::string>& algorithms) : state_(std::make_unique<State>())
{
    for (const std::string& name : algorithms) {
        std::unique_ptr<EVP_MD_CTX, FreeContext> context(crypto().new_context());
        crypto().init(context.get(), method_of(name), nullptr);
        state_->names.push_back(name);
        state_->contexts.push_back(std::move(context));
    }
}

Digests::~Digests() = default;

// Each call continues where the last one ended, so the blocks must come in content order, holes
// included as zeros.
void Digests::add(const unsigned char* bytes, std::size_t count)
{
    for (auto& context : state_->contexts)
        crypto().update(context.get(), bytes, count);
}

std::vector<Digest> Digests::finish()
{
    std::vector<Digest> results;
    for (std::size_t index = 0; index < state_->contexts.size(); ++index) {
        // Large enough for any EVP digest; `length` then tells how much of it counts. sha1 fills
        // 20 bytes, which become 40 hex digits.
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        crypto().final(state_->contexts[index].get(), value, &length);
        results.push_back({state_->names[index], hex_text(value, length)});
    }
    return results;
}

std::string digest_library_version()
{
    // Asks the loaded library, so the answer is the version in use at run time and not that of the
    // headers.
    return crypto().version(OPENSSL_VERSION_STRING);
}
