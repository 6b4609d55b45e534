// Feeds arbitrary bytes to the netmasks reader as the netmasks file, followed
// on the next line by one known line, which must always be found: no input
// may read outside its buffers or make the reader lose the line after it.
#include <sys/mman.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug/debug.h"
#include "runtime/resolve/getsym.h"
#include "runtime/resolve/internal/getsym_sources.h"
#include "support/fuzz_quiet.h"

static void no_setent(int) {}
static void no_endent() {}
static servent *no_servent()
{
    return nullptr;
}
static protoent *no_protoent()
{
    return nullptr;
}
static rpcent *no_rpcent()
{
    return nullptr;
}
static netent *no_netbyname(const char *)
{
    return nullptr;
}
static netent *no_netbyaddr(uint32_t, int)
{
    return nullptr;
}

// The file lives in memory and is opened again by name through /proc, so the
// target writes nothing to disk.
static int file_fd = -1;
static std::string file_path;

static void set_up()
{
    fw_seterrorfunc(quiet, nullptr);
    file_fd = memfd_create("netmasks", 0);
    if (file_fd < 0)
        std::abort();
    file_path = "/proc/self/fd/" + std::to_string(file_fd);
    static getsym_sources sources = {no_setent, no_servent, no_endent, no_setent,    no_protoent,  no_endent,
                                     no_setent, no_rpcent,  no_endent, no_netbyname, no_netbyaddr, nullptr};
    sources.netmasks_path = file_path.c_str();
    getsym__set_sources(&sources);
}

static const char known_line[] = "203.0.113.0 255.255.255.0\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (file_fd < 0)
        set_up();
    std::string content(reinterpret_cast<const char *>(data), size);
    if (!content.empty() && content.back() != '\n')
        content += '\n';
    content += known_line;
    if (ftruncate(file_fd, 0) != 0 ||
        pwrite(file_fd, content.data(), content.size(), 0) != ssize_t(content.size()))
        std::abort();

    sym_reset();
    bool found = false;
    for (getsym_result *r = getsym_list("203.0.113.0", "netmasks"); r; r = r->next)
        found = found || r->value.ipv4 == inet_addr("255.255.255.0");
    if (!found) {
        std::fprintf(stderr, "the line after the input was lost\n");
        std::abort();
    }
    sym_reset();
    return 0;
}
