// The long-term DH provider. The TLS library makes a fresh DH key from
// the group in every handshake: a pair given to the context or handed out
// by the temporary-DH callback supplies only the group. Its key generation
// is fetched by the context's property query, so a provider preferred by
// that query decides which key a handshake uses. This one wraps the
// default provider's DH key management (found through the provider's own
// algorithm table, so every call lands in the same code the default keys
// use) and differs only in generation.
#include "auth/ssl/dh/internal/hvxssl_dh_provider.h"

#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <atomic>
#include <cstring>
#include <new>

#include "auth/ssl/ctx/internal/hvxssl_internal.h"
#include "crypto/util/ossl_owner.h"

namespace {

// The name the provider is added and loaded under in the layer's library context.
constexpr const char *kProviderName = "hvxlongdh";
// The leading "?" makes this query a preference. While the provider is not ready, the contexts get
// no query at all and use the default keys.
constexpr const char *kPreferProvider = "?provider=hvxlongdh";
// Installed as the library context's default properties once both providers answer "DH".
constexpr const char *kPreferDefault = "?provider=default";

// The default provider's DH key management.
struct Inner {
    void *provctx = nullptr;
    const char *names = nullptr;
    OSSL_FUNC_keymgmt_new_fn *new_key = nullptr;
    OSSL_FUNC_keymgmt_free_fn *free_key = nullptr;
    OSSL_FUNC_keymgmt_gen_init_fn *gen_init = nullptr;
    OSSL_FUNC_keymgmt_gen_set_template_fn *gen_set_template = nullptr;
    OSSL_FUNC_keymgmt_gen_set_params_fn *gen_set_params = nullptr;
    OSSL_FUNC_keymgmt_gen_settable_params_fn *gen_settable_params = nullptr;
    OSSL_FUNC_keymgmt_gen_fn *gen = nullptr;
    OSSL_FUNC_keymgmt_gen_cleanup_fn *gen_cleanup = nullptr;
    OSSL_FUNC_keymgmt_get_params_fn *get_params = nullptr;
    OSSL_FUNC_keymgmt_gettable_params_fn *gettable_params = nullptr;
    OSSL_FUNC_keymgmt_set_params_fn *set_params = nullptr;
    OSSL_FUNC_keymgmt_settable_params_fn *settable_params = nullptr;
    OSSL_FUNC_keymgmt_has_fn *has = nullptr;
    OSSL_FUNC_keymgmt_match_fn *match = nullptr;
    OSSL_FUNC_keymgmt_validate_fn *validate = nullptr;
    OSSL_FUNC_keymgmt_import_fn *import = nullptr;
    OSSL_FUNC_keymgmt_import_types_fn *import_types = nullptr;
    OSSL_FUNC_keymgmt_export_fn *export_key = nullptr;
    OSSL_FUNC_keymgmt_export_types_fn *export_types = nullptr;
    OSSL_FUNC_keymgmt_dup_fn *dup = nullptr;

