/*
 * Tests the resolver and local-address functions by swapping in fake resolver and interface
 * operation tables through hv__set_resolver_ops and hv__set_interface_ops, so that "testhost", the
 * loopback names and the interface list give fixed answers. The FakeResolver fixture resets the
 * fake state and installs the resolver table before each test. FakeHost adds the interface table
 * on top and undoes both in reverse order. Records the fake hands out are freed by
 * fake_freeaddrinfo, which hands system records back to freeaddrinfo by a tag in ai_canonname.
 * Fixture-less tests use the real system databases and sockets, and the environment-override tests
 * run in death-test child processes so each starts unsettled.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <net/if.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "base/debug/debug.h"
#include "runtime/net/addr_print.h"
#include "runtime/net/internal/interface_ops.h"
#include "runtime/net/local_addr.h"
#include "runtime/net/local_ifaddrs.h"
#include "runtime/net/sockets.h"
#include "runtime/resolve/host_names.h"
#include "runtime/resolve/internal/resolver_ops.h"
#include "runtime/resolve/netdb_r.h"
#include "runtime/resolve/resolve.h"

namespace {

// A resolver that knows no "localhost" and one host, "testhost", with the
// addresses 10.0.0.5 and 2001:db8::5; other names go to the system.
const char *fake_host_name = "testhost";
// Alias strings copied by pointer into the fake hostent; SetUp clears them and FullyQualifiedName
// fills them, so the strings must outlive every entry built from them.
std::vector<const char *> fake_aliases;
size_t fake_min_buffer = 0; // gethostbyname_r reports ERANGE below this

// Stands in for gethostname; snprintf truncates to len and terminates the text, and the call
// reports success even when truncated.
int fake_get_host_name(char *name, size_t len)
{
    std::snprintf(name, len, "%s", fake_host_name);
    return 0;
}

// Case-insensitive, so "LOCALHOST" is refused too; the fake thereby never answers a loopback name,
// and every loopback result the tests see comes from the fall-backs under test.
bool is_local_name(const char *name)
{
    return strcasecmp(name, "localhost") == 0 || strcasecmp(name, "localhost6") == 0;
}

// Builds one zeroed addrinfo with its own zeroed sockaddr_storage, so ai_next and ai_canonname
// start null; any family other than AF_INET is built as IPv6, and the pair is released with free
// by fake_freeaddrinfo.
addrinfo *make_ai(int family, const char *text)
{
    auto *ai = static_cast<addrinfo *>(std::calloc(1, sizeof(addrinfo)));
    auto *ss = static_cast<sockaddr_storage *>(std::calloc(1, sizeof(sockaddr_storage)));
    ai->ai_family = family;
    ai->ai_addr = reinterpret_cast<sockaddr *>(ss);
    if (family == AF_INET) {
        auto *in = reinterpret_cast<sockaddr_in *>(ss);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, text, &in->sin_addr);
        ai->ai_addrlen = sizeof *in;
    } else {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(ss);
        in6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &in6->sin6_addr);
        ai->ai_addrlen = sizeof *in6;
    }
    return ai;
}

int fake_getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **res)
{
    if (node && is_local_name(node))
        return EAI_NONAME;
    if (node && std::strcmp(node, fake_host_name) == 0) {
        addrinfo *v4 = make_ai(AF_INET, "10.0.0.5"), *v6 = make_ai(AF_INET6, "2001:db8::5");
        if (hints->ai_family == AF_INET6) {
            *res = v6;
            std::free(v4->ai_addr);
            std::free(v4);
        } else if (hints->ai_family == AF_INET) {
            *res = v4;
            std::free(v6->ai_addr);
            std::free(v6);
        } else {
            v4->ai_next = v6;
            *res = v4;
        }
        return 0;
    }
    return getaddrinfo(node, service, hints, res);
}

// Frees fake records one by one; on reaching a record tagged with ai_canonname 1 it clears the
// tag, because the system freeaddrinfo would otherwise free that pointer, and hands the whole
// remaining chain to the system.
void fake_freeaddrinfo(addrinfo *res)
{
    while (res) {
        addrinfo *next = res->ai_next;
        if (res->ai_canonname == reinterpret_cast<char *>(1)) {
            res->ai_canonname = nullptr;
            freeaddrinfo(res);
            return;
        }
        std::free(res->ai_addr);
        std::free(res);
        res = next;
    }
}

// The fake hands out its own records; results of the system are tagged so
// that they go back to the system's freeaddrinfo.
int fake_getaddrinfo_tagged(const char *node, const char *service, const addrinfo *hints, addrinfo **res)
{
    // Mirrors the branches of fake_getaddrinfo before calling it: loopback names fail and
    // "testhost" gets fake records, so only other successful results came from the system.
    bool ours = node && (is_local_name(node) || std::strcmp(node, fake_host_name) == 0);
    int rc = fake_getaddrinfo(node, service, hints, res);
    // Only the head is tagged; fake_freeaddrinfo stops at the first tag and passes the rest of the
    // system chain along with it.
    if (rc == 0 && !ours)
        (*res)->ai_canonname = reinterpret_cast<char *>(1);
    return rc;
}

// Static storage shared by fake_gethostbyname and fake_gethostbyname_r; each call overwrites it,
// as with the non-reentrant gethostbyname.
in_addr_t host_addr;
char *host_addrs[2];
char host_name_copy[64];
std::vector<char *> host_alias_list;
hostent host_entry;

hostent *fill_host_entry(const char *name)
{
    host_addr = inet_addr("10.0.0.5");
    host_addrs[0] = reinterpret_cast<char *>(&host_addr);
    host_addrs[1] = nullptr;
    std::snprintf(host_name_copy, sizeof host_name_copy, "%s", name);
    host_alias_list.clear();
    for (const char *a : fake_aliases)
        host_alias_list.push_back(const_cast<char *>(a));
    host_alias_list.push_back(nullptr);
    host_entry.h_name = host_name_copy;
    host_entry.h_aliases = host_alias_list.data();
    host_entry.h_addrtype = AF_INET;
    host_entry.h_length = 4;
    host_entry.h_addr_list = host_addrs;
    return &host_entry;
}

hostent *fake_gethostbyname(const char *name)
{
    if (is_local_name(name) || std::strcmp(name, fake_host_name) != 0)
        return nullptr;
    return fill_host_entry(name);
}

// The caller's buffer is ignored, since the entry points into static storage; a length under
// fake_min_buffer returns ERANGE to drive the caller's retry, and an unknown name is reported
// glibc-style as return 0 with a null result and HOST_NOT_FOUND.
int fake_gethostbyname_r(const char *name, hostent *ret, char *, size_t len, hostent **result, int *h_err)
{
    *result = nullptr;
    if (len < fake_min_buffer)
        return ERANGE;
    if (is_local_name(name) || std::strcmp(name, fake_host_name) != 0) {
        *h_err = HOST_NOT_FOUND;
        return 0;
    }
    *ret = *fill_host_entry(name);
    *result = ret;
    return 0;
}

// Members follow the field order of hv_resolver_ops; reverse look-ups use the system's
// gethostbyaddr.
const hv_resolver_ops fake_resolver = {fake_get_host_name, fake_getaddrinfo_tagged, fake_freeaddrinfo,
                                       fake_gethostbyname, fake_gethostbyname_r,    gethostbyaddr};

class FakeResolver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests change these globals, so each test starts from the same fake state.
        fake_host_name = "testhost";
        fake_aliases.clear();
        fake_min_buffer = 0;
        hv__set_resolver_ops(&fake_resolver);
    }
    void TearDown() override { hv__set_resolver_ops(nullptr); }
};

// Collects entries up to the first XADDR_NONE; a null list gives an empty vector.
std::vector<std::string> texts(const inx_addr_hvt *list)
{
    std::vector<std::string> out;
    for (; list && list->type != XADDR_NONE; ++list)
        out.push_back(prxaddr(list));
    return out;
}

using Texts = std::vector<std::string>;

// Type 0 expects both loopback addresses with IPv6 first and type 1 only IPv4; only lowercase
// "localhost" falls back in resolver_getaddrinfo_list, and type 3 yields nothing there.
TEST_F(FakeResolver, LocalhostFallBacks)
{
    EXPECT_EQ(texts(resolver_getaddrinfo_list("localhost", 0)), (Texts{"::1", "127.0.0.1"}));
    EXPECT_EQ(texts(resolver_getaddrinfo_list("localhost", 1)), (Texts{"127.0.0.1"}));
    EXPECT_EQ(resolver_getaddrinfo_list("localhost", 3), nullptr);
    EXPECT_EQ(resolver_getaddrinfo_list("LOCALHOST", 0), nullptr);
    EXPECT_EQ(resolver_getaddrinfo_list("localhost6", 0), nullptr);
    EXPECT_EQ(resolver_getaddrinfo_list(nullptr, 0), nullptr);
    EXPECT_EQ(texts(resolver_getaddrinfo_list("testhost", 0)), (Texts{"10.0.0.5", "2001:db8::5"}));
    EXPECT_EQ(texts(resolver_getaddrinfo_list("testhost", 1)), (Texts{"10.0.0.5"}));

    // HvGetaddrinfo is expected to return exactly one address per case; here "localhost6" does
    // fall back to ::1 and type 3 on "localhost" gives 127.0.0.1.
    struct {
        const char *name;
        int type;
        const char *first; // nullptr: NULL result
    } direct[] = {
        {"localhost", 3, "127.0.0.1"}, {"localhost", 1, "127.0.0.1"}, {"localhost", 2, "::1"},
        {"localhost6", 3, "::1"},      {"LOCALHOST", 3, nullptr},     {"testhost", 2, "2001:db8::5"},
    };
    for (const auto &c : direct) {
        inx_addr_hvt *list = HvGetaddrinfo(c.name, c.type);
        if (c.first == nullptr) {
            EXPECT_EQ(list, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_STREQ(prxaddr(&list[0]), c.first) << c.name << " " << c.type;
        EXPECT_EQ(list[1].type, XADDR_NONE);
        HvFreeaddrinfo(list);
    }
    // A literal address is parsed directly rather than looked up, and type 2 picks the IPv6
    // address of "testhost".
    inx_addr_hvt x = xaddr_from_hostname("localhost");
    EXPECT_STREQ(prxaddr(&x), "127.0.0.1") << "never the any-address";
    x = xaddr_from_hostname("10.9.8.7");
    EXPECT_STREQ(prxaddr(&x), "10.9.8.7");
    x = xaddr_from_hostname_ex("testhost", 2);
    EXPECT_STREQ(prxaddr(&x), "2001:db8::5");

    // The system's failure is reported by HvGetaddrinfo, and not at all for
    // the names it answers itself.
    int saved = dodebugprt;
    // dodebugprt turns on the debug lines to stderr; it is saved and restored so later tests keep
    // their setting.
    dodebugprt = 1;
    testing::internal::CaptureStderr();
    // Both names fail in the fake, yet the fall-back answers them, so no failure line may appear.
    HvFreeaddrinfo(HvGetaddrinfo("localhost", 3));
    HvFreeaddrinfo(HvGetaddrinfo("localhost6", 3));
    std::string quiet = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    // "LOCALHOST" has no fall-back: HvGetaddrinfo is expected to log the getaddrinfo failure, and
    // the list function to report HvGetaddrinfo's failure rather than its own getaddrinfo line.
    EXPECT_EQ(resolver_getaddrinfo_list("LOCALHOST", 0), nullptr);
    std::string lines = testing::internal::GetCapturedStderr();
    dodebugprt = saved;
    EXPECT_EQ(quiet.find("getaddrinfo failed"), std::string::npos) << quiet;
    EXPECT_NE(lines.find("HvGetaddrinfo: getaddrinfo failed. reason="), std::string::npos) << lines;
    EXPECT_NE(lines.find("resolver_getaddrinfo_list: HvGetaddrinfo failed. "), std::string::npos) << lines;
    EXPECT_EQ(lines.find("resolver_getaddrinfo_list: getaddrinfo failed"), std::string::npos) << lines;
}

// All three entry points are expected to give one IPv4 loopback address, named with the host name
// fake_get_host_name reports.
TEST_F(FakeResolver, LocalhostHostEntries)
{
    for (hostent *he :
         {resolver_gethostbyname("localhost"), HV_gethostbyname("localhost"), HvGethostbyname("localhost")}) {
        ASSERT_NE(he, nullptr);
        EXPECT_STREQ(he->h_name, "testhost") << "the loopback entry carries the host's name";
        EXPECT_EQ(he->h_addrtype, AF_INET);
        EXPECT_STREQ(praddr(*reinterpret_cast<uint32_t *>(he->h_addr_list[0])), "127.0.0.1");
        EXPECT_EQ(he->h_addr_list[1], nullptr);
    }
    // Both look-ups end in the same fall-back, which names its caller.
    int saved = dodebugprt;
    dodebugprt = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolver_gethostbyname("localhost6"), nullptr);
    EXPECT_EQ(HV_gethostbyname("LOCALHOST"), nullptr);
    std::string lines = testing::internal::GetCapturedStderr();
    dodebugprt = saved;
    EXPECT_NE(lines.find("resolver_gethostbyname: Failed to resolve hostname 'localhost6'"),
              std::string::npos);
    EXPECT_NE(lines.find("HV_gethostbyname: Failed to resolve hostname 'LOCALHOST'"), std::string::npos);
    // A null name gives a null entry.
    EXPECT_EQ(resolver_retrieve_hostent_if_localhost(nullptr), nullptr);
    // The address is in network order, as inet_addr gives it; a name the fake passes to the system
    // and that fails yields 0.
    EXPECT_EQ(HV_HostNameToIpAddr("localhost"), inet_addr("127.0.0.1"));
    EXPECT_EQ(HV_HostNameToIpAddr("nosuchhost.invalid"), 0u);

    // "localhost" maps to ::1 and "testhost" to a 16-byte entry, while the uppercase spelling
    // still fails.
    hostent *he6 = resolver_gethostbyname6("localhost");
    ASSERT_NE(he6, nullptr);
    EXPECT_STREQ(praddr6(he6->h_addr_list[0]), "::1");
    EXPECT_EQ(resolver_gethostbyname6("LOCALHOST"), nullptr);
    he6 = resolver_gethostbyname6("testhost");
    ASSERT_NE(he6, nullptr);
    EXPECT_STREQ(he6->h_name, "testhost");
    EXPECT_EQ(he6->h_length, 16);
}

TEST_F(FakeResolver, ReentrantBufferGrowsOnErange)
{
    // 5000 bytes forces at least one ERANGE and a retry with a larger buffer.
    fake_min_buffer = 5000;
    hostent *he = HV_gethostbyname("testhost");
    ASSERT_NE(he, nullptr) << "a short buffer is retried larger";
    EXPECT_STREQ(praddr(*reinterpret_cast<uint32_t *>(he->h_addr_list[0])), "10.0.0.5");
    // 1 GiB is expected to exceed the retry limit, so the look-up gives up and returns null.
    fake_min_buffer = size_t(1) << 30;
    EXPECT_EQ(HV_gethostbyname("testhost"), nullptr) << "the growth is bounded";
}

TEST_F(FakeResolver, FullyQualifiedName)
{
    char buf[256];
    // Dot counts are 1, 0, 3 and 3; the two aliases with three dots tie and the earlier one is
    // kept, and the domain is the text after its first dot.
    fake_aliases = {"testhost.example", "", "testhost.corp.example.com", "t.a.b.c"};
    EXPECT_EQ(HV_GetFQDName(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "testhost.corp.example.com") << "most dots wins, first of equals stays";
    EXPECT_EQ(HV_GetDomainName(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "corp.example.com");
    // The 25-character name cannot fit in 10 bytes.
    EXPECT_EQ(HV_GetFQDName(buf, 10), -1) << "does not fit";

    fake_aliases.clear();
    // With no aliases the bare host name comes back with result 1, and having no dot it yields no
    // domain.
    EXPECT_EQ(HV_GetFQDName(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "testhost");
    EXPECT_EQ(HV_GetDomainName(buf, sizeof buf), -1);

    // The fake does not resolve this name, so it is returned as given.
    fake_host_name = "unknown.site.example";
    EXPECT_EQ(HV_GetFQDName(buf, sizeof buf), 0) << "an unresolved name stands as it is";
    EXPECT_STREQ(buf, "unknown.site.example");
}

TEST_F(FakeResolver, LocalAddressByOwnName)
{
    EXPECT_EQ(HV_GetLocalAddrByDns(), inet_addr("10.0.0.5"));
    fake_host_name = "unknown.site.example";
    // The second name fails to resolve, and the earlier address is expected to stay.
    EXPECT_EQ(HV_GetLocalAddrByDns(), inet_addr("10.0.0.5")) << "a failed look-up keeps the last address";
}

TEST(HostNames, AddressAndNetmaskTexts)
{
    struct {
        const char *text;
        int is_addr, is_mask;
    } cases[] = {
        {"255.255.255.255", 1, 1},
        {"255.0.255.0", 1, 0},
        {"255.255.255.0", 1, 1},
        {"0.0.0.0", 1, 1},
        {"255.255.128.0", 1, 1},
        {"10.1.2.3", 1, 0},
        {"", 0, 0},
        {"host", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isipaddr(c.text), c.is_addr) << c.text;
        EXPECT_EQ(isnetmaskaddr(c.text), c.is_mask) << c.text;
    }
    EXPECT_EQ(isipaddr(nullptr), 0);
    EXPECT_EQ(HV_IpStringToIpAddr("1.2.3.4"), inet_addr("1.2.3.4"));
}

TEST(Resolver, SystemDatabasesAndReverseLookUp)
{
    char name[256];
    uint32_t lo = inet_addr("127.0.0.1");
    ASSERT_EQ(resolver_gethostbyaddr_ex(&lo, 4, AF_INET, name, sizeof name), 0);
    EXPECT_NE(name[0], '\0');
    // A family that does not match the 4-byte address, an unknown family 99, a null output buffer
    // and a null address each give -1.
    EXPECT_EQ(resolver_gethostbyaddr_ex(&lo, 4, AF_INET6, name, sizeof name), -1);
    EXPECT_EQ(resolver_gethostbyaddr_ex(&lo, 4, 99, name, sizeof name), -1);
    EXPECT_EQ(resolver_gethostbyaddr_ex(&lo, 4, AF_INET, nullptr, 0), -1);
    std::strcpy(name, "stale");
    EXPECT_EQ(resolver_gethostbyaddr_ex(nullptr, 4, AF_INET, name, sizeof name), -1);
    EXPECT_STREQ(name, "") << "a failed look-up leaves no stale name behind";
    EXPECT_EQ(resolver_gethostbyaddr_ex(nullptr, 16, AF_INET6, name, sizeof name), -1);
    // An all-zero address and a null pointer are rejected by each reverse look-up form.
    inx_addr_hvt bad = {};
    EXPECT_EQ(resolver_gethostbyxaddr_ex(&bad, name, sizeof name), -1);
    EXPECT_EQ(resolver_gethostbyxaddr_ex(nullptr, name, sizeof name), -1);
    EXPECT_EQ(dns_gethostbyxaddr(&bad), nullptr);
    EXPECT_EQ(dns_gethostbyaddr(nullptr, 4, AF_INET), nullptr);

    // Minimal systems can lack a services database, so the rest is skipped then; s_port is in
    // network order, hence ntohs, and getservbyport takes a network-order port.
    servent *se = HV_getservbyname("ftp", "tcp");
    if (se == nullptr)
        GTEST_SKIP() << "no services database";
    EXPECT_EQ(ntohs(uint16_t(se->s_port)), 21);
    se = HV_getservbyport(htons(21), "tcp");
    ASSERT_NE(se, nullptr);
    EXPECT_STREQ(se->s_name, "ftp");
    protoent *pe = HV_getprotobyname("tcp");
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->p_proto, 6);
    EXPECT_EQ(HV_getservbyname("no-such-service", "tcp"), nullptr);
}

TEST(Resolver, HostEntryDeepCopy)
{
    // After the copy, the name, alias and second address are changed in place; the copy keeping
    // the old values shows its strings and addresses were copied, not just their pointers.
    char name[] = "h", alias[] = "alias";
    char *aliases[] = {alias, nullptr};
    in_addr_t a1 = inet_addr("1.1.1.1"), a2 = inet_addr("2.2.2.2");
    char *addrs[] = {reinterpret_cast<char *>(&a1), reinterpret_cast<char *>(&a2), nullptr};
    hostent he = {name, aliases, AF_INET, 4, addrs};
    hostent *copy = hv_he_newcopy(&he);
    ASSERT_NE(copy, nullptr);
    name[0] = 'x';
    alias[0] = 'x';
    a2 = 0;
    EXPECT_STREQ(copy->h_name, "h");
    EXPECT_STREQ(copy->h_aliases[0], "alias");
    EXPECT_EQ(copy->h_aliases[1], nullptr);
    EXPECT_STREQ(praddr(*reinterpret_cast<uint32_t *>(copy->h_addr_list[1])), "2.2.2.2");
    EXPECT_EQ(copy->h_addr_list[2], nullptr);
    hv_he_destruct(copy);
    EXPECT_EQ(hv_he_newcopy(nullptr), nullptr);
}

// Interfaces: eth0 10.0.0.5 (the primary address again), its alias
// eth0:1 10.0.0.6, eth2 up but not running, lo, and eth3 repeating the
// primary address a second time.
struct FakeIf {
    const char *name;
    const char *addr;
    short flags;
};
// eth2 lacks IFF_RUNNING, and only lo carries IFF_LOOPBACK.
const FakeIf fake_ifs[] = {
    {"lo", "127.0.0.1", IFF_UP | IFF_RUNNING | IFF_LOOPBACK},
    {"eth0", "10.0.0.5", IFF_UP | IFF_RUNNING},
    {"eth0:1", "10.0.0.6", IFF_UP | IFF_RUNNING},
    {"eth2", "10.0.0.7", IFF_UP},
    {"eth3", "10.0.0.5", IFF_UP | IFF_RUNNING},
};

// Exact, case-sensitive match, so "eth0:1" is a separate interface from "eth0".
const FakeIf *find_if(const char *name)
{
    for (const auto &f : fake_ifs)
        if (std::strcmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

// SIOCGIFCONF with a null buffer reports the needed length, as Linux does; with a buffer it writes
// only interface names in table order. Other requests find the interface by ifr_name, and an
// unknown name or request gives -1.
int fake_ioctl(int, unsigned long request, void *arg)
{
    if (request == SIOCGIFCONF) {
        auto *ifc = static_cast<ifconf *>(arg);
        // Five interfaces times sizeof(ifreq); with a 40-byte ifreq that is 200.
        int need = int(sizeof fake_ifs / sizeof fake_ifs[0] * sizeof(ifreq));
        if (ifc->ifc_buf == nullptr) {
            ifc->ifc_len = need;
            return 0;
        }
        auto *req = reinterpret_cast<ifreq *>(ifc->ifc_buf);
        for (const auto &f : fake_ifs) {
            std::snprintf(req->ifr_name, IFNAMSIZ, "%s", f.name);
            ++req;
        }
        ifc->ifc_len = need;
        return 0;
    }
    auto *req = static_cast<ifreq *>(arg);
    const FakeIf *f = find_if(req->ifr_name);
    if (f == nullptr)
        return -1;
    if (request == SIOCGIFFLAGS) {
        req->ifr_flags = f->flags;
        return 0;
    }
    if (request == SIOCGIFADDR) {
        // The address is stored as an IPv4 sockaddr_in over ifr_addr.
        auto *in = reinterpret_cast<sockaddr_in *>(&req->ifr_addr);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = inet_addr(f->addr);
        return 0;
    }
    return -1;
}

// The interface list of both families, built once.
struct IfEntry {
    ifaddrs ifa;
    sockaddr_storage addr;
};
// Owns the list storage; each fake_getifaddrs call rebuilds it, which invalidates earlier lists
// and is why fake_freeifaddrs frees nothing.
std::vector<IfEntry> if_entries;

// Seven entries; the AF_PACKET entry carries only its family, testing that non-IP entries are
// skipped.
int fake_getifaddrs(ifaddrs **list)
{
    struct {
        const char *name;
        int family;
        const char *addr;
    } defs[] = {
        {"lo", AF_INET, "127.0.0.1"},      {"lo", AF_INET6, "::1"},       {"eth0", AF_PACKET, nullptr},
        {"eth0", AF_INET, "10.0.0.5"},     {"eth0", AF_INET6, "fe80::1"}, {"eth0:1", AF_INET, "10.0.0.6"},
        {"eth0", AF_INET6, "2001:db8::5"},
    };
    // Zeroes every entry, so flags, netmask and unset addresses start empty.
    if_entries.assign(sizeof defs / sizeof defs[0], IfEntry{});
    for (size_t i = 0; i < if_entries.size(); ++i) {
        IfEntry &e = if_entries[i];
        e.ifa.ifa_name = const_cast<char *>(defs[i].name);
        e.ifa.ifa_addr = reinterpret_cast<sockaddr *>(&e.addr);
        e.addr.ss_family = sa_family_t(defs[i].family);
        if (defs[i].family == AF_INET)
            inet_pton(AF_INET, defs[i].addr, &reinterpret_cast<sockaddr_in *>(&e.addr)->sin_addr);
        else if (defs[i].family == AF_INET6)
            inet_pton(AF_INET6, defs[i].addr, &reinterpret_cast<sockaddr_in6 *>(&e.addr)->sin6_addr);
        // Links each entry to the next; the pointers stay valid because the vector is not resized
        // after assign.
        e.ifa.ifa_next = i + 1 < if_entries.size() ? &if_entries[i + 1].ifa : nullptr;
    }
    *list = &if_entries[0].ifa;
    return 0;
}

void fake_freeifaddrs(ifaddrs *) {}

// Members follow the order getifaddrs, freeifaddrs, ioctl.
const hv_interface_ops fake_interfaces = {fake_getifaddrs, fake_freeifaddrs, fake_ioctl};

class FakeHost : public FakeResolver {
protected:
    // The base SetUp runs first so both fake tables are in place before the test.
    void SetUp() override
    {
        FakeResolver::SetUp();
        hv__set_interface_ops(&fake_interfaces);
    }
    void TearDown() override
    {
        // fw_myip_destroy runs while the fake interface table is still installed, before the
        // tables are removed in reverse order of SetUp.
        fw_myip_destroy();
        hv__set_interface_ops(nullptr);
        FakeResolver::TearDown();
    }
};

std::vector<std::string> v4_texts(const uint32_t *list, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(praddr(list[i]));
    return out;
}

TEST_F(FakeHost, Ipv4InterfaceList)
{
    // The primary address is the host name's resolution, 10.0.0.5.
    EXPECT_EQ(fw_ipaddr(), inet_addr("10.0.0.5"));
    uint32_t addrs[16];
    int n = 16;
    fw_get_ipaddrs(addrs, &n, 0);
    EXPECT_EQ(v4_texts(addrs, n), (Texts{"10.0.0.5", "10.0.0.5", "10.0.0.5"}))
        << "no alias, no loopback, nothing not running";
    n = 16;
    fw_ipaddrs(addrs, &n);
    // With aliases the list is primary, eth0, eth0:1 and eth3; lo and the not-running eth2 stay
    // out.
    EXPECT_EQ(v4_texts(addrs, n), (Texts{"10.0.0.5", "10.0.0.5", "10.0.0.6", "10.0.0.5"}));
    n = 2;
    fw_ipaddrs(addrs, &n);
    EXPECT_EQ(n, 2) << "the capacity bounds the list";

    const uint32_t *cached = fw_ipaddrs_c(&n);
    ASSERT_NE(cached, nullptr);
    // The cached list is expected to end with a zero entry after its n addresses.
    EXPECT_EQ(v4_texts(cached, n), (Texts{"10.0.0.5", "10.0.0.6", "10.0.0.5"}))
        << "one repeat of the primary address is dropped, a second stays";
    EXPECT_EQ(cached[n], 0u);
    // The alias counts as local; eth2's address and the loopback do not.
    EXPECT_TRUE(fw_ismyip(inet_addr("10.0.0.6")));
    EXPECT_FALSE(fw_ismyip(inet_addr("10.0.0.7")));
    EXPECT_FALSE(fw_ismyip(inet_addr("127.0.0.1")));
    EXPECT_TRUE(fw_ismyip_nc(inet_addr("10.0.0.6")));
}

TEST_F(FakeHost, AllFamilyInterfaceList)
{
    inx_addr_hvt addrs[16];
    int n = fw_get_ipxaddrs(addrs, 16, 0);
    std::vector<std::string> got;
    for (int i = 0; i < n; ++i)
        got.push_back(prxaddr(&addrs[i]));
    // Primary IPv4, primary IPv6, then eth0's IPv4, fe80::1 and 2001:db8::5; lo, eth0:1 and the
    // AF_PACKET entry are left out.
    EXPECT_EQ(got, (Texts{"10.0.0.5", "2001:db8::5", "10.0.0.5", "fe80::1", "2001:db8::5"}));
    // Capacity 1 bounds the result, and a null buffer yields 0.
    EXPECT_EQ(fw_ipxaddrs(addrs, 1), 1);
    EXPECT_EQ(fw_get_ipxaddrs(nullptr, 4, 1), 0);

    in6_addr_hvt v6[8];
    n = fw_ipaddrs6(v6, 8);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(praddr6(v6[0].b), "2001:db8::5");

    const inx_addr_hvt *cached = fw_ipxaddrs_c(&n);
    ASSERT_NE(cached, nullptr);
    got.clear();
    for (int i = 0; i < n; ++i)
        got.push_back(prxaddr(&cached[i]));
    EXPECT_EQ(got, (Texts{"10.0.0.5", "2001:db8::5", "fe80::1", "10.0.0.6", "2001:db8::5"}));

    in6_addr_hvt fe80;
    inet_pton(AF_INET6, "fe80::1", fe80.b);
    EXPECT_TRUE(fw_ismyip6(&fe80));
    EXPECT_FALSE(fw_ismyip6(&hv_in6addr_loopback));
    inx_addr_hvt odd = {};
    // Type 5 is not an address family the check accepts, so it gives 0.
    odd.type = 5;
    EXPECT_EQ(fw_ismyip_xaddr(&odd), 0);
    uaddr_hvt u = {inet_addr("192.0.2.1"), fe80};
    EXPECT_TRUE(fw_ismyip_addr(&u));

    uaddr_hvt pair = fw_ipaddr_both(nullptr);
    EXPECT_STREQ(praddr(pair.ipv4), "10.0.0.5");
    // Type 2 picks the primary IPv6 address and type 1 the IPv4 one.
    inx_addr_hvt primary = fw_ipxaddr(2);
    EXPECT_STREQ(prxaddr(&primary), "2001:db8::5");
    primary = fw_ipxaddr(1);
    EXPECT_STREQ(prxaddr(&primary), "10.0.0.5");
}

TEST(LocalAddress, SetAndReset)
{
    // No fixture: defaults are "localhost", a zero any-address and no override.
    EXPECT_STREQ(get_local_address(), "localhost");
    EXPECT_EQ(get_any_in_addr(), 0u);
    EXPECT_EQ(is_rud_env(), 0);
    EXPECT_EQ(set_local_address("bogus"), -1);
    // Both plain text and an 1100-character string are rejected.
    EXPECT_EQ(set_local_address(std::string(1100, '1').c_str()), -1);
    EXPECT_EQ(is_virtual_local_address(), 0);

    ASSERT_EQ(set_local_address("127.0.0.1"), 0);
    EXPECT_EQ(is_virtual_local_address(), 1);
    EXPECT_EQ(is_rud_env(), 1);
    EXPECT_EQ(get_any_in_addr(), inet_addr("127.0.0.1"));
    // Once an IPv4 address is set, IPv6 is expected to report unsupported.
    EXPECT_EQ(is_ipv6_supported(), 0) << "an IPv4 override hides IPv6";

    // A client socket binds to the presented address before it connects.
    inx_addr_hvt lo = {};
    xaddr_from_addr(INADDR_LOOPBACK, &lo);
    int lfd = fw_establish_withxaddr_bindopt(&lo, 0, 0, 0, 0, nullptr);
    ASSERT_GE(lfd, 0);
    sockaddr_in sa = {};
    socklen_t len = sizeof sa;
    // getsockname reads back the port the listener was given, and the client then connects to it
    // with a 5-second limit.
    getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len);
    xaddr_from_addr(inet_addr("127.0.0.1"), &lo);
    int cfd = fw_get_connected_tcp(&lo, ntohs(sa.sin_port), 5);
    EXPECT_GE(cfd, 0);
    close(cfd);
    close(lfd);

    // Reset returns to the defaults checked at the start.
    EXPECT_EQ(reset_local_address(), 0);
    EXPECT_STREQ(get_local_address(), "localhost");
    EXPECT_EQ(is_rud_env(), 0);
}

class OverrideFromEnvironment : public ::testing::Test {
protected:
    // The threadsafe style re-runs the test binary for each death test, so environment variables
    // set in the child are read on first use.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Each case runs in a fresh process, where the override is not yet settled.
TEST_F(OverrideFromEnvironment, ValidIpv4Address)
{
    // The child exits 0 only if every check holds: the IPv4 override shows everywhere,
    // fw_get_ipaddrs returns just that address, and the IPv6 local address keeps its default.
    EXPECT_EXIT(
        {
            setenv("RUD_SOMEIP_ADDR", "10.1.2.3", 1);
            uint32_t addrs[4];
            int n = 4;
            fw_get_ipaddrs(addrs, &n, 1);
            bool ok = std::strcmp(get_local_address(), "10.1.2.3") == 0 &&
                      get_any_in_addr() == inet_addr("10.1.2.3") && is_rud_env() == 1 && n == 1 &&
                      addrs[0] == inet_addr("10.1.2.3") &&
                      std::strcmp(get_local_address6(), "localhost") == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(OverrideFromEnvironment, MalformedValuesKeepTheDefault)
{
    // Empty, negative, three-part, five-part, hex, over-255 and host-name values must all leave
    // both overrides unset.
    for (const char *value : {"", "-1", "10.1.2", "10.1.2.3.4", "0x0a.1.2.3", "256.1.1.1", "host.example"}) {
        EXPECT_EXIT(
            {
                setenv("RUD_SOMEIP_ADDR", value, 1);
                setenv("RUD_SOMEIP_ADDR6", value, 1);
                bool ok = std::strcmp(get_local_address(), "localhost") == 0 && get_any_in_addr() == 0 &&
                          std::strcmp(get_local_address6(), "localhost") == 0 && is_rud_env() == 0;
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << value;
    }
    // A valid IPv6 override alone sets only the IPv6 virtual address, and get_any_in6_addr returns
    // it.
    EXPECT_EXIT(
        {
            setenv("RUD_SOMEIP_ADDR6", "2001:db8::7", 1);
            in6_addr_hvt any6 = get_any_in6_addr();
            bool ok = is_virtual_local_address6() == 1 && is_virtual_local_address() == 0 &&
                      std::strcmp(praddr6(any6.b), "2001:db8::7") == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
