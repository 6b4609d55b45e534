// The client side of the local method: reads the secret from the exchange
// file, checks the server's proof and sends its own.
#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/debug/debug_gate.h"
#include "base/util/regular_file.h"
#include "base/util/secret_bytes.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"
#include "sic/methods/internal/sic_local_internal.h"
#include "sic/methods/internal/sic_method_states.h"
#include "sic/methods/sicauth_errors.h"

#define LOCAL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// States of the client.
enum : int {
    LCLI_START = 0,
    LCLI_ASK_PROOF = 1,
    LCLI_PROOF = 2,
    LCLI_DONE = 3,
};

using LocalClntRow = SicMethodStateRow<const sicLocal>;

} // namespace

// Reads the secret from the exchange file: a regular file of exactly its
// size, never reached through a link. 0, or -1 with the reason in why.
static int read_exchange_file(const char *path, unsigned char *secret, std::string &why)
{
    hvSecret bytes;
    int rc = hvfile_read_regular(path, SIC_LOCAL_SECRET_LEN, HVFILE_NOFOLLOW, bytes, &why);
    if (rc == 0 && bytes.size() != size_t(SIC_LOCAL_SECRET_LEN)) {
        why = "holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(SIC_LOCAL_SECRET_LEN);
        rc = -1;
    }
    if (rc == 0)
        memcpy(secret, bytes.data(), SIC_LOCAL_SECRET_LEN);
    return rc;
}

// Clears the name of the exchange file, which the server creates afresh,
// and asks the server to begin.
static int local_clnt_start(FwConn *conn, const sicLocal *defs, const SicInput &, int next)
{
    const std::string file = sic__local_file_name(defs, ntohs(conn->peer_port), ntohs(conn->local_port));
    if (unlink(file.c_str()) != 0 && errno != ENOENT) {
        const std::string why = strerror(errno);
        LOCAL_DEBUG("auth_local_clnt_handler: failed to delete server old file");
        return sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_INTERNAL,
                               "cannot delete the old file " + file + ": " + why);
    }
    conn->value = next;
    return fwasync_conn_send_int(conn, 1) < 0 ? -1 : 1;
}

static int local_clnt_no_proof(FwConn *conn, const sicLocal *)
{
    LOCAL_DEBUG("auth_local_clnt_handler: no server proof");
    return sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_NOT_INITIALIZED, "no server proof");
}

// Checks the server's proof against the secret in the exchange file and
// sends the own.
static int local_clnt_proof(FwConn *conn, const sicLocal *defs, const SicInput &in, int next)
{
    const std::string file = sic__local_file_name(defs, ntohs(conn->peer_port), ntohs(conn->local_port));
    hvSecret secret(SIC_LOCAL_SECRET_LEN);
    hvSecret proof(SIC_LOCAL_SECRET_LEN);
    std::string why;
    int rc;
    if (read_exchange_file(file.c_str(), secret.data(), why) < 0) {
        // The file and the reason go into the step's failure, which the
        // application prints on its one line for the refusal; this line is
        // for debugging.
        LOCAL_DEBUG("auth_local_clnt_handler: failed to open file %s: %s", file.c_str(), why.c_str());
        rc = sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_NOT_INITIALIZED,
                             "cannot read " + file + ": " + why);
    } else if (sic__local_proof(defs->server_label, secret.data(), proof.data()) < 0) {
        LOCAL_DEBUG("auth_local_clnt_handler:server hmac failed");
        rc = sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_NOT_INITIALIZED,
                             "the server's proof could not be computed");
    } else if (CRYPTO_memcmp(proof.data(), in.bytes, SIC_LOCAL_SECRET_LEN) != 0) {
        // Another key text, or a file another exchange wrote under the name.
        LOCAL_DEBUG("auth_local_clnt_handler:server hmac mismatch");
        rc = sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_NOT_INITIALIZED,
                             "the server's proof does not match the secret in " + file);
    } else if (sic__local_proof(defs->client_label, secret.data(), proof.data()) < 0) {
        LOCAL_DEBUG("auth_local_clnt_handler:client hmac failed");
        rc = sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_NOT_INITIALIZED,
                             "the client's proof could not be computed");
    } else {
        conn->value = next;
        rc = fwasync_conn_send(conn, proof.data(), int(proof.size())) < 0 ? -1 : 1;
    }
    return rc;
}

// Once the own proof went out, the handshake goes on.
static int local_clnt_done(FwConn *conn, const sicLocal *, const SicInput &, int)
{
    return fwasync_handler_return(conn) < 0 ? -1 : 1;
}

// The client's states. Those that read nothing are entered by the
// handshake's call or by the completion of the own write, and take the
// call as it comes.
// clang-format off
static const LocalClntRow local_clnt_states[] = {
    {LCLI_START, "start", SicInputKind::ignored, 0, local_clnt_start, {LCLI_ASK_PROOF, nullptr}},
    {LCLI_ASK_PROOF, "server proof asked", SicInputKind::ignored, 0, nullptr, {LCLI_PROOF, nullptr}},
    {LCLI_PROOF, "server proof", SicInputKind::bytes, SIC_LOCAL_SECRET_LEN, local_clnt_proof, {LCLI_DONE, local_clnt_no_proof}},
    {LCLI_DONE, "client proof sent", SicInputKind::ignored, 0, local_clnt_done, {-1, nullptr}},
};
// clang-format on

static const SicMethodSide<const sicLocal> local_clnt_side = {"auth_local_clnt_handler", local_clnt_states,
                                                              sic__local_unknown};

int auth_local_clnt_handler(FwConn *conn, void *data, int len)
{
    sic__method_step(local_clnt_side, conn);
    auto *defs = static_cast<const sicLocal *>(conn->opaque);
    if (!defs)
        return sic__local_no_defs(conn, local_clnt_side.who);
    return sic__method_run(local_clnt_side, conn, defs, data, len);
}