    // Every function the wrapper delegates to must be there.
    bool complete() const
    {
        return new_key && free_key && gen_init && gen_set_template && gen_set_params && gen_settable_params &&
               gen && gen_cleanup && get_params && gettable_params && set_params && settable_params && has &&
               match && validate && import && import_types && export_key && export_types && dup;
    }
};

// Process-wide. It is also reset to empty when the default provider's DH entry cannot be found.
Inner inner;
// Set only after the add, the load and the default properties have all succeeded. Later load calls
// then return at once.
bool loaded;
// Set while a test looks at the layer as it is after a failed load.
std::atomic<bool> hidden{false};

// The long-term pair for handshakes on this thread, set by hvxssl__longterm_dh_scope and read by
// gen. It is borrowed and not referenced, so it must outlive the scope that set it.
thread_local EVP_PKEY *longterm_pair;

// Walks the dispatch table up to its zero id. Ids the wrapper does not use are skipped, and a
// repeated id keeps its last function. Succeeds only if every needed function was found.
bool take_functions(const OSSL_DISPATCH *fns)
{
    for (; fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case OSSL_FUNC_KEYMGMT_NEW:
            inner.new_key = OSSL_FUNC_keymgmt_new(fns);
            break;
        case OSSL_FUNC_KEYMGMT_FREE:
            inner.free_key = OSSL_FUNC_keymgmt_free(fns);
            break;
        case OSSL_FUNC_KEYMGMT_GEN_INIT:
            inner.gen_init = OSSL_FUNC_keymgmt_gen_init(fns);
            break;
        case OSSL_FUNC_KEYMGMT_GEN_SET_TEMPLATE:
            inner.gen_set_template = OSSL_FUNC_keymgmt_gen_set_template(fns);
            break;
        case OSSL_FUNC_KEYMGMT_GEN_SET_PARAMS:
            inner.gen_set_params = OSSL_FUNC_keymgmt_gen_set_params(fns);
            break;
        case OSSL_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS:
            inner.gen_settable_params = OSSL_FUNC_keymgmt_gen_settable_params(fns);
            break;
        case OSSL_FUNC_KEYMGMT_GEN:
            inner.gen = OSSL_FUNC_keymgmt_gen(fns);
            break;
        case OSSL_FUNC_KEYMGMT_GEN_CLEANUP:
            inner.gen_cleanup = OSSL_FUNC_keymgmt_gen_cleanup(fns);
            break;
        case OSSL_FUNC_KEYMGMT_GET_PARAMS:
            inner.get_params = OSSL_FUNC_keymgmt_get_params(fns);
            break;
        case OSSL_FUNC_KEYMGMT_GETTABLE_PARAMS:
            inner.gettable_params = OSSL_FUNC_keymgmt_gettable_params(fns);
            break;
        case OSSL_FUNC_KEYMGMT_SET_PARAMS:
            inner.set_params = OSSL_FUNC_keymgmt_set_params(fns);
            break;
        case OSSL_FUNC_KEYMGMT_SETTABLE_PARAMS:
            inner.settable_params = OSSL_FUNC_keymgmt_settable_params(fns);
            break;
        case OSSL_FUNC_KEYMGMT_HAS:
            inner.has = OSSL_FUNC_keymgmt_has(fns);
            break;
        case OSSL_FUNC_KEYMGMT_MATCH:
            inner.match = OSSL_FUNC_keymgmt_match(fns);
            break;
        case OSSL_FUNC_KEYMGMT_VALIDATE:
            inner.validate = OSSL_FUNC_keymgmt_validate(fns);
            break;
        case OSSL_FUNC_KEYMGMT_IMPORT:
            inner.import = OSSL_FUNC_keymgmt_import(fns);
            break;
        case OSSL_FUNC_KEYMGMT_IMPORT_TYPES:
            inner.import_types = OSSL_FUNC_keymgmt_import_types(fns);
            break;
        case OSSL_FUNC_KEYMGMT_EXPORT:
            inner.export_key = OSSL_FUNC_keymgmt_export(fns);
            break;
        case OSSL_FUNC_KEYMGMT_EXPORT_TYPES:
            inner.export_types = OSSL_FUNC_keymgmt_export_types(fns);
            break;
        case OSSL_FUNC_KEYMGMT_DUP:
            inner.dup = OSSL_FUNC_keymgmt_dup(fns);
            break;
        default:
            break;
        }
    }
    return inner.complete();
}

// The default provider's DH entry: the one whose first name is "DH".
bool find_inner(OSSL_PROVIDER *provider)
{
    int no_cache = 0;
    // Only key management entries are asked for. The loop ends at the entry with no names.
    const OSSL_ALGORITHM *algs = OSSL_PROVIDER_query_operation(provider, OSSL_OP_KEYMGMT, &no_cache);
    for (; algs && algs->algorithm_names; ++algs) {
        // The first name must be exactly "DH". For example, "DHX:..." is skipped.
        if (strncmp(algs->algorithm_names, "DH:", 3) != 0)
            continue;
        // Kept so that this provider can answer under the same names.
        inner.names = algs->algorithm_names;
        // The default provider's functions need its own context, not this provider's.
        inner.provctx = OSSL_PROVIDER_get0_provider_ctx(provider);
        return take_functions(algs->implementation);
    }
    return false;
}

// A key of this provider: the default provider's key it wraps.
struct Key {
    void *in;
};

// A generation: the default provider's, and the template it was given.
struct Gen {
    void *in;
    const Key *templ;
    int selection;
};

