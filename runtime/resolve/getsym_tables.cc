// The symbol tables' descriptors and the system databases behind them.
#include "runtime/resolve/internal/getsym_tables.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>

#include <vector>

#include <rpcsvc/ypclnt.h>

#include "base/util/regular_file.h"
#include "runtime/net/addr_print.h"
#include "runtime/net/addr_text.h"
#include "runtime/net/internal/net_debug.h"
#include "runtime/resolve/getsym.h"
#include "runtime/resolve/internal/getsym_sources.h"
#include "runtime/resolve/internal/resolve_hostent.h"
#include "runtime/resolve/resolve.h"

// Read by host_name_of: with 0, the hosts table gives no names for addresses.
int do_resolve = 1;

// Default back ends: the C library's service, protocol and RPC enumerators, the network look-ups,
// and the netmasks file path. getsym__set_sources swaps in another set, and null restores these.
static const getsym_sources system_sources = {
    setservent, getservent, endservent, setprotoent,  getprotoent,  endprotoent,
    setrpcent,  getrpcent,  endrpcent,  getnetbyname, getnetbyaddr, "/etc/netmasks",
};
static const getsym_sources *sources = &system_sources;

void getsym__set_sources(const getsym_sources *replacement)
{
    sources = replacement ? replacement : &system_sources;
}

// The value the per-name getters return on success.
static const int tagged_size = int(sizeof(inx_addr_hvt));

static void load_protocols(const char *table)
{
    // An argument of 1 keeps the database open across the whole enumeration. Aliases and the
    // official name are stored under the same protocol number.
    sources->setprotoent(1);
    while (protoent *p = sources->getprotoent()) {
        for (char **alias = p->p_aliases; alias && *alias; ++alias)
            sym_add(table, *alias, uint32_t(p->p_proto), 0);
        sym_add(table, p->p_name, uint32_t(p->p_proto), 0);
    }
    sources->endprotoent();
}

// Case-insensitive. The three alias names are stored under their target name instead, so for
// example "www" is stored as "http".
static const char *renamed_service(const char *name)
{
    static const struct {
        const char *from, *to;
    } renames[] = {{"www", "http"}, {"route", "rip"}, {"nameserver", "name"}};
    for (const auto &r : renames)
        if (strcasecmp(name, r.from) == 0)
            return r.to;
    return name;
}

// "services" and "services_novw" take every service; "tcp", "udp" and
// their "_novw" forms only those of that protocol.  The "_novw" tables
// never replace the name an earlier service gave a port.
static void load_services(const char *table)
{
    // The stem is the part before '_'. For example, "tcp_novw" gives stem "tcp" and sets
    // no_overwrite, and "services" gives every protocol. The stem's length is compared too, so a
    // prefix such as "serv" does not count as "services".
    const char *underscore = std::strchr(table, '_');
    size_t stem = underscore ? size_t(underscore - table) : std::strlen(table);
    bool every_protocol = std::strncmp(table, "services", stem) == 0 && stem == std::strlen("services");
    int no_overwrite = underscore && std::strcmp(underscore, "_novw") == 0;
    sources->setservent(1);
    while (servent *s = sources->getservent()) {
        if (!every_protocol && (s->s_proto == nullptr || std::strlen(s->s_proto) != stem ||
                                strncasecmp(s->s_proto, table, stem) != 0))
            continue;
        // The port is kept in the byte order getservent gives, which is network order, with no
        // ntohs.
        uint32_t port = uint16_t(s->s_port);
        for (char **alias = s->s_aliases; alias && *alias; ++alias)
            sym_add(table, renamed_service(*alias), port, no_overwrite);
        sym_add(table, renamed_service(s->s_name), port, no_overwrite);
    }
    sources->endservent();
}

static void load_rpc(const char *table)
{
    sources->setrpcent(1);
    while (rpcent *r = sources->getrpcent()) {
        // An entry with number 0 and no name ends the load.
        if (r->r_number == 0 && (r->r_name == nullptr || *r->r_name == '\0'))
            break;
        for (char **alias = r->r_aliases; alias && *alias; ++alias)
            sym_add(table, *alias, uint32_t(r->r_number), 0);
        if (r->r_name)
            sym_add(table, r->r_name, uint32_t(r->r_number), 0);
    }
    sources->endrpcent();
}

// For example, 10 becomes 0x0a000000 and 172.16 (0xac10) becomes 0xac100000. A value of 0 is
// returned as it is.
uint32_t net_normalize(uint32_t net)
{
    while (net != 0 && (net & 0xff000000u) == 0)
        net <<= 8;
    return net;
}

