// The sets of operations of the method families, and the one table that
// gives a family its set.
#include "glue/identity/internal/sic_family_ops.h"

#include <iterator>

#include "auth/fwn1/fwn1.h"
#include "auth/sslca/sslca_handlers.h"
#include "auth/ssldh/sic_ssldh.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "sic/handle/sic_auth_table.h"
#include "sic/methods/sic_methods.h"
#include "trust/holder/fwKeyHolder.h"

namespace {

bool add_pair(SicHandle *handle, const SicMethodRow &row, FwConnHandler server, FwConnHandler client,
              const SicRowDefs &defs)
{
    return sic_add_auth_handler(handle, row.name, server, client, defs.server, defs.client) == 0;
}

// deny and none: handlers without definitions.

bool add_deny(SicHandle *handle, const SicMethodRow &row, const SicRowDefs &defs)
{
    return add_pair(handle, row, auth_deny_srv_handler, auth_deny_clnt_handler, defs);
}

bool add_none(SicHandle *handle, const SicMethodRow &row, const SicRowDefs &defs)
{
    return add_pair(handle, row, auth_none_srv_handler, auth_none_clnt_handler, defs);
}

// fwn1: definitions over its keys file in the library directory; null
// (line written) when the name does not fit or the file cannot be opened.
SicSetFile *open_fwn1(_NexalEnv *env, const SicMethodRow &row)
{
    char path[512];
    if (!nexal_filename(env, row.putkey_file, path, sizeof path)) {
        GLUE_DEBUG("nexal_init_fwn1: nexal_filename failed");
        return nullptr;
    }
    SicSetFile *defs = sicFwn1_Init(path, nullptr, nullptr);
    if (!defs)
        GLUE_DEBUG("nexal_init_fwn1: FWN1 init failed");
    return defs;
}

bool make_fwn1(SicIdMaking &making, const SicMethodRow &row, SicRowDefs &defs)
{
    SicSetFile *made = open_fwn1(making.env, row);
    defs = {made, made};
    return made != nullptr;
}

bool add_fwn1(SicHandle *handle, const SicMethodRow &row, const SicRowDefs &defs)
{
    return add_pair(handle, row, auth_fwn1_srv_handler, auth_fwn1_clnt_handler, defs);
}

void free_fwn1(void *defs)
{
    sicSetFile_fwn1Free(static_cast<SicSetFile *>(defs));
}

// Why the definitions a put-key writes through could not be opened: the
// keys file's path does not fit, or memory ran out.
int putkey_unopened(_NexalEnv *env, const SicMethodRow &keys, std::string *why)
{
    char path[512];
    if (why)
        *why = nexal_filename(env, keys.putkey_file, path, sizeof path)
                   ? std::string("cannot open ") + path + ": out of memory"
                   : std::string(keys.putkey_file) + " in " +
                         (env->dir ? env->dir : "the library directory") + ": file name too long";
    return -1;
}

int putkey_fwn1(_NexalEnv *env, const SicMethodRow &keys, const char *peer, const char *password,
                std::string *why)
{
    SicSetFile *defs = open_fwn1(env, keys);
    if (!defs)
        return putkey_unopened(env, keys, why);
    int rc = fwn1_putkey(defs, peer, password, why);
    sicSetFile_fwn1Free(defs);
    return rc;
}

// ssl and its clear form: definitions of their own for each row, over the
// keys file the row names and the sessions file of the library directory;
// null (line written) when a name does not fit or the definitions cannot
// be made.
sicSSLdh *open_ssldh(_NexalEnv *env, const SicMethodRow &row)
{
    char sessions[512];
    char keys[512];
    if (!nexal_filename(env, "sslsess.C", sessions, sizeof sessions)) {
        GLUE_DEBUG("nexal_init_ssldh: nexal_filename failed for SSLDH session");
        return nullptr;
    }
    if (!nexal_filename(env, row.putkey_file, keys, sizeof keys)) {
        GLUE_DEBUG("nexal_init_ssldh: nexal_filename failed for SSLDH AK");
        return nullptr;
    }
    sicSSLdh *defs = sicSSLdh_Init(keys, sessions, nullptr, 0, nullptr);
    if (!defs)
        GLUE_DEBUG("nexal_init_ssldh: %s", row.clear ? "SSL clear init failed" : "SSL init failed");
    return defs;
}

bool make_ssldh(SicIdMaking &making, const SicMethodRow &row, SicRowDefs &defs)
{
    sicSSLdh *made = open_ssldh(making.env, row);
    defs = {made, made};
    return made != nullptr;
}

// The clear form drops TLS once the peer is proved.
bool add_ssldh(SicHandle *handle, const SicMethodRow &row, const SicRowDefs &defs)
{
    if (add_pair(handle, row, row.clear ? auth_SSLdhclear_srv_handler : auth_SSLdh_srv_handler,
                 row.clear ? auth_SSLdhclear_clnt_handler : auth_SSLdh_clnt_handler, defs))
        return true;
    GLUE_DEBUG("nexal_init_ssldh: adding auth handlers for %s failed", row.name);
    return false;
}

void free_ssldh(void *defs)
{
    sicSSLdh_Free(static_cast<sicSSLdh *>(defs));
}

int putkey_ssldh(_NexalEnv *env, const SicMethodRow &keys, const char *peer, const char *password,
                 std::string *why)
{
    sicSSLdh *defs = open_ssldh(env, keys);
    if (!defs)
        return putkey_unopened(env, keys, why);
    int rc = sicSSLdh_putkey(defs, peer, password, why);
    sicSSLdh_Free(defs);
    return rc;
}

// local: definitions over the shared directory, under this machine's key
// text when the row says so.
bool local_runs(const _NexalEnv &env)
{
    return env.shared_local_path != nullptr;
}

bool make_local(SicIdMaking &making, const SicMethodRow &row, SicRowDefs &defs)
{
    const char *dir = making.env->shared_local_path;
    sicLocal *made = row.host_key ? sicLocalInitK(dir, sicLocalHvKey()) : sicLocalInit(dir);
    defs = {made, made};
    return made != nullptr;
}

bool add_local(SicHandle *handle, const SicMethodRow &row, const SicRowDefs &defs)
{
    return add_pair(handle, row, auth_local_srv_handler, auth_local_clnt_handler, defs);
}

void free_local(void *defs)
{
    sicLocalFree(static_cast<sicLocal *>(defs));
}

// The certificate families.

// Definitions of the first symmetric scheme over the key holder the
// identity's certificate decoded to, made before the rows' own: the
// identity keeps the holder only when they can be made.
SSLcaDefPtr defs_over_cert(_NexalEnv *env, NexalSicId *id)
{
    // Under a given password the definitions read no stored sessions ahead.
    SSLcaDefPtr defs(sslcaInit_Ex(1, id->key_holder.get(), env->dir, 0, id->password_text() ? 0 : 1));
    if (!defs)
        id->key_holder.reset();
    return defs;
}

// What every certificate row needs, made by the first one: the CA pin,
// then the certificate. False when the rows cannot be made: a certificate
// file that cannot be read (line written once), or a pin that refuses the
// identity.
bool certificate_ready(SicIdMaking &making)
{
    if (making.cert == SicIdMaking::Cert::unread) {
        making.cert = SicIdMaking::Cert::unreadable;
        if (!sic_id__server_ca_pin(making.env, making.pin)) {
            making.refused = true;
            return false;
        }
        if (!sic_id__load_cert(making.env, making.id)) {
            GLUE_DEBUG("nexal_init_sslca: failed to read cert file");
            return false;
        }
        making.cert = SicIdMaking::Cert::read;
        if (making.id->key_holder && making.id->cert_buf)
            making.temporary = defs_over_cert(making.env, making.id);
    }
    return making.cert == SicIdMaking::Cert::read;
}

// The symmetric rows: definitions of the row's scheme on the key holder,
// shared by both sides.
bool make_sslca(SicIdMaking &making, const SicMethodRow &row, SicRowDefs &defs)
{
    if (!certificate_ready(making))
        return false;
    NexalSicId *id = making.id;
    if (!id->key_holder) {
        if (!making.said_no_key_holder)
            GLUE_DEBUG("nexal_init_sslca: no key holder - symmetric SSLCA not started");
        making.said_no_key_holder = true;
        return false;
    }
    SSLcaDef *made = sslcaInit(row.scheme, id->key_holder.get(), making.env->dir, 0);
    if (!made) {
        GLUE_DEBUG("nexal_init_sslca: could not initialize %s %s", row.name, row.clear ? "clear" : "");
        return false;
    }
    defs = {made, made};
    return true;
}

// A handshake that enters a certificate method takes a reference on its
// definitions through the save-opaque callback.
bool add_certificate_row(SicHandle *handle, const SicMethodRow &row, FwConnHandler server,
                         FwConnHandler client, const SicRowDefs &defs)
{
    if (!add_pair(handle, row, server, client, defs))
        return false;
    sic_set_auth_handler_save_opaque(sic_get_auth_handler(handle, row.name),
                                     check_if_sslca_auth_and_save_opaque);
    return true;
}

bool add_sslca(SicHandle *handle, const SicMethodRow &row, const SicRowDefs &defs)
{
    if (add_certificate_row(handle, row, row.clear ? auth_SSLcaclear_srv_handler : auth_sslca_srv_handler,
                            row.clear ? auth_SSLcaclear_clnt_handler : auth_sslca_clnt_handler, defs))
        return true;
    GLUE_DEBUG("nexal_init_sslca: adding auth handlers for %s %s failed", row.name, row.clear ? "clear" : "");
    return false;
}

void free_sslca(void *defs)
{
    sic_sslca_Free(static_cast<SSLcaDef *>(defs));
}

// The asymmetric rows: a client without certificate always, pinned to the
// identity's server CA, and a server only over the key holder.
bool make_asym_sslca(SicIdMaking &making, const SicMethodRow &row, SicRowDefs &defs)
{
    if (!certificate_ready(making))
        return false;
    NexalSicId *id = making.id;
    _NexalEnv *env = making.env;
    SSLcaDef *client = sslcaInitC(id->sic_name, row.scheme, nullptr, 0, env->dir, 0);
    if (!client) {
        GLUE_DEBUG("nexal_init_sslca: could not initialize %s (client)", row.name);
        return false;
    }
    if (making.pin.set)
        sslca_defs_pin_server_ca(client, making.pin.sha1);
    SSLcaDef *server = nullptr;
    if (id->key_holder) {
        server = sslcaInit(row.server_scheme, id->key_holder.get(), env->dir, 0);
        if (!server)
            GLUE_DEBUG("nexal_init_sslca: could not initialize %s (server)", row.name);
    }
    defs = {server, client};
    return true;
}

bool add_asym_sslca(SicHandle *handle, const SicMethodRow &row, const SicRowDefs &defs)
{
    if (add_certificate_row(handle, row, defs.server ? auth_sslca_srv_handler : nullptr,
                            auth_sslca_clnt_handler, defs))
        return true;
    GLUE_DEBUG("nexal_init_sslca: adding auth handlers for %s failed", row.name);
    return false;
}

constexpr SicFamilyOps deny_ops{.required = "DENY", .add = add_deny};
constexpr SicFamilyOps none_ops{.required = "NONE", .add = add_none};
constexpr SicFamilyOps fwn1_ops{
    .required = "FWN1", .make = make_fwn1, .add = add_fwn1, .release = free_fwn1, .putkey = putkey_fwn1};
constexpr SicFamilyOps ssldh_ops{
    .required = "SSL", .make = make_ssldh, .add = add_ssldh, .release = free_ssldh, .putkey = putkey_ssldh};
constexpr SicFamilyOps local_ops{
    .required = "LOCAL", .runs = local_runs, .make = make_local, .add = add_local, .release = free_local};
// A certificate row that cannot be made is left out.
constexpr SicFamilyOps sslca_ops{.make = make_sslca, .add = add_sslca, .release = free_sslca};
constexpr SicFamilyOps asym_sslca_ops{.make = make_asym_sslca, .add = add_asym_sslca, .release = free_sslca};

struct FamilyEntry {
    SicMethodFamily family;
    const SicFamilyOps *ops;
};

// By the family's value.
constexpr FamilyEntry family_ops[] = {
    {SicMethodFamily::policy_only, nullptr}, {SicMethodFamily::deny, &deny_ops},
    {SicMethodFamily::none, &none_ops},      {SicMethodFamily::fwn1, &fwn1_ops},
    {SicMethodFamily::ssldh, &ssldh_ops},    {SicMethodFamily::local, &local_ops},
    {SicMethodFamily::sslca, &sslca_ops},    {SicMethodFamily::asym_sslca, &asym_sslca_ops},
};

constexpr bool indexed_by_family()
{
    for (size_t i = 0; i < std::size(family_ops); i++)
        if (static_cast<size_t>(family_ops[i].family) != i)
            return false;
    return true;
}
static_assert(indexed_by_family(), "family_ops holds each family at its value");

} // namespace

