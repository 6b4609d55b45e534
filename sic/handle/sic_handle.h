// The SIC handle: how one SIC identity runs the secure channel. It owns the
// identity's policy, knows how to get the identity's own SIC name, and
// holds the table of authentication methods that both handshakes consult
// by name.
#pragma once

#include <atomic>

#include "base/container/lst.h"
#include "runtime/conn/fwasync.h"
#include "sic/policy/pm_policy.h"

// Most methods one table holds.
constexpr int SIC_MAX_AUTH_HANDLERS = 30;

// The own SIC name of an identity, from its user datum (or null).
typedef const char *(*SicMyNameFunc)(void *user);
// Called by a handshake just before it enters a method, with the method's
// name and the definitions it hands the method.
typedef void (*SicSaveOpaqueFunc)(const char *method, void *opaque);

// One method of the table. The name is the registrant's text, not copied
// (registrants pass literals); the definitions stay the registrant's.
struct SicAuthHandler {
    const char *name;
    FwConnHandler server; // null: the identity cannot serve this method
    FwConnHandler client;
    void *server_opaque;
    void *client_opaque;
    SicSaveOpaqueFunc save_opaque;
};

struct SicHandle {
    // Filled in registration order from slot 0.
    SicAuthHandler auth_handlers[SIC_MAX_AUTH_HANDLERS];
    int auth_handlers_num;
    SicMyNameFunc my_name;
    _PMpolicy_t *policy; // owned
    lst_t *plugins;      // name conversion plug-ins, freed with free()
    void *user;          // the datum handed to my_name
    void *attached;      // released with attached_destr when both are set
    void (*attached_destr)(void *);
    // The owner's reference and one per connection still in its handshake:
    // a connection borrows the policy and the methods until it is handed
    // over or ends, so the last of them frees the handle. Servers on several
    // loops serve one handle, and a migrated connection drops its reference
    // on another loop than the one that took it, so the count is atomic.
    std::atomic<int> refs;
};

// The text that stands for this host without a certificate.
constexpr char SIC_LOCAL_SIC_NAME[] = "local_sic_name";

// A new handle with its policy: read from the file when a path is given,
// with the external groups and their callback when given, the local names
// and, from the name callback, the own SIC name and the default DN. Null
// on failure, with nothing left allocated.
SicHandle *sic_init_ctx(SicMyNameFunc my_name, const char *policy_path, PMnetobj_ctx_func_t netobj,
                        const char *const *host_groups, int count, void *user);
SicHandle *sic_init(SicMyNameFunc my_name, const char *policy_path, PMnetobj_ctx_func_t netobj,
                    const char *const *host_groups, int count, void *user);
// Drops the owner's reference: the handle forgets the owner's datum (the
// name callback then gets null) and is freed, with its policy, its plug-in
// list and the attached datum, once no connection holds it any longer. The
// method definitions stay their registrants'.
void sic_destroy(SicHandle *handle);
// A connection's reference, taken when its handshake starts; returns the
// handle (null stays null).
SicHandle *sic_handle_hold(SicHandle *handle);
// Drops a reference taken with sic_handle_hold; the last one frees the handle.
void sic_handle_release(SicHandle *handle);

_PMpolicy_t *sic_get_policy(SicHandle *handle);
lst_t *policy_conversion_plugins(SicHandle *handle);
// The own SIC name from the callback; null without a handle or callback.
const char *sic_get_my_sic_name(SicHandle *handle);
// Adds the callback's name to the local names, makes it the default DN and
// keeps the callback; 0 or -1.
int sic_set_my_sic_name(SicHandle *handle, SicMyNameFunc my_name);
// Installs the names as external host groups; 0 or -1.
int sic_set_policy_groups(SicHandle *handle, const char *const *host_groups, int count);

const char *sic_get_my_local_sic_name();
// 1 when the text is the local SIC name, alone or followed by nothing but
// digits (a context number), else 0.
int sic_is_local_sic_name(const char *text);
// 1 for null or "".
int sic_is_empty_sic_name(const char *text);
// Turns on the debug topic "SIC".
void sic_debug();
