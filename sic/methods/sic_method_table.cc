// The one table of the library's methods, and the look-ups over it.
#include "sic/methods/sic_method_table.h"

#include <cstring>
#include <iterator>

#include "sic/methods/sic_methods.h"

namespace {

using F = SicMethodFamily;

// A method over keys shared with the peer, which the put-key method's tool
// stores; none of them runs in a multithreaded environment.
constexpr SicMethodRow shared_secret(const char *name, int number, F family, const char *putkey,
                                     const char *putkey_file, bool clear = false)
{
    return {.name = name,
            .policy_number = number,
            .family = family,
            .clear = clear,
            .multithread = false,
            .putkey_method = putkey,
            .putkey_file = putkey_file};
}

constexpr SicMethodRow shared_directory(const char *name, int number)
{
    return {.name = name, .policy_number = number, .family = F::local, .shared_dir = true};
}

// Both ends prove a certificate: the identity's own, and the peer's SIC
// name with it, so that rules name peers.
constexpr SicMethodRow sslca(const char *name, int number, int scheme, bool clear = false)
{
    return {.name = name,
            .policy_number = number,
            .family = F::sslca,
            .clear = clear,
            .scheme = scheme,
            .own_certificate = true,
            .sic_names = true};
}

// Only the server proves a certificate; the client, with none of its own to
// trust the server's CA by, takes the CA whose fingerprint is pinned.
constexpr SicMethodRow asym_sslca(const char *name, int number, int client_scheme, int server_scheme)
{
    return {.name = name,
            .policy_number = number,
            .family = F::asym_sslca,
            .scheme = client_scheme,
            .server_scheme = server_scheme,
            .sic_names = true,
            .pinned_ca = true};
}

constexpr SicMethodRow method_rows[] = {
    {.name = "deny", .policy_number = 21, .family = F::deny},
    {.name = "none", .policy_number = 1, .family = F::none},
    shared_secret("fwn1", 8, F::fwn1, "fwn1", "authkeys.C"),
    shared_secret("ssl", 9, F::ssldh, "ssl", "sslauthkeys.C"),
    // The keys of ssl serve its clear form.
    shared_secret("sslclear", 10, F::ssldh, "ssl", "sslauthkeys.C", true),
    shared_directory("local", 2),
    // The local method under this machine's key text, registered on request.
    {.name = "hv_local",
     .policy_number = 3,
     .family = F::local,
     .shared_dir = true,
     .on_request = true,
     .host_key = true},
    sslca("sslca", 12, 1),
    sslca("sslca_comp", 13, 2),
    sslca("sslca_rc4", 16, 3),
    sslca("sslca_rc4_comp", 17, 4),
    sslca("sslca_clear", 11, 1, true),
    asym_sslca("asym_sslca", 14, 7, 5),
    asym_sslca("asym_sslca_comp", 15, 8, 6),
    asym_sslca("asym_sslca_rc4", 18, 11, 9),
    asym_sslca("asym_sslca_rc4_comp", 19, 12, 10),
    // Names a policy may give that no identity registers a handler for.
    {.name = "local_ipcheck", .policy_number = 4, .by_address = true},
    {.name = "fwa1", .policy_number = 5},
    {.name = "skey", .policy_number = 6},
    {.name = "skey2", .policy_number = 7},
    {.name = "ike", .policy_number = 20},
};

// The index of the row checked by address.
constexpr size_t address_row()
{
    size_t i = 0;
    while (i < std::size(method_rows) && !method_rows[i].by_address)
        i++;
    return i;
}
static_assert(address_row() < std::size(method_rows), "a policy's rules need the row checked by address");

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

bool sic_method_by_address(const char *name)
{
    const SicMethodRow *row = sic_method_row(name);
    return row && row->by_address;
}

const char *sic_method_by_address_name()
{
    return method_rows[address_row()].name;
}

int is_sslca_auth(const char *name)
{
    return in_family(name, SicMethodFamily::sslca) ? 1 : 0;
}

int is_asym_sslca_auth(const char *name)
{
    return in_family(name, SicMethodFamily::asym_sslca) ? 1 : 0;
}
