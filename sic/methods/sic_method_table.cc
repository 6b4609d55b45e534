// The one table of the library's methods, and the look-ups over it.
#include "sic/methods/sic_method_table.h"

#include <cstring>

#include "sic/methods/sic_methods.h"

namespace {

using F = SicMethodFamily;

// The shared-secret methods keep their keys in files one thread at a time
// may use; the certificate methods match peers by the name a certificate
// proves; the asymmetric client has no certificate of its own to trust the
// server's CA by, so it takes the CA whose fingerprint is pinned.
constexpr SicMethodRow method_rows[] = {
    {.name = "deny", .policy_number = 21},
    {.name = "none", .policy_number = 1},
    {.name = "fwn1", .policy_number = 8, .family = F::fwn1, .multithread = false, .putkey_method = "fwn1"},
    {.name = "ssl", .policy_number = 9, .family = F::ssldh, .multithread = false, .putkey_method = "ssl"},
    // The keys of ssl serve its clear form.
    {.name = "sslclear",
     .policy_number = 10,
     .family = F::ssldh,
     .clear = true,
     .multithread = false,
     .putkey_method = "ssl"},
    {.name = "local", .policy_number = 2, .family = F::local, .shared_dir = true},
    // The local method under this machine's key text, registered on request.
    {.name = "hv_local", .policy_number = 3, .family = F::local, .shared_dir = true},
    {.name = "sslca",
     .policy_number = 12,
     .family = F::sslca,
     .scheme = 1,
     .own_certificate = true,
     .sic_names = true},
    {.name = "sslca_comp",
     .policy_number = 13,
     .family = F::sslca,
     .scheme = 2,
     .own_certificate = true,
     .sic_names = true},
    {.name = "sslca_rc4",
     .policy_number = 16,
     .family = F::sslca,
     .scheme = 3,
     .own_certificate = true,
     .sic_names = true},
    {.name = "sslca_rc4_comp",
     .policy_number = 17,
     .family = F::sslca,
     .scheme = 4,
     .own_certificate = true,
     .sic_names = true},
    {.name = "sslca_clear",
     .policy_number = 11,
     .family = F::sslca,
     .clear = true,
     .scheme = 1,
     .own_certificate = true,
     .sic_names = true},
    {.name = "asym_sslca",
     .policy_number = 14,
     .family = F::asym_sslca,
     .scheme = 7,
     .server_scheme = 5,
     .sic_names = true,
     .pinned_ca = true},
    {.name = "asym_sslca_comp",
     .policy_number = 15,
     .family = F::asym_sslca,
     .scheme = 8,
     .server_scheme = 6,
     .sic_names = true,
     .pinned_ca = true},
    {.name = "asym_sslca_rc4",
     .policy_number = 18,
     .family = F::asym_sslca,
     .scheme = 11,
     .server_scheme = 9,
     .sic_names = true,
     .pinned_ca = true},
    {.name = "asym_sslca_rc4_comp",
     .policy_number = 19,
     .family = F::asym_sslca,
     .scheme = 12,
     .server_scheme = 10,
     .sic_names = true,
     .pinned_ca = true},
    // Names a policy may give that no identity registers a handler for.
    {.name = "local_ipcheck", .policy_number = 4},
    {.name = "fwa1", .policy_number = 5},
    {.name = "skey", .policy_number = 6},
    {.name = "skey2", .policy_number = 7},
    {.name = "ike", .policy_number = 20},
};

bool in_family(const char *name, SicMethodFamily family)
{
    const SicMethodRow *row = sic_method_row(name);
    return row && row->family == family;
}

} // namespace

std::span<const SicMethodRow> sic_method_rows()
{
    return method_rows;
}

const SicMethodRow *sic_method_row(const char *name)
{
    if (!name)
        return nullptr;
    for (const SicMethodRow &row : method_rows)
        if (strcmp(name, row.name) == 0)
            return &row;
    return nullptr;
}

int is_sslca_auth(const char *name)
{
    return in_family(name, SicMethodFamily::sslca) ? 1 : 0;
}

int is_asym_sslca_auth(const char *name)
{
    return in_family(name, SicMethodFamily::asym_sslca) ? 1 : 0;
}
