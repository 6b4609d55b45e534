// The library's authentication methods, one row each: what a method is
// called, its number in a policy, the family of definitions its handlers
// run on and what it needs. The policy's known names, the identity's
// registrations, the release of their definitions, the put-key tool and the
// start-up checks of the layers above read this one table. Adding a method
// of an existing family is adding its row here: the identity registers it,
// releases its definitions and puts its passwords through the one set of
// operations the glue keeps for the row's family
// (glue/identity/internal/sic_family_ops.h). A new family is its folder of
// handlers and definitions, its value below and that one set of operations.
#pragma once

#include <span>

// The kind of definitions a method's handlers run on, which decides how an
// identity makes, registers and releases them.
enum class SicMethodFamily {
    policy_only, // a name a policy may give that no identity registers a handler for
    deny,        // refuses every peer; no definitions
    none,        // takes every peer unproved; no definitions
    fwn1,        // the fwn1 keys file
    ssldh,       // the ssl keys and sessions files
    local,       // a shared directory
    sslca,       // an sslca scheme over the identity's own certificate, shared by both sides
    asym_sslca   // a client without certificate, a server over the certificate
};

struct SicMethodRow {
    const char *name;  // as policies, the handshake and the handles name it
    int policy_number; // its position among the names a policy knows, from 1
    SicMethodFamily family = SicMethodFamily::policy_only; // what its definitions are
    bool clear = false;                                    // the connection drops TLS once the peer is proved
    int scheme = 0;        // sslca: the scheme of its definitions (the client's when asymmetric)
    int server_scheme = 0; // asym_sslca: the scheme of the server's definitions
    // What it needs.
    bool own_certificate = false; // the identity's certificate and key, on both sides
    bool sic_names = false;       // proves the peer's SIC name by its certificate, so rules name peers
    bool pinned_ca = false;       // the client takes the server's CA only by its pinned fingerprint
    bool shared_dir = false;      // a directory both ends share on this host
    bool multithread = true;      // runs when the environment is multithreaded
    bool on_request = false;      // registered only when asked for, never with a new identity
    bool host_key = false;        // local: under this machine's key text instead of the directory's
    // A policy's answer that lets a local peer skip authentication: checked
    // by the peer's address, never a handler of an identity.
    bool by_address = false;
    // The method whose put-key file holds its shared secrets (the put-key
    // tool's --method), or null.
    const char *putkey_method = nullptr;
    // That file's name in the library directory, or null.
    const char *putkey_file = nullptr;
};

// Every method, in the order an identity registers those it runs; the
// names only a policy uses come last.
std::span<const SicMethodRow> sic_method_rows();
// The row of a name (whole, case-sensitive), or null.
const SicMethodRow *sic_method_row(const char *name);
// Whether the name is the policy's answer checked by the peer's address
// (the row's by_address); false for null.
bool sic_method_by_address(const char *name);
// The name of the row checked by address, for the rules that allow it.
const char *sic_method_by_address_name();
