// The two indexes of the symbol tables and the look-ups over them.
#include "runtime/resolve/getsym.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/container/hash.h"
#include "runtime/net/addr_print.h"
#include "runtime/net/internal/net_debug.h"
#include "runtime/resolve/internal/getsym_tables.h"
#include "runtime/thread/mt_mutex.h"

namespace {
// Name index: each key is a copied NUL-terminated name and each slot holds a chain of every entry
// with that name, newest or most recently re-added first. It is made lazily by make_indexes; its
// destructors free the chain and the key copy.
hv_hash *by_name;
// Value index: each key is a copied tagged value and each slot holds a chain of every entry with
// that value, newest first. Entries here are separate allocations from those in the name index.
hv_hash *by_value;
// -1 until sym_debugging has read the environment once, then 0 or 1. sym_print prints nothing
// while it is still -1.
int debug_switch = -1;

const int pool_size = 32;
// Ring of result nodes for getsym_list. A node is overwritten when the ring comes round to it
// again, whether or not a caller still holds it.
getsym_result pool[pool_size];
int pool_next;
// Made on the first take_node. If creating it fails, nodes are handed out without locking.
MtMutex *pool_lock;
} // namespace

// FW_GETSYM_DEBUG prints the steps on standard output.
static bool sym_debugging()
{
    if (debug_switch < 0)
        debug_switch = std::getenv("FW_GETSYM_DEBUG") != nullptr;
    return debug_switch;
}

__attribute__((format(printf, 1, 2))) static void sym_print(const char *fmt, ...)
{
    // Both "not read yet" (-1) and "off" (0) stay silent, so a print before sym_debugging has run
    // shows nothing.
    if (debug_switch <= 0)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
}

// Hash destructor for a chain. It frees each entry and its duplicated name but not the table
// string, which entries only point to.
static void free_chain(void *head)
{
    for (auto *e = static_cast<sym_entry *>(head); e;) {
        sym_entry *next = e->next;
        std::free(e->name);
        std::free(e);
        e = next;
    }
}

// Only the missing index is created, so one that failed to be made is tried again on the next
// call. The result is true only when both exist.
static bool make_indexes()
{
    if (by_name == nullptr)
        by_name = hash_create_with_destr(0, hash_strvalue, hash_strcmp, free_chain, std::free, 0);
    if (by_value == nullptr)
        by_value = hash_create_with_destr(0, hash_hvxaddrvalue, hash_hvxaddrcmp, free_chain, std::free, 0);
    return by_name && by_value;
}

// The name is duplicated, but the table pointer is stored as given, so the caller's table string
// must outlive the entry. On any allocation failure it returns null and nothing is leaked.
static sym_entry *new_entry(const char *table, const char *name, const inx_addr_hvt &value, sym_entry *next)
{
    auto *e = static_cast<sym_entry *>(std::calloc(1, sizeof(sym_entry)));
    if (e == nullptr)
        return nullptr;
    e->name = strdup(name);
    if (e->name == nullptr) {
        std::free(e);
        return nullptr;
    }
    e->table = table;
    e->value = value;
    e->next = next;
    return e;
}

// Puts a new chain head under key, copying the key when the chain is new.
static bool set_head(hv_hash *index, void **slot, const void *key, size_t key_size, sym_entry *head)
{
    // An existing slot just takes the new head, and the hash keeps the key it already owns.
    if (slot) {
        *slot = head;
        return true;
    }
    // A new key is copied: strlen+1 bytes for a name, sizeof for a value. If the insert fails, the
    // copy is freed and the index is left unchanged.
    void *key_copy = std::malloc(key_size);
    if (key_copy == nullptr)
        return false;
    std::memcpy(key_copy, key, key_size);
    if (hash_insert(index, key_copy, head) == 0) {
        std::free(key_copy);
        return false;
    }
    return true;
}

