// The client side of the local method: reads the secret from the exchange
// file, checks the server's proof and sends its own.
#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "base/debug/debug_gate.h"
#include "base/util/regular_file.h"
#include "base/util/secret_bytes.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"
#include "sic/methods/internal/sic_local_internal.h"
#include "sic/methods/sicauth_errors.h"

#define LOCAL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

enum : int {
    LCLI_START = 0,
    LCLI_ASK_PROOF = 1,
    LCLI_PROOF = 2,
    LCLI_DONE = 3,
};

const char clnt_who[] = "auth_local_clnt_handler";
// The states' names, as a failure line names the step.
const char *const clnt_states[] = {"start", "server proof asked", "server proof", "client proof sent"};

} // namespace

// Reads the secret from the exchange file: a regular file of exactly its
// size, never reached through a link. A file that is there but refused (a
// FIFO, a directory, a file of another size) is told without debugging with
// its name and the reason. 0, or -1 with the reason in why.
static int read_exchange_file(const char *path, unsigned char *secret, std::string &why)
{
    hvSecret bytes;
    int rc = hvfile_read_regular(path, SIC_LOCAL_SECRET_LEN, HVFILE_NOFOLLOW, bytes, &why);
    if (rc == 0 && bytes.size() != size_t(SIC_LOCAL_SECRET_LEN)) {
        why = "holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(SIC_LOCAL_SECRET_LEN);
        errno = EINVAL;
        rc = -1;
    }
    if (rc == 0)
        memcpy(secret, bytes.data(), SIC_LOCAL_SECRET_LEN);
    else if (errno != ENOENT)
        TD_ERROR_LINE(0, "auth_local_clnt_handler: failed to open file %s: %s", path, why.c_str());
    return rc;
}

static int local_clnt_start(FwConn *conn, const sicLocal *defs)
{
    const std::string file = sic__local_file_name(defs, ntohs(conn->peer_port), ntohs(conn->local_port));
    if (unlink(file.c_str()) != 0 && errno != ENOENT) {
        const std::string why = strerror(errno);
        LOCAL_DEBUG("auth_local_clnt_handler: failed to delete server old file");
        return sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_INTERNAL,
                               "cannot delete the old file " + file + ": " + why);
    }
    conn->value = LCLI_ASK_PROOF;
    return fwasync_conn_send_int(conn, 1) < 0 ? -1 : 1;
}

static int local_clnt_proof(FwConn *conn, const sicLocal *defs, const void *data, int len)
{
    SicInput in;
    if (sic__read_input(data, len, SicInputKind::bytes, SIC_LOCAL_SECRET_LEN, &in) < 0) {
        LOCAL_DEBUG("auth_local_clnt_handler: no server proof");
        return sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_NOT_INITIALIZED, "no server proof");
    }
    const std::string file = sic__local_file_name(defs, ntohs(conn->peer_port), ntohs(conn->local_port));
    hvSecret secret(SIC_LOCAL_SECRET_LEN);
    hvSecret proof(SIC_LOCAL_SECRET_LEN);
    std::string why;
    int rc;
    if (read_exchange_file(file.c_str(), secret.data(), why) < 0) {
        LOCAL_DEBUG("auth_local_clnt_handler: failed to open file");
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
        conn->value = LCLI_DONE;
        rc = fwasync_conn_send(conn, proof.data(), int(proof.size())) < 0 ? -1 : 1;
    }
    return rc;
}

int auth_local_clnt_handler(FwConn *conn, void *data, int len)
{
    sic__local_step(conn, clnt_who, clnt_states, int(std::size(clnt_states)));
    auto *defs = static_cast<const sicLocal *>(conn->opaque);
    if (!defs) {
        LOCAL_DEBUG("auth_local_clnt_handler: conn without opaque");
        return sic__local_fail(conn, SICAUTH_ERR_NOT_INITIALIZED, SICAUTH_ERR_NOT_INITIALIZED,
                               "the method has no definitions");
    }
    switch (conn->value) {
    case LCLI_START:
        return local_clnt_start(conn, defs);
    case LCLI_ASK_PROOF:
        return sic__ask(conn, LCLI_PROOF, SIC_LOCAL_SECRET_LEN);
    case LCLI_PROOF:
        return local_clnt_proof(conn, defs, data, len);
    case LCLI_DONE:
        return fwasync_handler_return(conn) < 0 ? -1 : 1;
    default:
        LOCAL_DEBUG("auth_local_clnt_handler:default case");
        return sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_NOT_INITIALIZED,
                               "unknown state " + std::to_string(conn->value));
    }
}
