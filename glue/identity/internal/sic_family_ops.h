// One set of operations per family of methods: how an identity makes the
// definitions of a row of the method table, registers the row's handlers
// over them, releases them, and puts a peer's password into the keys file
// the family keeps. The identity's registration, its release, the put-key
// call and the on-request methods read a row's family and call its set, so
// that none of them names a method or a family by hand.
#pragma once

#include <string>

#include "auth/sslca/sslca_def.h"
#include "sic/methods/sic_method_table.h"

struct _NexalEnv;
struct NexalSicId;
struct SicHandle;

// What the rows of one identity share while they are made. The certificate
// rows need the identity's certificate decoded once, the asymmetric
// clients' CA pin and a first definition that keeps the decoded key holder;
// the first row that needs them makes them, and what was made only for the
// rows goes when this does.
struct SicIdMaking {
    SicIdMaking(_NexalEnv *env, NexalSicId *id) : env(env), id(id) {}
    ~SicIdMaking();
    SicIdMaking(const SicIdMaking &) = delete;
    SicIdMaking &operator=(const SicIdMaking &) = delete;

    _NexalEnv *env;
    NexalSicId *id;
    // Set when the identity cannot be made at all, whatever its rows (a
    // malformed CA pin): the line is written and errno set.
    bool refused = false;

    enum class Cert { unread, unreadable, read };
    Cert cert = Cert::unread;
    SslcaCaPin pin;
    SSLcaDefPtr temporary;           // released when the rows are made
    bool said_no_key_holder = false; // that line is written once
};

// A row's definitions for each side; the same object when both sides
// share it.
struct SicRowDefs {
    void *server = nullptr;
    void *client = nullptr;
};

struct SicFamilyOps {
    // The word of the identity's line when a row of the family cannot be
    // made or registered, which fails the identity; null when such a row is
    // left out and the identity made without it.
    const char *required = nullptr;
    // Whether the environment runs the family's rows (local needs a shared
    // directory); null when it always does.
    bool (*runs)(const _NexalEnv &env) = nullptr;
    // Makes the row's definitions for the identity; false (line written)
    // when they cannot be made. Null for a family without definitions.
    bool (*make)(SicIdMaking &making, const SicMethodRow &row, SicRowDefs &defs) = nullptr;
    // Registers the row's handlers over its definitions, the pair the row's
    // columns choose; false (line written where the family writes one) when
    // the handle refuses them.
    bool (*add)(SicHandle *handle, const SicMethodRow &row, const SicRowDefs &defs) = nullptr;
    // Releases one side's definitions; null for a family without any.
    void (*release)(void *defs) = nullptr;
    // Stores a peer's one-time password as its record of the keys file the
    // row names (putkey_file), through definitions opened as the
    // identity's own rows open them; 0 or -1 with the file and the reason in
    // why (when given). Null for a family that keeps no shared secrets.
    int (*putkey)(_NexalEnv *env, const SicMethodRow &keys, const char *peer, const char *password,
                  std::string *why) = nullptr;
};

// The set of a family; null for the names only a policy uses.
const SicFamilyOps *sic_family_ops(SicMethodFamily family);
// Releases a row's definitions through its family's set, each object
// once: the client's, and the server's only when it is another object (the
// asymmetric certificate methods). An empty side is skipped.
void sic_id__release_sides(const SicFamilyOps &ops, void *server, void *client);

enum class SicRowAdded {
    added,
    not_added, // its definitions or its handlers failed (lines written)
    refused    // the identity cannot be made (making.refused)
};

// Makes the row's definitions through its family's set and registers its
// handlers; what a failed row leaves is released.
SicRowAdded sic_id__add_row(SicIdMaking &making, const SicMethodRow &row);