// A null key gives null. If the wrapper cannot be allocated, the inner key is freed and null is
// returned, so nothing leaks.
void *wrap(void *in)
{
    if (!in)
        return nullptr;
    auto *key = new (std::nothrow) Key{in};
    if (!key)
        inner.free_key(in);
    return key;
}

// Unwraps a key, passing null through as null.
void *inner_of(void *key)
{
    return key ? static_cast<Key *>(key)->in : nullptr;
}

// The context argument is ignored: inner.provctx is always used.
void *key_new(void *)
{
    return wrap(inner.new_key(inner.provctx));
}

// Frees the inner key first, then the wrapper. A null key is ignored.
void key_free(void *key)
{
    if (!key)
        return;
    inner.free_key(inner_of(key));
    delete static_cast<Key *>(key);
}

int key_get_params(void *key, OSSL_PARAM params[])
{
    return inner.get_params(inner_of(key), params);
}

const OSSL_PARAM *key_gettable_params(void *)
{
    return inner.gettable_params(inner.provctx);
}

int key_set_params(void *key, const OSSL_PARAM params[])
{
    return inner.set_params(inner_of(key), params);
}

const OSSL_PARAM *key_settable_params(void *)
{
    return inner.settable_params(inner.provctx);
}

// A null key reaches the default code as null, which decides the answer itself.
int key_has(const void *key, int selection)
{
    return inner.has(key ? static_cast<const Key *>(key)->in : nullptr, selection);
}

// A missing key never matches, and the default code is not called.
int key_match(const void *a, const void *b, int selection)
{
    if (!a || !b)
        return 0;
    return inner.match(static_cast<const Key *>(a)->in, static_cast<const Key *>(b)->in, selection);
}

int key_validate(const void *key, int selection, int checktype)
{
    return inner.validate(key ? static_cast<const Key *>(key)->in : nullptr, selection, checktype);
}

int key_import(void *key, int selection, const OSSL_PARAM params[])
{
    return inner.import(inner_of(key), selection, params);
}

const OSSL_PARAM *key_import_types(int selection)
{
    return inner.import_types(selection);
}

int key_export(void *key, int selection, OSSL_CALLBACK *cb, void *cbarg)
{
    return inner.export_key(inner_of(key), selection, cb, cbarg);
}

const OSSL_PARAM *key_export_types(int selection)
{
    return inner.export_types(selection);
}

// A failed inner copy comes back as null through wrap.
void *key_dup(const void *key, int selection)
{
    return key ? wrap(inner.dup(static_cast<const Key *>(key)->in, selection)) : nullptr;
}

// The template starts unset. The selection is kept so gen can tell whether a full key pair is
// being asked for.
void *gen_init(void *, int selection, const OSSL_PARAM params[])
{
    void *in = inner.gen_init(inner.provctx, selection, params);
    if (!in)
        return nullptr;
    auto *gen = new (std::nothrow) Gen{in, nullptr, selection};
    if (!gen)
        inner.gen_cleanup(in);
    return gen;
}

// The template must be a key of this provider, since it is unwrapped. A null template, or one the
// default code refuses, leaves the previous template in place and returns 0.
int gen_set_template(void *genctx, void *templ)
{
    auto *gen = static_cast<Gen *>(genctx);
    if (!templ || inner.gen_set_template(gen->in, inner_of(templ)) != 1)
        return 0;
    gen->templ = static_cast<const Key *>(templ);
    return 1;
}

int gen_set_params(void *genctx, const OSSL_PARAM params[])
{
    return inner.gen_set_params(static_cast<Gen *>(genctx)->in, params);
}

// The generation may be absent when only the list of settable parameters is asked for.
const OSSL_PARAM *gen_settable_params(void *genctx, void *)
{
    return inner.gen_settable_params(genctx ? static_cast<Gen *>(genctx)->in : nullptr, inner.provctx);
}

void gen_cleanup(void *genctx)
{
    auto *gen = static_cast<Gen *>(genctx);
    if (!gen)
        return;
    inner.gen_cleanup(gen->in);
    delete gen;
}

// Collects the prime and generator a key exports.
struct Group {
    OsslPtr<BIGNUM> p, g;
};

