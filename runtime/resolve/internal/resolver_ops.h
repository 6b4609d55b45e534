// The system calls the resolver goes through, replaceable so that tests can
// play a resolver without "localhost" or a host with unusual names.
#pragma once

#include <cstddef>

#include <netdb.h>
#include <sys/socket.h>

struct hv_resolver_ops {
    int (*get_host_name)(char *name, size_t len);
    int (*getaddrinfo)(const char *node, const char *service, const struct addrinfo *hints,
                       struct addrinfo **res);
    void (*freeaddrinfo)(struct addrinfo *res);
    struct hostent *(*gethostbyname)(const char *name);
    int (*gethostbyname_r)(const char *name, struct hostent *ret, char *buf, size_t len,
                           struct hostent **result, int *h_err);
    struct hostent *(*gethostbyaddr)(const void *addr, socklen_t len, int type);
};
// NULL restores the system's calls.
void hv__set_resolver_ops(const hv_resolver_ops *ops);
const hv_resolver_ops *hv__resolver();