static void add_to_name_index(const char *table, const char *name, const inx_addr_hvt &value)
{
    void **slot = hash_findaddr(by_name, name);
    auto *head = slot ? static_cast<sym_entry *>(*slot) : nullptr;
    if (head && strcasecmp(head->table, table) == 0 && xaddr_eq(&head->value, &value)) {
        sym_print("already exists\n");
        return;
    }
    // The walk keeps prev so that a match found further down can be unlinked. The head was already
    // checked above.
    for (sym_entry *prev = head; prev && prev->next; prev = prev->next) {
        sym_entry *e = prev->next;
        if (strcasecmp(e->table, table) == 0 && xaddr_eq(&e->value, &value)) {
            prev->next = e->next;
            // slot is non-null here because head is non-null, and head came from *slot.
            e->next = head;
            *slot = e;
            sym_print("already exists (pushed to start of list)\n");
            return;
        }
    }
    sym_entry *e = new_entry(table, name, value, head);
    if (e == nullptr || !set_head(by_name, slot, name, std::strlen(name) + 1, e)) {
        // The new entry's next is detached first, so free_chain releases only the new entry and
        // not the existing chain it was linked to.
        if (e)
            e->next = nullptr;
        free_chain(e);
        return;
    }
    if (head)
        sym_print("added before %d(%s) (table %s)\n", int(head->value.ipv4), prxaddr(&head->value),
                  head->table);
    else
        sym_print("added");
    sym_print("sym_add(r) %d(%s): name %s table %s ", int(value.ipv4), prxaddr(&value), name, table);
}

// Never checks for duplicates: every call pushes a new entry under the value unless no_overwrite
// is set and an entry already exists. It returns the entry now at the front, or the old head
// (possibly null) when allocation or insertion fails.
static sym_entry *add_to_value_index(const char *table, const char *name, const inx_addr_hvt &value,
                                     int no_overwrite)
{
    void **slot = hash_findaddr(by_value, &value);
    auto *head = slot ? static_cast<sym_entry *>(*slot) : nullptr;
    if (head && no_overwrite) {
        sym_print("already exists (%s=%s) and no overwrite\n", head->name, name);
        return head;
    }
    sym_entry *e = new_entry(table, name, value, head);
    if (e == nullptr || !set_head(by_value, slot, &value, sizeof value, e)) {
        if (e)
            e->next = nullptr;
        free_chain(e);
        return head;
    }
    if (head)
        sym_print("added before %s (table %s)\n", head->name, head->table);
    else
        sym_print(" added");
    return e;
}

// Called first so that the debug switch is read before any sym_print. no_overwrite affects only
// the value index; the name index is always updated. The return is the value-index entry, whose
// name is a heap copy that stays valid until sym_reset.
sym_entry *sym_add_ex(const char *table, const char *name, inx_addr_hvt value, int no_overwrite)
{
    sym_debugging();
    if (table == nullptr || name == nullptr)
        return nullptr;
    if (!make_indexes()) {
        NET_ERROR(0, "%s: Failed to create symbol hash table", "sym_add");
        return nullptr;
    }
    sym_print("sym_add %s (table %s value %d(%s)): ", name, table, int(value.ipv4), prxaddr(&value));
    add_to_name_index(table, name, value);
    return add_to_value_index(table, name, value, no_overwrite);
}

sym_entry *sym_add(const char *table, const char *name, uint32_t value, int no_overwrite)
{
    inx_addr_hvt x;
    return sym_add_ex(table, name, *xaddr_from_addr(value, &x), no_overwrite);
}

