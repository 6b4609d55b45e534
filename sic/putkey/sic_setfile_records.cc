// Looking up and storing the records of a put-key file.
#include <arpa/inet.h>
#include <sys/mman.h>

#include <openssl/crypto.h>

#include <cstring>

#include "base/debug/debug_gate.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "base/util/secret_bytes.h"
#include "crypto/dh/dhkey.h"
#include "sic/peer/fwpeer.h"
#include "sic/putkey/internal/putkey_internal.h"
#include "sic/putkey/sic_setfile.h"

fwset *sic_get_kobj(SicSetFile *h, const char *name)
{
    // A zero force reuses the cache unless the shared counter moved or the file's stamp changed,
    // and a missing file gives an empty set, so an unknown name gives null below.
    fwset *set = sicSetFile_Get(h, 0);
    if (!set || !name)
        return nullptr;
    fwset *record = fwobj_getobj(set, name, 0);
    // A plain member of that name (the file's "pcode") is no record.
    return record && record->getnattr() > 0 ? record : nullptr;
}

const char *sic_get_kobj_hash(SicSetFile *h, const char *name)
{
    // The record comes from sic_get_kobj, so a plain member named like the record yields no hash.
    return fwobj_get_safe(sic_get_kobj(h, name), "hash");
}

int authkey_is_updated(SicSetFile *h, const char *name)
{
    const char *peer = sic_get_kobj_hash(h, name);
    const char *mine = sic_get_kobj_hash(h, SIC_MY_RECORD);
    // Requiring a non-empty peer hash keeps two empty hashes from counting as updated.
    return peer && mine && *peer && strcmp(peer, mine) == 0 ? 1 : 0;
}

// The one buffer of sic_get_password: locked in memory once, so that the
// password is never paged out, and wiped before every use.
static char *password_buffer()
{
    static char buf[SIC_PASSWORD_MAX + 1];
    // The static's initialiser runs mlock once, on the first call; a failed lock is ignored and
    // the buffer is used anyway.
    static bool locked = mlock(buf, sizeof buf) == 0;
    (void)locked;
    // Wiping on every call clears the previous password even when this call then returns null.
    OPENSSL_cleanse(buf, sizeof buf);
    return buf;
}

int sic_putkey__password_into(SicSetFile *h, const char *name, hvSecret &out)
{
    out.clear();
    fwset *record = sic_get_kobj(h, name);
    if (!record)
        record = sic_get_kobj(h, SIC_MY_RECORD);
    // One byte is taken off the reported length; a result of 0 or less gives -1.
    int len = fwobj_getbinarylen(record, "password") - 1;
    if (len <= 0)
        return -1;
    hvSecret bytes(static_cast<size_t>(len));
    int n = fwobj_getbinary(record, "password", bytes.data(), len);
    // Longer passwords are cut, e.g. a 25-character value gives n = 19 and out is reset to 20
    // bytes.
    if (n > SIC_PASSWORD_MAX)
        n = SIC_PASSWORD_MAX;
    if (n <= 0)
        return -1;
    // One byte more than the characters leaves room for the NUL after them; only the n characters
    // are copied.
    out.reset(static_cast<size_t>(n) + 1);
    memcpy(out.data(), bytes.data(), static_cast<size_t>(n));
    return 0;
}

const char *sic_get_password(SicSetFile *h, const char *name)
{
    char *out = password_buffer();
    hvSecret password;
    // The buffer was wiped before this call, so on failure a caller still holding an earlier
    // result sees wiped bytes.
    if (sic_putkey__password_into(h, name, password) != 0)
        return nullptr;
    // The password and its NUL fill at most the buffer's SIC_PASSWORD_MAX + 1 bytes.
    memcpy(out, password.data(), password.size());
    return out;
}

int sic_get_authkey(SicSetFile *h, const char *name, unsigned char *buf, int size)
{
    // A negative size is refused before anything is copied.
    if (!buf || size < 0)
        return -1;
    return fwobj_getbinary(sic_get_kobj(h, name), "key", buf, size);
}

int sic_has_authkey(SicSetFile *h, const char *name)
{
    return fwobj_get_safe(sic_get_kobj(h, name), "key") ? 1 : 0;
}

static fwset *my_key_set(SicSetFile *h)
{
    // The own key set is the member with the empty name inside the own record, and a plain member
    // of that name is refused as sic_get_kobj refuses one.
    fwset *key = fwobj_getobj(sic_get_kobj(h, SIC_MY_RECORD), "", 0);
    return key && key->getnattr() > 0 ? key : nullptr;
}

fwset *sic_get_my_authkey(SicSetFile *h)
{
    if (fwset *key = my_key_set(h))
        return key;
    if (!h || !h->make_mine) {
        PUTKEY_DEBUG("sic_get_my_authkey: no own key and no way to make one");
        return nullptr;
    }
    fwset *mine = h->make_mine(h->user);
    // sic_write_kobj takes the creator's record whether or not the write succeeds, so it is not
    // freed here.
    if (!mine || sic_write_kobj(h, SIC_MY_RECORD, mine) != 0) {
        PUTKEY_DEBUG("sic_get_my_authkey: cannot store a new own record");
        return nullptr;
    }
    // Looked up again because the successful write put the record into the cached set that this
    // lookup reads.
    return my_key_set(h);
}

hvDhKey *sic_get_my_DhKey(SicSetFile *h)
{
    fwset *key = sic_get_my_authkey(h);
    return key ? DhKey_fromset(key) : nullptr;
}

int sic_fwa1_set_password(SicSetFile *h, const char *password, const char *name, std::string *why)
{
    // The write reads the file and refuses one it cannot take whole.
    if (!h || !password) {
        PUTKEY_DEBUG("sic_fwa1_set_password: no file or no password");
        return -1;
    }
    fwset *record = nullptr;
    // With a name the record holds only the password; without one the creator's new own record
    // gets it and replaces the stored own record whole.
    if (name) {
        record = fwobj_newlist();
    } else if (h->make_mine) {
        record = h->make_mine(h->user);
    }
    if (!record) {
        PUTKEY_DEBUG("sic_fwa1_set_password: no record to store");
        return -1;
    }
    // The length comes from strlen, so the NUL is not stored.
    fwobj__putbinary_secure(record, "password", reinterpret_cast<const unsigned char *>(password),
                            static_cast<int>(strlen(password)));
    return sic_write_kobj(h, name ? name : SIC_MY_RECORD, record, why);
}

const char *sic_fwa1_peername(SicSetFile *h, FwPeer *peer)
{
    char *stored = getFwPeer_fwa1name(peer);
    if (!stored)
        return nullptr;
    // A non-empty stored name is returned without checking that the file has its record.
    if (stored[0])
        return stored;
    int n = getFwPeer_naddrs(peer);
    for (int i = 0; i < n; ++i) {
        inx_addr_hvt addr;
        char text[INET_ADDRSTRLEN];
        // Records are named by IPv4 addresses only.
        if (get_peer_addr_ex(peer, i, &addr) != 0 || addr.type != 1 ||
            !inet_ntop(AF_INET, addr.bytes, text, sizeof text))
            continue;
        setFwPeer_fwa1name(peer, text);
        if (sic_get_kobj(h, text)) {
            PUTKEY_DEBUG("fwa1 peername for %s is %s", FwPeer_name(peer), text);
            return stored;
        }
    }
    PUTKEY_DEBUG("No fwa1 record for peer %s", FwPeer_name(peer));
    // No address had a record: emptying the stored name makes the next call search the addresses
    // again.
    stored[0] = '\0';
    return nullptr;
}
