// The replaceable routines that make RSA keys, and the import entry point.
#include <mutex>

#include "crypto/rsa/hvSRSA.h"

// The default routines. Installed as hooks, they keep the routine types'
// raw return: a new reference to an OK key, or null.
static fwPubKey *software_import(void *, fwPK_Format format, const void *data, int len)
{
    fwPKobjPtr<hvSRSA> key(new hvSRSA(format, data, len));
    return key->OK() ? key.release() : nullptr;
}

static fwPubKey *software_generate(void *, int bits, int exponent)
{
    fwPKobjPtr<hvSRSA> key(new hvSRSA(bits, exponent));
    return key->OK() ? key.release() : nullptr;
}

namespace {
// Each slot is a routine with its context, read and replaced as a pair.
template <typename Func> class hook_slot {
public:
    constexpr explicit hook_slot(Func fallback) : fallback_(fallback), func_(fallback) {}
    void set(Func func, void *context)
    {
        std::lock_guard<std::mutex> guard(lock_);
        func_ = func ? func : fallback_;
        context_ = func ? context : nullptr;
    }
    void get(Func *func, void **context)
    {
        std::lock_guard<std::mutex> guard(lock_);
        *func = func_;
        *context = context_;
    }

private:
    std::mutex lock_;
    const Func fallback_;
    Func func_;
    void *context_ = nullptr;
};

constinit hook_slot<fwImportRSAKey_func> import_slot(software_import);
constinit hook_slot<fwGenRSAKey_func> generate_slot(software_generate);
} // namespace

void fwSetImportRSAKey_func(fwImportRSAKey_func func, void *context)
{
    import_slot.set(func, context);
}

void fwSetGenRSAKey_func(fwGenRSAKey_func func, void *context)
{
    generate_slot.set(func, context);
}

bool fwIsSW_RSA()
{
    fwImportRSAKey_func func;
    void *context;
    import_slot.get(&func, &context);
    return func == software_import;
}

fwPubKey *fwImportRSAKey(fwPK_Format format, const void *data, int len)
{
    fwImportRSAKey_func func;
    void *context;
    import_slot.get(&func, &context);
    return func(context, format, data, len);
}

// The generation routine with its context, for fwGenerateRSA.
fwPKobjPtr<fwPubKey> rsa__generate_with_hook(int bits, int exponent)
{
    fwGenRSAKey_func func;
    void *context;
    generate_slot.get(&func, &context);
    return fwPKobjPtr<fwPubKey>(func(context, bits, exponent));
}
