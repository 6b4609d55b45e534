// What the sslca handlers share: the record of one run on one connection,
// the state table they are driven from, and the step that ends a run.
//
// For the length of a run the handler's level holds the run's record as its
// opaque, with sslca__run_release as its release: whichever way the level
// ends (the run returns to the secure channel, a failure closes the
// connection, the peer drops it) the reference that the method table's
// save-opaque callback took for the run is dropped exactly once, and the
// server's chosen key is released. The calls of the message files read the
// definitions from the connection's opaque; SslcaDefsAsOpaque puts them
// there for the length of such a call.
#pragma once

#include <span>

#include "auth/frame/auth_msg.h"
#include "auth/sslca/internal/sslca_crl_notes.h"
#include "auth/sslca/sslca_def.h"
#include "base/debug/debug_gate.h"
#include "base/state/state_table.h"
#include "crypto/pk/fwPKobj.h"
#include "runtime/conn/fwasync.h"
#include "trust/holder/fwCertifiedKey.h"

struct fwset;

#define SSLCA_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

struct SslcaPendingCheck;

struct SslcaRun {
    SSLcaDef *defs = nullptr; // the connection's definitions, for the run
    // Whether the connection had mode bit 0x2 before the run set it.
    int saved_mode = 0;
    // The reference on defs the save-opaque callback took for this run,
    // until the run drops it; empty for a run started without one.
    SSLcaDefPtr save_ref;
    fwPKobjPtr<fwCertifiedKey> key; // server: the key chosen for TLS
    // The revocation check of the final checks while it runs; the record's
    // release detaches it from the connection.
    SslcaPendingCheck *pending = nullptr;
    // What the revocation-list exchange found, for the reason of a check
    // that finds no list.
    SslcaCrlNotes crl_notes;
};

// What the final checks' revocation check hands back: the connection, or
// null once the connection ended before the check did.
struct SslcaPendingCheck {
    FwConn *conn;
    SslcaRun *run;
};

// State 0 of either side: makes the run's record over the definitions in
// the connection's opaque and makes it the level's opaque; null without
// definitions or memory (the opaque is left as it was).
SslcaRun *sslca__run_begin(FwConn *conn);
// The run's record of a connection past state 0.
SslcaRun *sslca__run_of(FwConn *conn);
// The level's release of the record.
void sslca__run_release(void *opaque);
// Drops the run's save-opaque reference, once.
void sslca__run_drop_save_ref(SslcaRun *run);

// Saves the connection's mode bit 0x2 in the run (and, as the last run's
// value, in the definitions), then sets it.
void sslca__run_set_mode(FwConn *conn, SslcaRun *run);

// The definitions as the connection's opaque while it lives.
class SslcaDefsAsOpaque {
public:
    SslcaDefsAsOpaque(FwConn *conn, SslcaRun *run);
    ~SslcaDefsAsOpaque();
    SslcaDefsAsOpaque(const SslcaDefsAsOpaque &) = delete;
    SslcaDefsAsOpaque &operator=(const SslcaDefsAsOpaque &) = delete;

private:
    FwConn *conn_;
    void *saved_;
};

// What a state takes before its step runs.
enum class SslcaInput {
    start,      // state 0: the record is made first
    drained,    // any call: the own message went out
    negotiated, // the call after the TLS negotiation (data, length 0)
    length,     // the 4-byte length of a set message
    set,        // the set message itself (null when it does not decode)
};

using SslcaStep = int (*)(FwConn *conn, SslcaRun *run, fwset *msg);

// A length state's message state and its line for a bad length; a length
// state has no step of its own.
struct SslcaBody {
    int next;
    const char *illegal;
};

using SslcaState = hvStateRow<SslcaInput, SslcaStep, SslcaBody>;

struct SslcaSideTable {
    const char *name;
    std::span<const SslcaState> states;
    const char *not_negotiated; // error text of a wrong call after the negotiation
};

// Runs the connection's state of the side: the peer's version first, then
// the state's input, then its step. 1 go on, 0 or -1 close.
int sslca__run_state(FwConn *conn, void *data, int len, const SslcaSideTable &side);

// Records the method error (text: the code's message when null) and
// returns rc.
int sslca__fail(FwConn *conn, int code, const char *text, int rc);

// Pieces both sides' steps share; who names the step in the lines.
// The peer record's SIC name, null when it has none.
const char *sslca__peer_sic_name(FwConn *conn);
// Stores the connection's TLS session for the peer when the definitions
// keep sessions and the peer has a SIC name; a failure is only logged.
void sslca__store_session(FwConn *conn, SslcaRun *run, const char *who);
// Whether msg decoded and is named name (both refusals logged).
bool sslca__msg_is(fwset *msg, const char *name, const char *who);
// Takes the CRL-answer list of a peer's answer; 0 or -1.
int sslca__take_crl_answer(FwConn *conn, SslcaRun *run, fwset *answer, const char *who);
// Answers the peer's request list with a new set of the answer's name
// (the list is copied); 0 or -1.
int sslca__answer_crl_request(FwConn *conn, SslcaRun *run, fwset *req, const char *answer_name,
                              const char *who);

// Whether the SHA-1 fingerprint is the server CA the definitions pin for
// an asymmetric client taking it in clear (false without a pin).
bool sslca__asym_ca_pin_matches(const SSLcaDef *defs, const unsigned char sha1[20]);
