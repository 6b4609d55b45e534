// The peer record of a SIC connection, or of the own host: the peer's SIC
// name as exchanged in the handshake, its addresses, the name of its record
// in the put-key file once looked up, and a printable name resolved when
// somebody first asks for it.
#pragma once

#include "runtime/net/xaddr.h"

// Longest texts of the record, without their NUL.
constexpr int FWPEER_NAME_MAX = 99;
constexpr int FWPEER_SICNAME_MAX = 256;
// Most addresses one record holds.
constexpr int FWPEER_MAX_ADDRS = 32768;

// Types of a record.
enum { FWPEER_NEW = 0, FWPEER_SICNAME = 1, FWPEER_ADDRS = 2 };

// One block, zeroed at creation and grown in place when addresses are
// stored: the address array holds naddrs records, room for one in a new
// record. An address record is 16 address bytes in network order (IPv4 in
// the first 4) and its type, 1 IPv4 or 2 IPv6.
struct FwPeer {
    int type;
    char printable_name[FWPEER_NAME_MAX + 1];
    char fwa1name[FWPEER_NAME_MAX + 1];
    char sic_name[FWPEER_SICNAME_MAX + 1];
    int naddrs;
    inx_addr_hvt addrs[1];
};

FwPeer *FwPeer_create();
void FwPeer_destroy(FwPeer *peer);
// Replaces the address list with count records. The record may move: the
// caller replaces its pointer with the result. Null, and the record as it
// was, when it cannot grow or count is out of range.
FwPeer *FwPeer_set_ips(FwPeer *peer, const inx_addr_hvt *addrs, int count);
// 0, or -1 for a null record or name or a name over 256 characters.
int FwPeer_set_sicname(FwPeer *peer, const char *name);
char *FwPeer_sicname(FwPeer *peer);
// The type, -1 for null.
int peer_type(FwPeer *peer);
// The number of addresses, -1 for null.
int getFwPeer_naddrs(FwPeer *peer);
// The first 4 bytes of address i (an IPv4 address in network order), -1
// when i is out of range.
int get_peer_addr(FwPeer *peer, int i);
// 0 with a copy of address i, -1 when out is null or i is out of range.
int get_peer_addr_ex(FwPeer *peer, int i, inx_addr_hvt *out);
char *getFwPeer_fwa1name(FwPeer *peer);
// 1 after storing the name; 0 for a null record or name, or a name longer
// than the field holds (the old name stays).
int setFwPeer_fwa1name(FwPeer *peer, const char *name);
// The printable name: the reverse name of the first address when it is
// printable ASCII without blanks and fits the field, else the address's
// numeric text; resolved once. For a null record the host's local address.
char *FwPeer_name(FwPeer *peer);