const SicFamilyOps *sic_family_ops(SicMethodFamily family)
{
    const auto index = static_cast<size_t>(family);
    return index < std::size(family_ops) ? family_ops[index].ops : nullptr;
}

void sic_id__release_sides(const SicFamilyOps &ops, void *server, void *client)
{
    if (!ops.release)
        return;
    if (client)
        ops.release(client);
    if (server && server != client)
        ops.release(server);
}

SicIdMaking::~SicIdMaking()
{
    if (cert != Cert::read)
        return;
    // The file's bytes are needed only while the rows are made: they go,
    // wiped, once the methods hold what they took from them. A caller's
    // buffer stays as it was given.
    if (!id->cert_file_bytes.empty()) {
        id->cert_file_bytes.clear();
        id->cert_buf = nullptr;
        id->cert_len = 0;
    }
    // The temporary definitions go after this, with their owner.
}

SicRowAdded sic_id__add_row(SicIdMaking &making, const SicMethodRow &row)
{
    const SicFamilyOps *ops = sic_family_ops(row.family);
    if (!ops)
        return SicRowAdded::not_added;
    SicRowDefs defs;
    if (ops->make && !ops->make(making, row, defs))
        return making.refused ? SicRowAdded::refused : SicRowAdded::not_added;
    if (ops->add(making.id->handle, row, defs))
        return SicRowAdded::added;
    sic_id__release_sides(*ops, defs.server, defs.client);
    return SicRowAdded::not_added;
}