// The named number of an export into *out.
bool take_number(const OSSL_PARAM params[], const char *name, OsslPtr<BIGNUM> *out)
{
    const OSSL_PARAM *param = OSSL_PARAM_locate_const(params, name);
    BIGNUM *bn = nullptr;
    if (!param || OSSL_PARAM_get_BN(param, &bn) != 1)
        return false;
    out->reset(bn);
    return true;
}

// The export callback. Returning 0 when either number is missing makes the whole export fail.
int take_group(const OSSL_PARAM params[], void *arg)
{
    auto *group = static_cast<Group *>(arg);
    return take_number(params, OSSL_PKEY_PARAM_FFC_P, &group->p) &&
           take_number(params, OSSL_PKEY_PARAM_FFC_G, &group->g);
}

// Whether the template's group is the pair's group.
bool same_group(const Key *templ, const EVP_PKEY *pair)
{
    Group t;
    if (inner.export_key(templ->in, OSSL_KEYMGMT_SELECT_DOMAIN_PARAMETERS, take_group, &t) != 1)
        return false;
    OsslPtr<BIGNUM> p = hvxssl__key_number(pair, OSSL_PKEY_PARAM_FFC_P);
    OsslPtr<BIGNUM> g = hvxssl__key_number(pair, OSSL_PKEY_PARAM_FFC_G);
    return p && g && BN_cmp(t.p.get(), p.get()) == 0 && BN_cmp(t.g.get(), g.get()) == 0;
}

// A key of this provider holding the pair's group and both its values.
void *copy_of(EVP_PKEY *pair)
{
    OSSL_PARAM *exported = nullptr;
    if (EVP_PKEY_todata(pair, EVP_PKEY_KEYPAIR, &exported) != 1)
        return nullptr;
    OsslPtr<OSSL_PARAM> params(exported);
    void *key = key_new(nullptr);
    if (key && key_import(key, OSSL_KEYMGMT_SELECT_ALL, params.get()) != 1) {
        key_free(key);
        return nullptr;
    }
    return key;
}

// Returns a copy of the long-term pair only when four things hold: a pair is set on this thread, a
// key pair is being generated, a template is set, and the template's group is the pair's group.
// For example, with a scope holding pair P on group G, a generation from a G template returns P's
// values. A template of another group, or no scope, gets a fresh key from the default code, which
// alone sees the callback.
void *gen(void *genctx, OSSL_CALLBACK *cb, void *cbarg)
{
    auto *gen = static_cast<Gen *>(genctx);
    EVP_PKEY *pair = longterm_pair;
    if (pair && (gen->selection & OSSL_KEYMGMT_SELECT_KEYPAIR) && gen->templ && same_group(gen->templ, pair))
        return copy_of(pair);
    return wrap(inner.gen(gen->in, cb, cbarg));
}

// The dispatch table stores every function as the generic function type.
template <typename Fn> OSSL_DISPATCH entry(int id, Fn *fn)
{
    return {id, reinterpret_cast<void (*)()>(fn)};
}

// Every function in Inner has its wrapper here, ended by the zero entry.
const OSSL_DISPATCH keymgmt_functions[] = {
    entry(OSSL_FUNC_KEYMGMT_NEW, key_new),
    entry(OSSL_FUNC_KEYMGMT_FREE, key_free),
    entry(OSSL_FUNC_KEYMGMT_GEN_INIT, gen_init),
    entry(OSSL_FUNC_KEYMGMT_GEN_SET_TEMPLATE, gen_set_template),
    entry(OSSL_FUNC_KEYMGMT_GEN_SET_PARAMS, gen_set_params),
    entry(OSSL_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, gen_settable_params),
    entry(OSSL_FUNC_KEYMGMT_GEN, gen),
    entry(OSSL_FUNC_KEYMGMT_GEN_CLEANUP, gen_cleanup),
    entry(OSSL_FUNC_KEYMGMT_GET_PARAMS, key_get_params),
    entry(OSSL_FUNC_KEYMGMT_GETTABLE_PARAMS, key_gettable_params),
    entry(OSSL_FUNC_KEYMGMT_SET_PARAMS, key_set_params),
    entry(OSSL_FUNC_KEYMGMT_SETTABLE_PARAMS, key_settable_params),
    entry(OSSL_FUNC_KEYMGMT_HAS, key_has),
    entry(OSSL_FUNC_KEYMGMT_MATCH, key_match),
    entry(OSSL_FUNC_KEYMGMT_VALIDATE, key_validate),
    entry(OSSL_FUNC_KEYMGMT_IMPORT, key_import),
    entry(OSSL_FUNC_KEYMGMT_IMPORT_TYPES, key_import_types),
    entry(OSSL_FUNC_KEYMGMT_EXPORT, key_export),
    entry(OSSL_FUNC_KEYMGMT_EXPORT_TYPES, key_export_types),
    entry(OSSL_FUNC_KEYMGMT_DUP, key_dup),
    {0, nullptr},
};