// Exact, case-sensitive match of table against each comma-separated part. For example, "tcp,udp"
// allows "udp" but not "ud" or "tcp_novw". A null tabs allows everything, and an empty string
// allows nothing.
bool sym__table_allowed(const char *table, const char *tabs)
{
    if (tabs == nullptr)
        return true;
    size_t len = std::strlen(table);
    for (const char *p = tabs; *p;) {
        const char *comma = std::strchr(p, ',');
        size_t part = comma ? size_t(comma - p) : std::strlen(p);
        if (part == len && std::strncmp(p, table, len) == 0)
            return true;
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    return false;
}

// Claims the next ring slot under the lock and fills it after unlocking. Callers build lists by
// prepending, so each list comes out in reverse order of how it was gathered.
static getsym_result *take_node(const inx_addr_hvt &value, const char *table, getsym_result *next)
{
    if (pool_lock == nullptr)
        pool_lock = MtMutexCreate(nullptr);
    if (pool_lock)
        MtMutexLock(pool_lock);
    getsym_result *node = &pool[pool_next];
    pool_next = (pool_next + 1) % pool_size;
    if (pool_lock)
        MtMutexUnLock(pool_lock);
    node->value = value;
    node->table = table;
    node->next = next;
    return node;
}

static sym_entry *name_chain(const char *name)
{
    return static_cast<sym_entry *>(hash_lookup(by_name, name));
}

static bool chain_has_table(const sym_entry *e, const char *table)
{
    for (; e; e = e->next)
        if (std::strcmp(e->table, table) == 0)
            return true;
    return false;
}

// First collects cached entries for name from allowed tables; the result is in reverse chain order
// and holds at most pool_size nodes. If nothing is cached, it asks the tables that are not yet
// loaded, in descriptor order. A table that is loaded whole triggers a fresh pass, while per-name
// tables are all asked in the same pass and each answer is cached and added.
getsym_result *getsym_list(const char *name, const char *tabs)
{
    static const char fn[] = "getsym_list";
    sym_debugging();
    if (name == nullptr)
        return nullptr;
    if (!make_indexes()) {
        NET_ERROR(0, "%s: Failed to create symbol hash table", fn);
        return nullptr;
    }
    for (;;) {
        sym_print("%s: name=%s, tabs=%s\n", fn, name, tabs ? tabs : "(nil)");
        // One list never takes more nodes than the pool holds: a longer one
        // would reuse its own first nodes and run in a circle.
        getsym_result *list = nullptr;
        int taken = 0;
        for (sym_entry *e = name_chain(name); e && taken < pool_size; e = e->next) {
            if (sym__table_allowed(e->table, tabs)) {
                list = take_node(e->value, e->table, list);
                ++taken;
            }
        }
        if (list)
            return list;

        bool reload = false;
        // The scan stops after the first whole-table load so that the restarted pass sees the new
        // entries. This always ends, because each restart marks one more table loaded.
        for (sym_table *t = sym__tables(); t->name && !reload; ++t) {
            sym_print("%s: checking table %s\n", fn, t->name);
            if (t->loaded) {
                sym_print("%s: table %s initialized\n", fn, t->name);
                continue;
            }
            if (!sym__table_allowed(t->name, tabs)) {
                sym_print("%s: table %s not in tabs\n", fn, t->name);
                continue;
            }
            // A per-name table that already gave an entry for this name is not asked again, even
            // when that entry was filtered out above.
            if (chain_has_table(name_chain(name), t->name)) {
                sym_print("%s: symbol already in list\n", fn);
                continue;
            }
            if (t->loader) {
                // The table is marked loaded before its loader runs, so it is never loaded twice,
                // even if the loader adds nothing for this name.
                t->loaded = true;
                t->loader(t->name);
                reload = true;
                continue;
            }
            if (t->getfunc == nullptr)
                continue;
            sym_print("%s: calling tp->getfunc for %s %s\n", fn, t->name, name);
            inx_addr_hvt value;
            // The pool limit is checked before getfunc is called, so a full list does not trigger
            // a lookup whose answer could not be returned.
            if (taken < pool_size && t->getfunc(name, &value)) {
                sym_print("%s: calling sym_add(%s,%s,%d(%s))\n", fn, t->name, name, int(value.ipv4),
                          prxaddr(&value));
                sym_add_ex(t->name, name, value, 0);
                list = take_node(value, t->name, list);
                ++taken;
            } else {
                sym_print("%s: tp->getfunc(%s) failed\n", fn, name);
            }
        }
        if (reload)
            continue;
        if (list == nullptr)
            sym_print("%s: return NULL\n", fn);
        return list;
    }
}

// Frees nothing and returns null, since result nodes belong to the fixed ring.
getsym_result *getsym_list_free_list(getsym_result *)
{
    return nullptr;
}

// Returns the first result in getsym_list order whose tag matches, or the first of any tag when
// type is 0. *out is written only when a match is found.
const char *getsym_type(const char *name, const char *tabs, inx_addr_hvt *out, int type)
{
    for (getsym_result *r = getsym_list(name, tabs); r; r = r->next) {
        if (type == 0 || r->value.type == type) {
            *out = r->value;
            return r->table;
        }
    }
    return nullptr;
}

const char *getsym_ex(const char *name, const char *tabs, inx_addr_hvt *out)
{
    return getsym_type(name, tabs, out, 0);
}

// Only IPv4-tagged results count, so a name cached with only an IPv6 value reads as not found
// here.
const char *getsym(const char *name, const char *tabs, uint32_t *out)
{
    inx_addr_hvt x;
    const char *table = getsym_type(name, tabs, &x, XADDR_IPV4);
    if (table)
        *out = x.ipv4;
    return table;
}

const char *getsym6(const char *name, const char *tabs, in6_addr_hvt *out)
{
    inx_addr_hvt x;
    const char *table = getsym_type(name, tabs, &x, XADDR_IPV6);
    if (table)
        *out = x.ipv6;
    return table;
}

// Finds a name from the value index, newest entry first. Failing that, it uses the same table scan
// as getsym_list, except that the first per-value table to give a name returns at once. That name
// is cached and the cached copy is returned, so the pointer outlives the local buffer.
const char *getname_ex(const inx_addr_hvt *value, const char *tabs, const char **table)
{
    if (!make_indexes()) {
        NET_ERROR(0, "gesym: Failed to create symbol hash table");
        return nullptr;
    }
    for (;;) {
        sym_print("getname: looking for %d(%s)", int(value->ipv4), prxaddr(value));
        auto *chain = static_cast<sym_entry *>(hash_lookup(by_value, value));
        for (sym_entry *e = chain; e; e = e->next) {
            if (sym__table_allowed(e->table, tabs)) {
                sym_print("return %s\n", e->name);
                if (table)
                    *table = e->table;
                return e->name;
            }
        }
        bool reload = false;
        for (sym_table *t = sym__tables(); t->name && !reload; ++t) {
            if (t->loaded || !sym__table_allowed(t->name, tabs) || chain_has_table(chain, t->name))
                continue;
            if (t->loader) {
                sym_print("getname: init table %s\n", t->name);
                t->loaded = true;
                t->loader(t->name);
                reload = true;
                continue;
            }
            char name[1025];
            if (t->namefunc && t->namefunc(value, name, sizeof name)) {
                sym_entry *e = sym_add_ex(t->name, name, *value, 0);
                if (e == nullptr)
                    return nullptr;
                if (table)
                    *table = e->table;
                return e->name;
            }
        }
        // The lookup is retried only after a whole-table load; otherwise nothing else can answer.
        if (!reload)
            return nullptr;
    }
}

const char *getname(uint32_t value, const char *tabs, const char **table)
{
    inx_addr_hvt x;
    return getname_ex(xaddr_from_addr(value, &x), tabs, table);
}

// Destroying the indexes frees every entry and key copy through their destructors, so names
// returned earlier become invalid. Both indexes are recreated on the next add or look-up.
int sym_reset()
{
    for (sym_table *t = sym__tables(); t->name; ++t)
        t->loaded = false;
    hash_destroy(by_name);
    hash_destroy(by_value);
    by_name = nullptr;
    by_value = nullptr;
    return 0;
}

// Does nothing and always reports 0.
int do_res_init()
{
    return 0;
}