// One netmask line: a network number, white space, then a mask that starts
// with a digit.  Lines of another shape are skipped.
static void add_netmask_line(const char *table, const char *line)
{
    char net_text[256], mask_text[256];
    size_t n = std::strcspn(line, " \t\r\n");
    // A token of 256 bytes or more, or a network with nothing after it, drops the line.
    if (n == 0 || n >= sizeof net_text || line[n] == '\0')
        return;
    std::memcpy(net_text, line, n);
    net_text[n] = '\0';
    const char *rest = line + n;
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    if (!std::isdigit(static_cast<unsigned char>(*rest)))
        return;
    size_t m = std::strcspn(rest, " \t\r\n");
    if (m >= sizeof mask_text)
        return;
    std::memcpy(mask_text, rest, m);
    mask_text[m] = '\0';
    in_addr_t net = inet_network(net_text), mask = inet_network(mask_text);
    if (net == INADDR_NONE || mask == INADDR_NONE)
        return;
    char name[16];
    uint32_t net_no = htonl(net_normalize(net));
    sym_add(table, fw_inet_ntoa(name, net_no), htonl(net_normalize(mask)), 0);
}

// The NIS status of an entry that carries a key and a value.
static const int yp_true = 1;

struct NisState {
    const char *table;
};

// yp_all callback. A status other than yp_true returns non-zero, which ends the enumeration.
// Otherwise key and value are joined with a space so that the file-line parser applies. A pair too
// long for the buffer is skipped but enumeration goes on.
static int nis_entry(int status, char *key, int key_len, char *val, int val_len, char *data)
{
    if (status != yp_true)
        return 1;
    char line[256];
    if (key_len < 0 || val_len < 0 || size_t(key_len) + size_t(val_len) + 2 > sizeof line)
        return 0;
    std::memcpy(line, key, size_t(key_len));
    line[key_len] = ' ';
    std::memcpy(line + key_len + 1, val, size_t(val_len));
    line[key_len + 1 + val_len] = '\0';
    add_netmask_line(reinterpret_cast<NisState *>(data)->table, line);
    return 0;
}

// The NIS map "netmasks.byaddr" through the default NIS domain, when the
// system's NIS library is present and a domain is set.
static void load_nis_netmasks(const char *table)
{
    // If the library, either symbol or the default domain is missing, the function returns quietly
    // and adds nothing. The library is closed once the map has been read.
    void *nsl = dlopen("libnsl.so.2", RTLD_NOW | RTLD_LOCAL);
    if (nsl == nullptr)
        nsl = dlopen("libnsl.so.1", RTLD_NOW | RTLD_LOCAL);
    if (nsl == nullptr)
        return;
    auto get_domain = reinterpret_cast<int (*)(char **)>(dlsym(nsl, "yp_get_default_domain"));
    auto all =
        reinterpret_cast<int (*)(const char *, const char *, const ypall_callback *)>(dlsym(nsl, "yp_all"));
    char *domain = nullptr;
    if (get_domain && all && get_domain(&domain) == 0 && domain && *domain) {
        NisState state = {table};
        ypall_callback cb = {nis_entry, reinterpret_cast<char *>(&state)};
        all(domain, "netmasks.byaddr", &cb);
    }
    dlclose(nsl);
}

// Reads one line without its line feed; false at the end of the file.
// Only the first 255 characters of a longer line are kept; the rest of it
// is skipped rather than read as a line of its own.  The line is counted in
// bytes, so a NUL byte inside it only ends the text the parser sees.
static bool read_netmask_line(FILE *f, char (&line)[256])
{
    size_t n = 0;
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n')
        if (n < sizeof line - 1)
            line[n++] = char(c);
    line[n] = '\0';
    return c != EOF || n > 0;
}

// A netmasks table of thousands of networks is well below a megabyte; a
// larger file is not one.
static constexpr size_t kNetmasksFileMax = size_t(16) << 20;

int init_netmasks(const char *table)
{
    std::vector<unsigned char> bytes;
    // With no netmasks path the file is skipped, but NIS is still tried. The result is always 1.
    if (FILE *f = sources->netmasks_path
                      ? hvfile_open_regular(sources->netmasks_path, kNetmasksFileMax, 0, bytes, nullptr)
                      : nullptr) {
        char line[256];
        while (read_netmask_line(f, line))
            add_netmask_line(table, line);
        std::fclose(f);
    }
    load_nis_netmasks(table);
    return 1;
}

