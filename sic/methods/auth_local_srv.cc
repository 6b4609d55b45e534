// The server side of the local method: writes the secret into the exchange
// file, sends its proof and checks the client's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "base/debug/debug_gate.h"
#include "base/util/secret_bytes.h"
#include "crypto/rand/fwrand.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/internal/sic_reader.h"
#include "sic/methods/internal/sic_local_internal.h"
#include "sic/methods/sicauth_errors.h"

#define LOCAL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

enum : int {
    LSRV_START = 0,
    LSRV_SECRET = 1,
    LSRV_ASK_PROOF = 2,
    LSRV_PROOF = 3,
};

const char srv_who[] = "auth_local_srv_handler";
// The states' names, as a failure line names the step.
const char *const srv_states[] = {"start", "start word", "client proof asked", "client proof"};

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

static int local_srv_start(FwConn *conn)
{
    auto *defs = static_cast<sicLocal *>(conn->opaque);
    if (!defs) {
        LOCAL_DEBUG("auth_local_srv_handler: conn without opaque");
        return sic__local_fail(conn, SICAUTH_ERR_NOT_INITIALIZED, SICAUTH_ERR_NOT_INITIALIZED,
                               "the method has no definitions");
    }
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
    return sic__ask(conn, LSRV_SECRET, 4);
}

static int local_srv_secret(FwConn *conn, sicLocalConn *record)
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
        conn->value = LSRV_ASK_PROOF;
        rc = fwasync_conn_send(conn, proof.data(), int(proof.size())) < 0 ? -1 : 1;
    }
    return rc;
}

static int local_srv_proof(FwConn *conn, sicLocalConn *record, const void *data, int len)
{
    close(record->fd);
    record->fd = -1;
    unlink(record->file);
    SicInput in;
    if (sic__read_input(data, len, SicInputKind::bytes, SIC_LOCAL_SECRET_LEN, &in) < 0) {
        LOCAL_DEBUG("auth_local_srv_handler: client hash mismatched");
        return sic__local_fail(conn, SICAUTH_ERR_HMAC_MISMATCH, SICAUTH_ERR_HMAC_MISMATCH, "no client proof");
    }
    if (CRYPTO_memcmp(in.bytes, record->expected.data(), SIC_LOCAL_SECRET_LEN) != 0) {
        LOCAL_DEBUG("auth_local_srv_handler: client hash mismatched");
        return sic__local_fail(conn, SICAUTH_ERR_HMAC_MISMATCH, SICAUTH_ERR_HMAC_MISMATCH,
                               "the client's proof does not match the secret in " +
                                   std::string(record->file));
    }
    return fwasync_handler_return(conn) < 0 ? -1 : 1;
}

int auth_local_srv_handler(FwConn *conn, void *data, int len)
{
    sic__local_step(conn, srv_who, srv_states, int(std::size(srv_states)));
    if (conn->value == LSRV_START)
        return local_srv_start(conn);
    auto *record = static_cast<sicLocalConn *>(conn->opaque);
    if (!record) {
        LOCAL_DEBUG("auth_local_srv_handler: conn without opaque");
        return sic__local_fail(conn, SICAUTH_ERR_NOT_INITIALIZED, SICAUTH_ERR_NOT_INITIALIZED,
                               "the method has no definitions");
    }
    switch (conn->value) {
    case LSRV_SECRET:
        return local_srv_secret(conn, record);
    case LSRV_ASK_PROOF:
        return sic__ask(conn, LSRV_PROOF, SIC_LOCAL_SECRET_LEN);
    case LSRV_PROOF:
        return local_srv_proof(conn, record, data, len);
    default:
        LOCAL_DEBUG("auth_local_srv_handler:default case");
        return sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_NOT_INITIALIZED,
                               "unknown state " + std::to_string(conn->value));
    }
}