// Not const: the names are filled in at load time, before the provider is added, because the
// library may cache the query's answer.
OSSL_ALGORITHM keymgmt_algorithms[] = {
    {nullptr, "provider=hvxlongdh", keymgmt_functions, "DH keys with a long-term pair"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Only key management is offered. no_cache 0 lets the library keep the answer, which is why the
// names must already be set.
const OSSL_ALGORITHM *query(void *, int operation_id, int *no_cache)
{
    *no_cache = 0;
    return operation_id == OSSL_OP_KEYMGMT ? keymgmt_algorithms : nullptr;
}

const OSSL_DISPATCH provider_functions[] = {
    entry(OSSL_FUNC_PROVIDER_QUERY_OPERATION, query),
    {0, nullptr},
};

// The provider context points at inner, though every wrapper ignores it.
int provider_init(const OSSL_CORE_HANDLE *, const OSSL_DISPATCH *, const OSSL_DISPATCH **out, void **provctx)
{
    *out = provider_functions;
    *provctx = &inner;
    return 1;
}

} // namespace

// Called from hvxSSL_init under its lock, with the layer's library context. The default provider's
// DH code is found first, the names are copied, then the provider is added, loaded and the default
// preference set. A failure after the names are found leaves loaded false, so the contexts get no
// query and keep the default keys.
bool hvxssl__dh_provider_load(OSSL_LIB_CTX *libctx, OSSL_PROVIDER *default_provider)
{
    if (loaded)
        return true;
    if (!find_inner(default_provider)) {
        SSL_DEBUG("hvxssl__dh_provider_load: the default provider has no usable DH key management");
        inner = Inner{};
        return false;
    }
    // Must come before the add and the load, since query hands this array out.
    keymgmt_algorithms[0].algorithm_names = inner.names;
    if (OSSL_PROVIDER_add_builtin(libctx, kProviderName, provider_init) != 1) {
        SSL_DEBUG("hvxssl__dh_provider_load: cannot add the provider");
        return false;
    }
    if (!OSSL_PROVIDER_load(libctx, kProviderName)) {
        SSL_DEBUG("hvxssl__dh_provider_load: cannot load the provider");
        return false;
    }
    // Both providers answer "DH" now; a fetch that asks for neither must
    // keep getting the default provider's keys.
    if (EVP_set_default_properties(libctx, kPreferDefault) != 1) {
        SSL_DEBUG("hvxssl__dh_provider_load: cannot prefer the default provider");
        return false;
    }
    loaded = true;
    return true;
}

// False while a test hides the provider, even after a successful load.
bool hvxssl__dh_provider_ready()
{
    return loaded && !hidden.load(std::memory_order_relaxed);
}

// Null means the contexts are made with no property query and get the default keys.
const char *hvxssl__dh_provider_propq()
{
    return hvxssl__dh_provider_ready() ? kPreferProvider : nullptr;
}

void hvxssl__dh_provider_hide(bool hide)
{
    hidden.store(hide, std::memory_order_relaxed);
}

// Scopes nest: each saves the previous pair and restores it on destruction. The pair applies only
// to this thread.
hvxssl__longterm_dh_scope::hvxssl__longterm_dh_scope(EVP_PKEY *pair) : saved_(longterm_pair)
{
    longterm_pair = pair;
}

hvxssl__longterm_dh_scope::~hvxssl__longterm_dh_scope()
{
    longterm_pair = saved_;
}
