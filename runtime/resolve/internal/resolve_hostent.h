// Reading and completing a host entry returned by a name look-up.
#pragma once

#include <cstdint>
#include <cstring>

#include <netdb.h>
#include <sys/socket.h>

// Copies the first IPv4 address (network order) of `he` into `out`; false
// when there is no entry, it is of another family or it holds no address.
inline bool resolver__hostent_first_ipv4(const hostent *he, uint32_t *out)
{
    if (he == nullptr || he->h_addrtype != AF_INET || he->h_addr_list == nullptr ||
        he->h_addr_list[0] == nullptr)
        return false;
    std::memcpy(out, he->h_addr_list[0], 4);
    return true;
}

// `he` when it holds an address; else the loopback entry when `name` is the
// local host's, or NULL with a debug line under `fn`.
hostent *resolver__hostent_or_localhost(const char *fn, const char *name, hostent *he);