static void load_netmasks(const char *table)
{
    init_netmasks(table);
}

// IPv4 is tried first; IPv6 is tried only when there is no IPv4 answer.
int gethost(const char *name, inx_addr_hvt *out)
{
    uint32_t v4;
    if (resolver__hostent_first_ipv4(resolver_gethostbyname(name), &v4)) {
        xaddr_from_addr(v4, out);
        return tagged_size;
    }
    return gethost6(name, out);
}

int gethost6(const char *name, inx_addr_hvt *out)
{
    hostent *he = resolver_gethostbyname6(name);
    if (he == nullptr)
        return 0;
    in6_addr_hvt v6;
    // Copies the first address of the answer, 16 bytes.
    std::memcpy(v6.b, he->h_addr_list[0], 16);
    xaddr_from_addr6(&v6, out);
    return tagged_size;
}

int getnetwork(const char *name, inx_addr_hvt *out)
{
    netent *ne = name ? sources->getnetbyname(name) : nullptr;
    // Only IPv4 networks count. n_net is a host-order number, which is normalized and then stored
    // in network order.
    if (ne == nullptr || ne->n_addrtype != AF_INET)
        return 0;
    xaddr_from_addr(htonl(net_normalize(ne->n_net)), out);
    return tagged_size;
}

int getproto(const char *name, inx_addr_hvt *out)
{
    protoent *pe = name ? getprotobyname(name) : nullptr;
    if (pe == nullptr)
        return 0;
    xaddr_from_addr(uint32_t(pe->p_proto), out);
    return tagged_size;
}

int getrpc(const char *name, inx_addr_hvt *out)
{
    rpcent *re = name ? getrpcbyname(name) : nullptr;
    if (re == nullptr)
        return 0;
    xaddr_from_addr(uint32_t(re->r_number), out);
    return tagged_size;
}

// Only checks that a service of that name exists: the value written is the zero address, not its
// port.
int getservice(const char *name, inx_addr_hvt *out)
{
    if (name == nullptr || getservbyname(name, nullptr) == nullptr)
        return 0;
    *out = hv_zero_inx_addr;
    return tagged_size;
}

// Adapters that turn the getters' size result into the 1/0 that the table scan expects.
static int gethost_value(const char *name, inx_addr_hvt *out)
{
    return gethost(name, out) != 0;
}
static int getnetwork_value(const char *name, inx_addr_hvt *out)
{
    return getnetwork(name, out) != 0;
}

// When resolving is on, this always gives a name: the reverse name if there is one, otherwise the
// address's printed text. Whichever it is gets cached as the name.
static int host_name_of(const inx_addr_hvt *value, char *buf, size_t size)
{
    if (!do_resolve)
        return 0;
    hostent *he = resolver_gethostbyxaddr(value);
    const char *name = he && he->h_name ? he->h_name : prxaddr(value);
    std::snprintf(buf, size, "%s", name);
    return 1;
}

static int network_name_of(const inx_addr_hvt *value, char *buf, size_t size)
{
    if (value->type != XADDR_IPV4)
        return 0;
    // Only IPv4 values, converted to the host-order number that getnetbyaddr takes.
    netent *ne = sources->getnetbyaddr(ntohl(value->ipv4), AF_INET);
    if (ne == nullptr || ne->n_name == nullptr)
        return 0;
    std::snprintf(buf, size, "%s", ne->n_name);
    return 1;
}

sym_table *sym__tables()
{
    // The look-ups scan these rows in this order, and the row with a null name ends each scan.
    // Rows with a loader are read whole; hosts and networks are asked per name or value. The
    // loaded flags start false and sym_reset clears them again.
    static sym_table tables[] = {
        {"proto", load_protocols, nullptr, nullptr, false},
        {"services", load_services, nullptr, nullptr, false},
        {"services_novw", load_services, nullptr, nullptr, false},
        {"rpc", load_rpc, nullptr, nullptr, false},
        {"hosts", nullptr, gethost_value, host_name_of, false},
        {"networks", nullptr, getnetwork_value, network_name_of, false},
        {"netmasks", load_netmasks, nullptr, nullptr, false},
        {"tcp", load_services, nullptr, nullptr, false},
        {"udp", load_services, nullptr, nullptr, false},
        {"tcp_novw", load_services, nullptr, nullptr, false},
        {"udp_novw", load_services, nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, nullptr, false},
    };
    return tables;
}
