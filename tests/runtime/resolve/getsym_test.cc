/*
 * Exercises the symbol tables behind getsym, getname and the host helpers against fakes: services
 * parsed from a temporary services file by readers that count each load, networks from one fixed
 * fake entry, hosts from a temporary hosts file through resolver ops, and a netmasks file full of
 * awkward lines. The fakes are plain functions, so their data and the entries they return live in
 * globals that each call overwrites. SetUp writes the files, installs the readers and resolver ops
 * and clears the cache; TearDown clears it and passes null to both setters. The last test runs
 * against the system's own databases.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/util/planted_files.h"
#include "runtime/net/addr_print.h"
#include "runtime/resolve/getsym.h"
#include "runtime/resolve/internal/getsym_sources.h"
#include "runtime/resolve/internal/resolver_ops.h"
#include "runtime/resolve/resolve.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

// Temporary database files and the readers the tables list them through.
std::string services_path, hosts_path, netmasks_path;
// Counts fake_setservent calls, that is how often the services table is loaded; the cache tests
// check it.
int services_opened;

// One parsed services line.
struct Service {
    std::string name, proto;
    int port;
    std::vector<std::string> aliases;
};
std::vector<Service> services;
// Index of the next service fake_getservent hands out.
size_t service_at;
// Reused on every call, so a returned entry is only good until the next one; its strings point
// into services, valid until read_services clears it.
servent service_entry;
std::vector<char *> service_aliases;

// Text from # on is dropped, lines without a name and a port/protocol word are skipped, and the
// remaining words are aliases: for www 80/tcp http # the web, the name is www, port 80, protocol
// tcp and the one alias http.
void read_services()
{
    services.clear();
    std::ifstream in(services_path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        Service s;
        std::string port_proto;
        if (!(words >> s.name >> port_proto))
            continue;
        s.port = std::stoi(port_proto.substr(0, port_proto.find('/')));
        s.proto = port_proto.substr(port_proto.find('/') + 1);
        for (std::string alias; words >> alias;)
            s.aliases.push_back(alias);
        services.push_back(s);
    }
}

void fake_setservent(int)
{
    // Reading the file on each open lets a test see every reload through services_opened.
    ++services_opened;
    read_services();
    service_at = 0;
}

servent *fake_getservent()
{
    if (service_at >= services.size())
        return nullptr;
    Service &s = services[service_at++];
    service_aliases.clear();
    for (auto &a : s.aliases)
        service_aliases.push_back(a.data());
    // The alias list ends in a null pointer and the port is in network byte order, as in a servent
    // from the system.
    service_aliases.push_back(nullptr);
    service_entry.s_name = s.name.data();
    service_entry.s_proto = s.proto.data();
    service_entry.s_port = htons(uint16_t(s.port));
    service_entry.s_aliases = service_aliases.data();
    return &service_entry;
}

void fake_endservent() {}
void no_setent(int) {}
protoent *no_protoent()
{
    return nullptr;
}
rpcent *no_rpcent()
{
    return nullptr;
}
void no_endent() {}

netent net_entry;
char net_name[] = "corpnet";
char *no_aliases[] = {nullptr};

netent *fake_getnetbyname(const char *name)
{
    if (std::strcmp(name, net_name) != 0)
        return nullptr;
    net_entry = {net_name, no_aliases, AF_INET, 10};
    return &net_entry;
}

netent *fake_getnetbyaddr(uint32_t net, int)
{
    if (net != 0x0a000000u)
        return nullptr;
    net_entry = {net_name, no_aliases, AF_INET, 10};
    return &net_entry;
}

// The last field, the netmasks path, is left null here and set in SetUp once the temporary file's
// path is known.
getsym_sources fake_sources = {fake_setservent, fake_getservent,   fake_endservent,   no_setent,
                               no_protoent,     no_endent,         no_setent,         no_rpcent,
                               no_endent,       fake_getnetbyname, fake_getnetbyaddr, nullptr};

// Hosts come from the temporary hosts file through the resolver.
in_addr_t file_host_addr;
// Storage for the single hostent handed back, overwritten by each lookup.
char *file_host_addrs[2];
char file_host_name[64];
hostent file_host_entry;

hostent *hosts_file_lookup(const char *name)
{
    std::ifstream in(hosts_path);
    std::string addr, host;
    while (in >> addr >> host) {
        if (host == name) {
            file_host_addr = inet_addr(addr.c_str());
            file_host_addrs[0] = reinterpret_cast<char *>(&file_host_addr);
            file_host_addrs[1] = nullptr;
            std::snprintf(file_host_name, sizeof file_host_name, "%s", name);
            file_host_entry = {file_host_name, no_aliases, AF_INET, 4, file_host_addrs};
            return &file_host_entry;
        }
    }
    return nullptr;
}

// Every getaddrinfo lookup fails with EAI_NONAME and no reverse lookup finds a name, so the only
// host names known are those of the hosts file.
int fail_getaddrinfo(const char *, const char *, const addrinfo *, addrinfo **)
{
    return EAI_NONAME;
}
void no_freeaddrinfo(addrinfo *) {}
// The local host name is always symhost.
int fixed_host_name(char *name, size_t len)
{
    std::snprintf(name, len, "symhost");
    return 0;
}

hostent *no_reverse(const void *, socklen_t, int)
{
    return nullptr;
}

const hv_resolver_ops hosts_file_resolver = {fixed_host_name,   fail_getaddrinfo, no_freeaddrinfo,
                                             hosts_file_lookup, nullptr,          no_reverse};

class SymbolTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        services_path = dir + "/services";
        hosts_path = dir + "/hosts";
        netmasks_path = dir + "/netmasks";
        write_text_file(services_path, "ftp 21/tcp\n"
                                       "ftp 21/udp fsp fspd\n"
                                       "www 80/tcp http # the web\n"
                                       "domain 53/udp nameserver\n"
                                       "alpha 7000/tcp\n"
                                       "beta 7000/udp\n");
        write_text_file(hosts_path, "10.0.0.5 alpha\n10.0.0.5 beta\n10.0.0.9 gamma\n");
        // Over-long lines count with their first 255 characters, and their
        // tails never read as lines of their own. A NUL byte, at the start of
        // a line or of the tail of a long one, takes no following line with it.
        const std::string long_line = std::string("192.168.2.0 255.255.255.0 ").append(229, '#');
        const std::string netmasks = "10 255.0.0.0\n"
                                     "172.16\t255.255.0.0\n"
                                     "# comment line\n"
                                     "nospace\n"
                                     "192.168.1.0 x255\n" +
                                     long_line + "192.168.3.0 255.255.255.0\n" + std::string("\0 junk\n", 7) +
                                     "192.168.4.0 255.255.255.0\n" + long_line + std::string("\0tail\n", 6) +
                                     "192.168.5.0 255.255.255.0\n";
        write_text_file(netmasks_path, netmasks);
        // netmasks_path is a global that outlives the test, so its c_str stays valid while these
        // sources are installed.
        fake_sources.netmasks_path = netmasks_path.c_str();
        services_opened = 0;
        getsym__set_sources(&fake_sources);
        hv__set_resolver_ops(&hosts_file_resolver);
        sym_reset();
        // Set on every SetUp because NetworksAndHosts turns it off.
        do_resolve = 1;
    }
    void TearDown() override
    {
        sym_reset();
        getsym__set_sources(nullptr);
        hv__set_resolver_ops(nullptr);
    }
    TempDir tmp;
    // Declared after tmp, so tmp exists when dir is initialised from it.
    const std::string dir = tmp.path();
};

TEST_F(SymbolTables, ServicesLoadOnceAndAnswerFromTheCache)
{
    uint32_t port = 0;
    // The first look-up loads the table through fake_setservent; the port comes back in network
    // byte order.
    EXPECT_STREQ(getsym("ftp", "services", &port), "services");
    EXPECT_EQ(port, uint32_t(htons(21)));
    EXPECT_EQ(services_opened, 1);
    EXPECT_STREQ(getsym("ftp", "services", &port), "services");
    EXPECT_EQ(services_opened, 1) << "the second look-up comes from the cache";

    struct {
        const char *name;
        int port; // 0: unknown
    } cases[] = {{"http", 80}, {"www", 0}, {"name", 53}, {"nameserver", 0}, {"fspd", 21}, {"nosuch", 0}};
    // None of these look-ups reloads the table, as the count of 1 after the loop shows.
    for (const auto &c : cases) {
        uint32_t v = 0;
        const char *table = getsym(c.name, "services", &v);
        if (c.port == 0) {
            EXPECT_EQ(table, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(table, nullptr) << c.name;
        EXPECT_EQ(v, uint32_t(htons(uint16_t(c.port)))) << c.name;
    }
    EXPECT_EQ(services_opened, 1);

    const char *table = nullptr;
    EXPECT_STREQ(getname(htons(80), "services", &table), "http");
    EXPECT_STREQ(table, "services");
    EXPECT_STREQ(getname(htons(7000), "services", nullptr), "beta") << "the newest name of a value wins";

    sym_reset();
    EXPECT_STREQ(getsym("ftp", "services", &port), "services");
    EXPECT_EQ(services_opened, 2) << "after a reset the table loads again";
}

TEST_F(SymbolTables, NoOverwriteAndProtocolTables)
{
    // services_novw keeps alpha, the first name for 7000, where services gives the later beta.
    EXPECT_STREQ(getname(htons(7000), "services_novw", nullptr), "alpha")
        << "the first name of a value stays";
    uint32_t v = 0;
    // A protocol table holds only that protocol's services, and domain is udp only; with tcp,udp
    // the tables are tried in order and alpha is found in tcp.
    EXPECT_EQ(getsym("domain", "tcp", &v), nullptr);
    EXPECT_STREQ(getsym("domain", "udp", &v), "udp");
    EXPECT_EQ(v, uint32_t(htons(53)));
    EXPECT_STREQ(getsym("alpha", "tcp,udp", &v), "tcp");
    EXPECT_EQ(getsym("ftp", "", &v), nullptr) << "an empty tabs allows no table";
}

TEST_F(SymbolTables, NetmaskLines)
{
    struct {
        const char *net;
        const char *mask; // nullptr: no entry
    } cases[] = {{"10.0.0.0", "255.0.0.0"},       {"172.16.0.0", "255.255.0.0"},
                 {"192.168.1.0", nullptr},        {"192.168.2.0", "255.255.255.0"},
                 {"192.168.3.0", nullptr},        {"192.168.4.0", "255.255.255.0"},
                 {"192.168.5.0", "255.255.255.0"}};
    for (const auto &c : cases) {
        uint32_t mask = 0;
        const char *table = getsym(c.net, "netmasks", &mask);
        if (c.mask == nullptr) {
            EXPECT_EQ(table, nullptr) << c.net;
            continue;
        }
        ASSERT_STREQ(table, "netmasks") << c.net;
        EXPECT_EQ(mask, inet_addr(c.mask)) << c.net;
    }
    // A short network number is moved up into the top bytes: 10 gives 0x0a000000 and 0xac10, that
    // is 172.16, gives 0xac100000; 0 stays 0.
    EXPECT_EQ(net_normalize(10), 0x0a000000u);
    EXPECT_EQ(net_normalize(0xac10), 0xac100000u);
    EXPECT_EQ(net_normalize(0), 0u);
    EXPECT_EQ(init_netmasks("netmasks"), 1);
}

// A FIFO, a directory or an oversized file as the netmasks file is no table,
// at once.
TEST_F(SymbolTables, ANetmasksFileThatIsNoRegularFileWithinTheCapIsNone)
{
    for (const PlantedCase &c : planted_cases()) {
        std::filesystem::remove_all(netmasks_path);
        // The size handed to plant is 16 << 20, 16 MiB.
        ASSERT_TRUE(plant(c.kind, netmasks_path, size_t(16) << 20)) << c.name;
        sym_reset();
        uint32_t mask = 0;
        // A non-null start value makes the check fail if getsym never assigns it.
        const char *table = "unset";
        // The look-up must end within a second, so a FIFO cannot hold it up.
        EXPECT_LT(seconds_taken([&] { table = getsym("10.0.0.0", "netmasks", &mask); }), 1.0) << c.name;
        EXPECT_EQ(table, nullptr) << c.name;
    }
    std::filesystem::remove_all(netmasks_path);
}

TEST_F(SymbolTables, NetworksAndHosts)
{
    uint32_t v = 0;
    // corpnet is not in the hosts file, so hosts gives nothing and networks answers.
    EXPECT_STREQ(getsym("corpnet", "hosts,networks", &v), "networks");
    EXPECT_EQ(v, inet_addr("10.0.0.0")) << "the network number is normalised";
    EXPECT_STREQ(getsym("gamma", "hosts,networks", &v), "hosts");
    EXPECT_EQ(v, inet_addr("10.0.0.9"));

    sym_reset();
    // After the reset the network is found by address through fake_getnetbyaddr.
    EXPECT_STREQ(getname(inet_addr("10.0.0.0"), "networks", nullptr), "corpnet");
    EXPECT_STREQ(getname(inet_addr("192.0.2.77"), "hosts", nullptr), "192.0.2.77")
        << "an address without a name answers with its text";
    // With do_resolve off, an unnamed address gives null rather than its text.
    do_resolve = 0;
    EXPECT_EQ(getname(inet_addr("192.0.2.78"), "hosts", nullptr), nullptr);
}

TEST_F(SymbolTables, HostHelpers)
{
    // hostcmp gives 0 for the same host, meaning two names with one address, equal texts, or an
    // address text and a name of that address; otherwise 1, also for an unknown name or a null.
    EXPECT_EQ(hostcmp("alpha", "beta"), 0) << "two names sharing an address";
    EXPECT_EQ(hostcmp("alpha", "gamma"), 1);
    EXPECT_EQ(hostcmp("alpha", "nosuch"), 1);
    EXPECT_EQ(hostcmp("nosuch", "nosuch"), 0) << "equal texts";
    EXPECT_EQ(hostcmp(nullptr, "alpha"), 1);
    EXPECT_EQ(hostcmp("10.0.0.9", "gamma"), 0);

    const char *with_all[] = {"gamma", "all", nullptr};
    const char *empty[] = {nullptr};
    const char *alpha_only[] = {"alpha", nullptr};
    // A list holding all matches anything; an empty list matches only the name all or a null name,
    // and a null list matches everything. beta is in a list of alpha through their shared address,
    // but host_in_by_name compares names only.
    EXPECT_EQ(host_in("anything", with_all), 1);
    EXPECT_EQ(host_in("anything", empty), 0);
    EXPECT_EQ(host_in("beta", alpha_only), 1);
    EXPECT_EQ(host_in_by_name("beta", alpha_only), 0);
    EXPECT_EQ(host_in("all", empty), 1);
    EXPECT_EQ(host_in(nullptr, empty), 1);
    EXPECT_EQ(host_in("beta", nullptr), 1);

    // hostaddr gives 0 for the all-ones address, an empty name and an unknown name alike; haddr
    // gives 0xffffffff for an unknown name.
    EXPECT_EQ(hostaddr("alpha"), inet_addr("10.0.0.5"));
    EXPECT_EQ(hostaddr("255.255.255.255"), 0u);
    EXPECT_EQ(hostaddr(""), 0u);
    EXPECT_EQ(hostaddr("nosuch"), 0u);
    EXPECT_EQ(haddr("nosuch"), 0xffffffffu);
    EXPECT_EQ(haddr("1.2.3.4"), inet_addr("1.2.3.4"));

    inx_addr_hvt x;
    // hostxaddr takes an IPv6 literal or a name from the hosts file and refuses the empty name;
    // prxaddr prints the IPv4 result for gamma in dotted form.
    EXPECT_EQ(hostxaddr("::1", &x), 1);
    EXPECT_EQ(hostxaddr("", &x), 0);
    EXPECT_EQ(hostxaddr("gamma", &x), 1);
    EXPECT_STREQ(prxaddr(&x), "10.0.0.9");
    inx_addr_hvt list[4];
    // alpha has one address, so 1 is returned with room for four, and 0 with room for none.
    EXPECT_EQ(hostaddr_list("alpha", list, 4), 1);
    EXPECT_EQ(hostaddr_list("alpha", list, 0), 0);
    EXPECT_EQ(hostaddr_list("2001:db8::1", list, 4), 1);
    in6_addr_hvt v6;
    EXPECT_EQ(hostaddr6("2001:db8::1", &v6), 1);
    EXPECT_EQ(hostaddr6("alpha", &v6), 0) << "alpha has no IPv6 address";
}

TEST_F(SymbolTables, EntriesMoveToTheFrontOfTheirChain)
{
    // The third add repeats the first entry with its table name in capitals; the two results for n
    // in t1,t2 show it found and moved that entry instead of adding one.
    sym_add("t1", "n", 1, 0);
    sym_add("t2", "n", 2, 0);
    sym_entry *e = sym_add("T1", "n", 1, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "n");
    inx_addr_hvt x;
    EXPECT_STREQ(getsym_ex("n", "t2", &x), "t2");
    EXPECT_EQ(x.ipv4, 2u);
    getsym_result *r = getsym_list("n", "t1,t2");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->next, nullptr);
    EXPECT_EQ(r->next->next, nullptr) << "the repeated entry was moved, not added";
    // Freeing the list returns null.
    EXPECT_EQ(getsym_list_free_list(r), nullptr);
    // t3 gets m with value 1 under no-overwrite, so getname of 1 across all tables still gives n,
    // and t3 gives no name for it.
    sym_add("t3", "m", 1, 1);
    EXPECT_STREQ(getname(1, nullptr, nullptr), "n") << "no-overwrite keeps the value's earlier name";
    EXPECT_EQ(getname(1, "t3", nullptr), nullptr);
}

TEST_F(SymbolTables, ResultListNeverOutgrowsThePool)
{
    std::vector<std::string> tables;
    for (int i = 0; i < 40; ++i)
        tables.push_back("t" + std::to_string(i));
    // Forty tables, each with an entry named many and its own value.
    for (int i = 0; i < 40; ++i)
        sym_add(tables[size_t(i)].c_str(), "many", uint32_t(i + 1), 0);
    int n = 0;
    // The bound of 40 stops a list without an end from running on; the list holds 32 results,
    // though 40 entries match.
    for (getsym_result *r = getsym_list("many", nullptr); r && n <= 40; r = r->next)
        ++n;
    EXPECT_EQ(n, 32);
}

// No fake sources or resolver ops are installed here, so the system's services and protocol
// databases answer; tcp and udp are protocols 6 and 17.
TEST(SymbolTablesSystem, ServicesDatabase)
{
    sym_reset();
    uint32_t port = 0;
    if (getsym("ftp", "services", &port) == nullptr)
        GTEST_SKIP() << "no services database";
    EXPECT_EQ(port, uint32_t(htons(21)));
    uint32_t proto = 0;
    EXPECT_STREQ(getsym("tcp", "proto", &proto), "proto");
    EXPECT_EQ(proto, 6u);
    inx_addr_hvt x;
    EXPECT_EQ(getproto("udp", &x), 20);
    EXPECT_EQ(x.ipv4, 17u);
    EXPECT_EQ(getservice("ftp", &x), 20);
    EXPECT_EQ(getservice("no-such-service", &x), 0);
    sym_reset();
}

} // namespace
