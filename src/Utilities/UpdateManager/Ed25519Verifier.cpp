/*
 * Verifies Ed25519 signatures by loading libcrypto at run time and calling its EVP functions
 * through pointers. The pointers are resolved together on the first call and cached in a
 * function-local static. A failure to load the library or find a symbol is logged once, and every
 * check after that returns false. verify wraps the key and the context in unique_ptrs, which free
 * them through the same resolved functions.
 */
#include "Utilities/UpdateManager/Ed25519Verifier.h"

#include "Foundation/Logging/Logger.h"

#include <QString>

#include <openssl/evp.h>

#include <dlfcn.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The few entry points the check needs, typed from OpenSSL's own header.
struct Crypto
{
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;

    // All six must resolve, and verify refuses to run when any is missing.
    bool complete() const
    {
        return newRawPublicKey && freeKey && newContext && freeContext && verifyInit && verify;
    }
};

template <typename Function>
void resolve(void *library, const char *name, Function &function)
{
    // dlsym gives null for a missing symbol, which complete() then catches.
    function = reinterpret_cast<Function>(dlsym(library, name));
}

// Opened once and kept for the life of the program.
const Crypto &crypto()
{
    // A static initialised by a lambda runs the load only once, and C++ makes that first
    // initialisation thread-safe.
    static const Crypto loaded = [] {
        Crypto functions;
        // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps libcrypto's symbols
        // out of the global namespace.
        void *library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            KLOG_WARNING(Update, u"libcrypto could not be opened: %1"_s.arg(QString::fromLocal8Bit(dlerror())));
            return functions;
        }
        resolve(library, "EVP_PKEY_new_raw_public_key", functions.newRawPublicKey);
        resolve(library, "EVP_PKEY_free", functions.freeKey);
        resolve(library, "EVP_MD_CTX_new", functions.newContext);
        resolve(library, "EVP_MD_CTX_free", functions.freeContext);
        resolve(library, "EVP_DigestVerifyInit", functions.verifyInit);
        resolve(library, "EVP_DigestVerify", functions.verify);
        if (!functions.complete())
            KLOG_WARNING(Update, u"libcrypto lacks the Ed25519 verification functions"_s);
        return functions;
    }();
    return loaded;
}

} // namespace

bool Ed25519Verifier::verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    const Crypto &functions = crypto();
    if (!functions.complete())
        return false;
    // A null key, for example from a public key of the wrong length, is rejected below; unique_ptr
    // does not call its deleter on null.
    const std::unique_ptr<EVP_PKEY, decltype(functions.freeKey)> key(
        functions.newRawPublicKey(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                  size_t(publicKey.size())),
        functions.freeKey);
    const std::unique_ptr<EVP_MD_CTX, decltype(functions.freeContext)> context(functions.newContext(),
                                                                               functions.freeContext);
    if (!key || !context)
        return false;
    // Ed25519 signs the message itself: no separate digest is named.
    if (functions.verifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only a return of exactly 1 means the signature is valid; 0 and negative error codes both
    // count as failure.
    return functions.verify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                            size_t(data.size()))
        == 1;
}
