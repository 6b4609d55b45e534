// The keys file of the "fwn1" method: its handle, the own record with the
// long-term DH key, the one-time passwords and the own authentication name.
#include <cstring>

#include "auth/fwn1/fwn1.h"
#include "auth/fwn1/internal/fwn1_internal.h"
#include "base/set/fwobj.h"
#include "crypto/dh/dhkey.h"
#include "crypto/dh/hvSDH.h"
#include "crypto/pk/fwPKobj.h"
#include "runtime/net/addr_text.h"
#include "runtime/net/local_ifaddrs.h"
#include "runtime/resolve/host_names.h"

SicSetFile *sicFWcommon_Init(const char *path, sicSetFile_changed_fn changed, void *user)
{
    // The callbacks and user pointer are set only on a handle that was made; a failed init returns
    // null with nothing set.
    SicSetFile *h = sicSetFile_Init(path);
    if (!h) {
        FWN1_DEBUG("sicFWcommon_Init: no keys file handle");
        return nullptr;
    }
    h->changed = changed;
    h->make_mine = fwa1_generate_mykey;
    h->user = user;
    return h;
}

SicSetFile *sicFwn1_Init(const char *path, sicSetFile_changed_fn changed, void *user)
{
    // The "fwn1" entry points wrap the shared init, free and reload unchanged.
    return sicFWcommon_Init(path, changed, user);
}

void sicSetFile_fwn1Free(SicSetFile *defs)
{
    sicSetFile_Free(defs);
}

void SICFwn1_reload(SicSetFile *defs)
{
    sicSetFile_Reload(defs);
}

int fwa1_putkey(SicSetFile *defs, const char *peer, const char *password, std::string *why)
{
    // With no handle, -1 is given before any password is set, and why is left untouched.
    if (!defs) {
        FWN1_DEBUG("fwa1_putkey: no sicSetFile");
        return -1;
    }
    return sic_fwa1_set_password(defs, password, peer, why);
}

int fwn1_putkey(SicSetFile *defs, const char *peer, const char *password, std::string *why)
{
    return fwa1_putkey(defs, peer, password, why);
}

fwset *fwa1_generate_mykey(void *)
{
    FWN1_DEBUG("fwa1_generate_mykey: generating a key");
    // The key holder releases the DH key when reset or on leaving scope, also on the failure
    // return below.
    fwPKobjPtr<hvDhKey> key(DhKey_create(nullptr, 0));
    fwset *keyset = key ? DhKey_toset(key.get()) : nullptr;
    if (!keyset) {
        FWN1_DEBUG("fwa1_generate_mykey: public key creation failed");
        return nullptr;
    }
    // The new record holds the key's set form and its hash; the key object is released only after
    // its hash has been read.
    fwset *record = fwobj_newlist();
    fwobj_putobj(record, "", keyset);
    fwobj_put(record, "hash", DhKey_gethash(key.get()));
    key.reset();
    FWN1_DEBUG("fwa1_genrate_mykey: key generation success");
    return record;
}

// A dotted IPv4 address text the address parser takes; its failure value
// is the all-ones address, which is refused with it.
static bool is_auth_name(const char *name)
{
    return isipaddr(name) && HV_IpStringToIpAddr(name) != UINT32_MAX;
}

int fwa1_set_my_auth_name(SicSetFile *keys, const char *name)
{
    if (!keys) {
        FWN1_DEBUG("set_my_auth_name: no sicSetFile");
        return -1;
    }
    // A null name passes this check and removes the stored name below.
    if (name && !is_auth_name(name)) {
        FWN1_DEBUG("%s: Badly formed IP address", name);
        return -1;
    }
    // The own record is made first when there is none.
    if (!sic_get_my_authkey(keys) || !sic_get_kobj(keys, SIC_MY_RECORD)) {
        FWN1_DEBUG("fwa1_set_my_auth_name: no own record");
        return -1;
    }
    // The stored record is edited as a copy and written back whole, so a failed copy or write
    // leaves the file's record as it was.
    fwset *record = fwobj_copy(sic_get_kobj(keys, SIC_MY_RECORD));
    if (!record)
        return -1;
    // Removing before putting keeps at most one name in the record.
    fwobj_remove(record, "myname");
    if (name)
        fwobj_put(record, "myname", name);
    return sic_write_kobj(keys, SIC_MY_RECORD, record);
}

const char *fwa1_my_auth_name(SicSetFile *keys)
{
    fwset *mine = keys ? sic_get_kobj(keys, SIC_MY_RECORD) : nullptr;
    return mine ? fwobj_get_safe(mine, "myname") : nullptr;
}

const char *fwa1_my_auth_name_myaddrs(SicSetFile *keys)
{
    const char *name = fwa1_my_auth_name(keys);
    if (name && *name)
        return name;
    // A missing or empty stored name falls back to this host's address; 0 and all-ones both mean
    // no usable address.
    const uint32_t addr = fw_ipaddr();
    if (addr == 0 || addr == UINT32_MAX) {
        FWN1_DEBUG("fwa1_my_auth_name_myaddrs: no address of this host");
        return nullptr;
    }
    // Sixteen bytes hold the longest dotted address (15 characters) and its NUL; each call on the
    // same thread overwrites the text returned before.
    static thread_local char text[16];
    return fw_inet_ntoa(text, addr);
}
