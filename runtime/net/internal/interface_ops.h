// The interface listings the host's addresses come from, replaceable so that
// tests can play interfaces with aliases, loopback or odd flags.
#pragma once

#include <ifaddrs.h>

struct hv_interface_ops {
    int (*getifaddrs)(struct ifaddrs **list);
    void (*freeifaddrs)(struct ifaddrs *list);
    int (*ioctl)(int fd, unsigned long request, void *arg);
};
// NULL restores the system's calls.
void hv__set_interface_ops(const hv_interface_ops *ops);
