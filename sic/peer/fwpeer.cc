/*
 * Keeps a peer record as one heap block whose trailing address array is grown with realloc, so
 * storing addresses can move the record and the caller must carry on with the returned pointer.
 * Creation zeroes the block, so a new record has type new, empty texts and no addresses. Storing a
 * SIC name makes the type SIC name. Storing addresses turns only a new record into an address
 * record. The getters accept a null record and answer -1 or null.
 */
#include "sic/peer/fwpeer.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "runtime/net/addr_print.h"

// Bytes of a record with room for n addresses (at least one).
static size_t record_size(int n)
{
    // A count of 0 or 1 both give room for one address, so a record emptied to zero addresses
    // keeps the size of a new one.
    return offsetof(FwPeer, addrs) + sizeof(inx_addr_hvt) * static_cast<size_t>(n > 1 ? n : 1);
}

FwPeer *FwPeer_create()
{
    // The zeroed block leaves printable_name empty, which FwPeer_name takes as "not resolved yet".
    auto *peer = static_cast<FwPeer *>(calloc(1, record_size(1)));
    if (!peer)
        TD_DEBUG_LINE(0, "FwPeer_create: Out of memory.");
    return peer;
}

void FwPeer_destroy(FwPeer *peer)
{
    free(peer);
}

static void debug_addrs(const FwPeer *peer)
{
    if (!herror__gate())
        return;
    TD_DEBUG_LINE(0, "peers addresses are");
    for (int i = 0; i < peer->naddrs; ++i)
        TD_DEBUG_LINE(0, "%s", prxaddr(&peer->addrs[i]));
}

FwPeer *FwPeer_set_ips(FwPeer *peer, const inx_addr_hvt *addrs, int count)
{
    if (!peer || count < 0 || count > FWPEER_MAX_ADDRS || (count > 0 && !addrs)) {
        TD_DEBUG_LINE(0, "FwPeer_set_ips: Out of memory. Too many peers ? %d", count);
        return nullptr;
    }
    // When realloc fails the old block is left as it was; when it succeeds only the returned
    // pointer may be used.
    auto *grown = static_cast<FwPeer *>(realloc(peer, record_size(count)));
    if (!grown) {
        TD_DEBUG_LINE(0, "FwPeer_set_ips: Out of memory. Too many peers ? %d", count);
        return nullptr;
    }
    if (count > 0)
        memcpy(grown->addrs, addrs, sizeof(inx_addr_hvt) * static_cast<size_t>(count));
    grown->naddrs = count;
    // A record already typed by its SIC name keeps that type when addresses are added.
    if (grown->type == FWPEER_NEW)
        grown->type = FWPEER_ADDRS;
    debug_addrs(grown);
    return grown;
}

int FwPeer_set_sicname(FwPeer *peer, const char *name)
{
    if (!peer || !name || strlen(name) > FWPEER_SICNAME_MAX)
        return -1;
    // The length was checked against 256, and the field holds 257 bytes with the NUL, so the copy
    // fits.
    strcpy(peer->sic_name, name);
    peer->type = FWPEER_SICNAME;
    return 0;
}

char *FwPeer_sicname(FwPeer *peer)
{
    return peer ? peer->sic_name : nullptr;
}

int peer_type(FwPeer *peer)
{
    return peer ? peer->type : -1;
}

int getFwPeer_naddrs(FwPeer *peer)
{
    return peer ? peer->naddrs : -1;
}

int get_peer_addr(FwPeer *peer, int i)
{
    if (!peer || i < 0 || i >= peer->naddrs)
        return -1;
    int addr;
    // Copying the bytes avoids an unaligned read and keeps them in network order inside the int.
    memcpy(&addr, peer->addrs[i].bytes, sizeof addr);
    return addr;
}

int get_peer_addr_ex(FwPeer *peer, int i, inx_addr_hvt *out)
{
    if (!peer || !out || i < 0 || i >= peer->naddrs)
        return -1;
    *out = peer->addrs[i];
    return 0;
}

char *getFwPeer_fwa1name(FwPeer *peer)
{
    return peer ? peer->fwa1name : nullptr;
}

int setFwPeer_fwa1name(FwPeer *peer, const char *name)
{
    // A cut name could name another record of the put-key file.
    if (!peer || !name || strlen(name) > FWPEER_NAME_MAX)
        return 0;
    // At most 99 characters pass the check, and the field has room for 100 with the NUL.
    strcpy(peer->fwa1name, name);
    return 1;
}
