// The databases the symbol-table loaders list, replaceable so that tests
// can load tables from files of their own.
#pragma once

#include <cstdint>

#include <netdb.h>

struct getsym_sources {
    void (*setservent)(int stay_open);
    struct servent *(*getservent)();
    void (*endservent)();
    void (*setprotoent)(int stay_open);
    struct protoent *(*getprotoent)();
    void (*endprotoent)();
    void (*setrpcent)(int stay_open);
    struct rpcent *(*getrpcent)();
    void (*endrpcent)();
    struct netent *(*getnetbyname)(const char *name);
    struct netent *(*getnetbyaddr)(uint32_t net, int type);
    const char *netmasks_path;
};
// NULL restores the system's databases.
void getsym__set_sources(const getsym_sources *sources);
