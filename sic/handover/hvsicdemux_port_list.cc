// Receiver-mode servers made before their process knew its own SIC name:
// their sockets are named after that name, so each waits here (newest
// first) until the name is set and the sockets can be opened. The list is
// shared by every thread and changed only under the process's critical
// section.
#include <cstdlib>

#include "base/debug/debug_gate.h"
#include "runtime/thread/mt_mutex.h"
#include "sic/handover/internal/hvsicdemux_port_list.h"
#include "sic/handover/sic_handover.h"

#define DEMUX_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// One waiting server, with the port and the environment its socket is later opened and registered
// with.
struct PendingPort {
    SicServer *server;
    int port;
    fwd_env *env;
    PendingPort *next;
};

// The head of the list, or null when nothing waits. delete_first_node and open_first take no lock
// of their own; they rely on their callers holding the critical section.
PendingPort *pending;

} // namespace

static void delete_first_node()
{
    PendingPort *first = pending;
    if (!first) {
        DEMUX_DEBUG("hvdicdemux_delete_first_node: UDS list is  empty");
        return;
    }
    pending = first->next;
    free(first);
}

int hvsicdemux_uds_add_port(SicServer *server, int port, fwd_env *env)
{
    // The entry is allocated before the lock is taken, so the critical section covers only the two
    // link steps.
    auto *entry = static_cast<PendingPort *>(malloc(sizeof(PendingPort)));
    if (!entry) {
        DEMUX_DEBUG("hvsicdemux_add_port:Failed to allocate memory");
        return -1;
    }
    *entry = {server, port, env, nullptr};
    if (MtBeginCS() != 0) {
        DEMUX_DEBUG("hvsicdemux_uds_add_port:Failed to lock CS");
        free(entry);
        return -1;
    }
    // Pushed at the head, so the newest server comes first.
    entry->next = pending;
    pending = entry;
    MtEndCS();
    DEMUX_DEBUG("hvsicdemux_add_port:Add new port to uds container(%d)", port);
    return 0;
}

void hvsicdemux__forget_port(const SicServer *server)
{
    if (MtBeginCS() != 0)
        return;
    // at walks the link fields themselves, so a removal at the head works like one further in, and
    // every entry of the server goes, not only the first.
    for (PendingPort **at = &pending; *at;) {
        PendingPort *entry = *at;
        if (entry->server == server) {
            *at = entry->next;
            free(entry);
        } else {
            at = &entry->next;
        }
    }
    MtEndCS();
}

int hvsicdemux_is_port_list_empty()
{
    if (MtBeginCS() != 0)
        return -1;
    // 1 or 0 here; a failed lock gives -1 instead.
    const int empty = pending == nullptr;
    MtEndCS();
    return empty;
}

int hvsicdemux_clear_list()
{
    if (MtBeginCS() != 0)
        return -1;
    // Only the entries are freed; the servers they point at stay as they are.
    while (pending)
        delete_first_node();
    MtEndCS();
    return 0;
}

// Opens and registers the first entry's socket; 0 or -1.
static int open_first(const char *sic_name, T_io_func handler)
{
    char name[HVSICDEMUX_UDS_NAME_SIZE];
    if (hvsicdemux_generate_uds_name(pending->port, sic_name, name) < 0) {
        DEMUX_DEBUG("hvsicdemux_open_uds_from_list:Failed to generate UDS name");
        return -1;
    }
    const int sock = hvsicdemux_uds_open(name);
    if (sock < 0) {
        DEMUX_DEBUG("hvsicdemux_open_uds_from_list:Failed to open UDS");
        return -1;
    }
    // The server closes the socket when it stops.
    pending->server->uds_sock = sock;
    T_event_set_socket_e(pending->env, sock, handler, pending->server);
    DEMUX_DEBUG("hvsicdemux_open_uds_from_list:Open UDS %s", name);
    return 0;
}

int sic_server_hvsicdemux_open_uds_from_list(const char *sic_name, T_io_func handler)
{
    if (!sic_name || !handler)
        return -1;
    if (MtBeginCS() != 0) {
        DEMUX_DEBUG("hvsicdemux_open_uds_from_list:Failed to lock CS");
        return -1;
    }
    int rc = 0;
    // Each opened entry is removed at once, and the loop stops at the first failure. With three
    // entries and a failure on the second, the first stays open and removed, while the second and
    // third stay listed.
    while (pending && rc == 0) {
        rc = open_first(sic_name, handler);
        if (rc == 0)
            delete_first_node();
    }
    // -1 here even when every socket was opened.
    if (MtEndCS() != 0) {
        DEMUX_DEBUG("hvsicdemux_open_uds_from_list:Failed to unlock CS");
        return -1;
    }
    return rc;
}

int sic_server_hvsicdemux_open_uds_using_sic_name(SicHandle *handle, T_io_func handler)
{
    // Only a definite 1 skips the work; a failed lock (-1) goes on and tries.
    if (hvsicdemux_is_port_list_empty() == 1)
        return 0;
    if (!handle) {
        DEMUX_DEBUG("sic_server_open_uds_using_sic_name: SIC handle is null");
        return -1;
    }
    const char *name = sic_get_my_sic_name(handle);
    if (sic_is_empty_sic_name(name)) {
        DEMUX_DEBUG("sic_server_open_uds_using_sic_name: sic name is empty");
        return -1;
    }
    // A local SIC name, with or without context digits, is refused like an empty one.
    if (sic_is_local_sic_name(name)) {
        DEMUX_DEBUG("sic_server_open_uds_using_sic_name: sic name is set to be a local sic name");
        return -1;
    }
    if (sic_server_hvsicdemux_open_uds_from_list(name, handler) < 0) {
        DEMUX_DEBUG("sic_server_open_uds_using_sic_name: Failed to open uds");
        // On failure every entry still waiting is dropped, so no later call opens sockets for
        // those servers.
        hvsicdemux_clear_list();
        return -1;
    }
    DEMUX_DEBUG("sic_server_open_uds_using_sic_name: Finished to open UDS for listenning");
    // 1 after opening, 0 when nothing waited, -1 on any failure.
    return 1;
}
