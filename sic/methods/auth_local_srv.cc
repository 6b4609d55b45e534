// The server side of the local method: writes the secret into the exchange
// file, sends its proof and checks the client's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/debug/debug_gate.h"
#include "base/util/secret_bytes.h"
#include "crypto/rand/fwrand.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"
#include "sic/methods/internal/sic_local_internal.h"
#include "sic/methods/internal/sic_method_states.h"
#include "sic/methods/sicauth_errors.h"

#define LOCAL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// States of the server.
enum : int {
    LSRV_START = 0,
    LSRV_SECRET = 1,
    LSRV_ASK_PROOF = 2,
    LSRV_PROOF = 3,
};

// The server's record, which its start makes: the opaque it starts with
// is the method's definitions.
using LocalSrvRow = SicMethodStateRow<sicLocalConn>;

} // namespace

// Creates the exchange file afresh, never through a link and never over a
// file another connection made meanwhile, readable by this user alone, and
// writes the secret; the descriptor, or -1 with errno set.
static int create_exchange_file(const char *path, const unsigned char *secret)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const ssize_t written = write(fd, secret, SIC_LOCAL_SECRET_LEN);
    if (written != SIC_LOCAL_SECRET_LEN) {
        // A short write sets no errno of its own: the disk is full.
        const int error = written < 0 ? errno : ENOSPC;
        close(fd);
        unlink(path);
        errno = error;
        return -1;
    }
    return fd;
}

// Moves to a state of the table that reads input and asks for it.
static int local_srv_ask(FwConn *conn, int state);

// Makes the exchange's record, clears the name of its file and waits for
// the client's start word.
static int local_srv_start(FwConn *conn, sicLocalConn *, const SicInput &, int next)
{
    auto *defs = static_cast<sicLocal *>(conn->opaque);
    if (!defs)
        return sic__local_no_defs(conn, "auth_local_srv_handler");
    const std::string file = sic__local_file_name(defs, ntohs(conn->local_port), ntohs(conn->peer_port));
    sicLocalConn *record = sicStructInit(file.c_str(), defs);
    if (!record) {
        LOCAL_DEBUG("auth_local_srv_handler: faild to create server file name");
        return sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_NOT_INITIALIZED,
                               "no memory for the exchange of " + file);
    }
    fwasync_set_opaque(conn, record, sicStructFree);
    if (unlink(record->file) != 0 && errno != ENOENT) {
        const std::string why = strerror(errno);
        LOCAL_DEBUG("auth_local_srv_handler: failed to delete server old file");
        return sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_INTERNAL,
                               "cannot delete the old file " + file + ": " + why);
    }
    return local_srv_ask(conn, next);
}

static int local_srv_no_word(FwConn *conn, sicLocalConn *)
{
    LOCAL_DEBUG("auth_local_srv_handler: no start word");
    return sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_INTERNAL, "no start word");
}

// On the client's start word, whatever its value: makes the secret and both
// proofs, writes the secret into the exchange file and sends the server's
// proof.
static int local_srv_secret(FwConn *conn, sicLocalConn *record, const SicInput &, int next)
{
    hvSecret secret(SIC_LOCAL_SECRET_LEN);
    hvSecret proof(SIC_LOCAL_SECRET_LEN);
    int rc = 0;
    if (fwrand_gen(secret.data(), int(secret.size())) != 0 ||
        sic__local_proof(record->defs->server_label, secret.data(), proof.data()) < 0) {
        LOCAL_DEBUG("auth_local_srv_handler: server hmac failed");
        rc = sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_INTERNAL,
                             "the secret or the server's proof could not be made");
    } else if (sic__local_proof(record->defs->client_label, secret.data(), record->expected.data()) < 0) {
        LOCAL_DEBUG("auth_local_srv_handler: client hmac failed");
        rc = sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_INTERNAL,
                             "the client's proof could not be computed");
    } else if ((record->fd = create_exchange_file(record->file, secret.data())) < 0) {
        const std::string why = strerror(errno);
        LOCAL_DEBUG("auth_local_srv_handler: failed to open file");
        rc = sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_INTERNAL,
                             "cannot create " + std::string(record->file) + ": " + why);
    } else {
        conn->value = next;
        rc = fwasync_conn_send(conn, proof.data(), int(proof.size())) < 0 ? -1 : 1;
    }
    return rc;
}

// Once the client answered, or failed to, the exchange file has served: it
// goes before the answer is judged.
static void local_srv_drop_file(sicLocalConn *record)
{
    close(record->fd);
    record->fd = -1;
    unlink(record->file);
}

static int local_srv_no_proof(FwConn *conn, sicLocalConn *record)
{
    local_srv_drop_file(record);
    LOCAL_DEBUG("auth_local_srv_handler: client hash mismatched");
    return sic__local_fail(conn, SICAUTH_ERR_HMAC_MISMATCH, SICAUTH_ERR_HMAC_MISMATCH, "no client proof");
}

static int local_srv_proof(FwConn *conn, sicLocalConn *record, const SicInput &in, int)
{
    local_srv_drop_file(record);
    if (CRYPTO_memcmp(in.bytes, record->expected.data(), SIC_LOCAL_SECRET_LEN) != 0) {
        LOCAL_DEBUG("auth_local_srv_handler: client hash mismatched");
        return sic__local_fail(conn, SICAUTH_ERR_HMAC_MISMATCH, SICAUTH_ERR_HMAC_MISMATCH,
                               "the client's proof does not match the secret in " +
                                   std::string(record->file));
    }
    return fwasync_handler_return(conn) < 0 ? -1 : 1;
}

// The server's states. Those that read nothing are entered by the
// handshake's call or by the completion of the own write, and take the
// call as it comes.
// clang-format off
static const LocalSrvRow local_srv_states[] = {
    {LSRV_START, "start", SicInputKind::ignored, 0, local_srv_start, {LSRV_SECRET, nullptr}},
    {LSRV_SECRET, "start word", SicInputKind::word, 0, local_srv_secret, {LSRV_ASK_PROOF, local_srv_no_word}},
    {LSRV_ASK_PROOF, "client proof asked", SicInputKind::ignored, 0, nullptr, {LSRV_PROOF, nullptr}},
    {LSRV_PROOF, "client proof", SicInputKind::bytes, SIC_LOCAL_SECRET_LEN, local_srv_proof, {-1, local_srv_no_proof}},
};
// clang-format on

static const SicMethodSide<sicLocalConn> local_srv_side = {"auth_local_srv_handler", local_srv_states,
                                                           sic__local_unknown};

static int local_srv_ask(FwConn *conn, int state)
{
    return sic__state_ask(local_srv_side.states, conn, state, 0);
}

int auth_local_srv_handler(FwConn *conn, void *data, int len)
{
    sic__method_step(local_srv_side, conn);
    // Every state after the start runs on the record the start made.
    sicLocalConn *record = nullptr;
    if (conn->value != LSRV_START && !(record = static_cast<sicLocalConn *>(conn->opaque)))
        return sic__local_no_defs(conn, local_srv_side.who);
    return sic__method_run(local_srv_side, conn, record, data, len);
}
