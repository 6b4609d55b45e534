// Symbol tables: a name-to-value and value-to-name cache over the system's
// hosts, networks, network masks, protocols, services and RPC databases.
// Values are tagged addresses; number-valued tables (protocols, services,
// RPC programs, masks) keep the number in the IPv4 part.  A look-up names
// the tables it allows in "tabs", a comma-separated list of table names
// (NULL allows every table).  Tables whose database can be listed are
// loaded whole on first need; hosts and networks are asked one name or
// value at a time and the answers cached.
//
// The indexes are process-wide and meant for one thread at a time.
#pragma once

#include <cstdint>

#include <netdb.h>
#include <rpc/netdb.h>

#include "runtime/net/xaddr.h"

struct sym_entry {
    char *name;
    const char *table;
    inx_addr_hvt value;
    sym_entry *next; // same name (name index) or same value (value index)
};

// One result of getsym_list.  Results come from a pool of 32 nodes handed
// out in turn: a list stays valid until 32 more nodes have been handed out.
struct getsym_result {
    inx_addr_hvt value;
    const char *table;
    getsym_result *next;
};

// When 0, the hosts table gives no names for addresses.
extern int do_resolve;

sym_entry *sym_add_ex(const char *table, const char *name, inx_addr_hvt value, int no_overwrite);
sym_entry *sym_add(const char *table, const char *name, uint32_t value, int no_overwrite);
getsym_result *getsym_list(const char *name, const char *tabs);
getsym_result *getsym_list_free_list(getsym_result *list);
// The table name of the first result (non-NULL means found) and its value.
const char *getsym_ex(const char *name, const char *tabs, inx_addr_hvt *out);
const char *getsym_type(const char *name, const char *tabs, inx_addr_hvt *out, int type);
const char *getsym(const char *name, const char *tabs, uint32_t *out);
const char *getsym6(const char *name, const char *tabs, in6_addr_hvt *out);
// The name for a value, or NULL; its table goes to *table when asked.
const char *getname_ex(const inx_addr_hvt *value, const char *tabs, const char **table);
const char *getname(uint32_t value, const char *tabs, const char **table);
// Marks every table not loaded and drops both indexes.
int sym_reset();
int do_res_init();

// 20 (the size of a tagged value) when found, else 0.
int gethost(const char *name, inx_addr_hvt *out);
int gethost6(const char *name, inx_addr_hvt *out);
int getnetwork(const char *name, inx_addr_hvt *out);
int getproto(const char *name, inx_addr_hvt *out);
int getrpc(const char *name, inx_addr_hvt *out);
int getservice(const char *name, inx_addr_hvt *out);
int init_netmasks(const char *table);
// Shifts a host-order network number left by bytes until its top byte is
// set: 10 becomes 10.0.0.0.
uint32_t net_normalize(uint32_t net);

// Host names through the hosts table.
int hostxaddr(const char *text, inx_addr_hvt *out);
int hostaddr6(const char *text, in6_addr_hvt *out);
uint32_t hostaddr(const char *text);
uint32_t haddr(const char *text);
int hostaddr_list(const char *text, inx_addr_hvt *out, int capacity);
// 0 when the two texts are equal or name a common address, else 1.
int hostcmp(const char *a, const char *b);
int host_in(const char *text, const char *const *list);
int host_in_by_name(const char *text, const char *const *list);
