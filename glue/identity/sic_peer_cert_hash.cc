// The hash of the certificate a session's peer showed, for the certificate
// methods only: the SSL layer's SHA-1 of it and, on request, the same as
// dictionary words a person can read out and compare.
#include "auth/ssl/conn/hvxssl_conn_hmac.h"
#include "crypto/util/six_words.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/comm/nexal_comm_record.h"
#include "session/env/nexal_errno.h"
#include "session/session/nexal_session_record.h"
#include "sic/methods/sic_methods.h"

int nexal_sic_get_peer_cert_hash(_NexalSession *session, unsigned char *hash, int *hash_len, char *text,
                                 int text_len)
{
    static const char who[] = "nexal_sic_get_peer_cert_hash";
    if (!session || !hash || !hash_len) {
        GLUE_DEBUG("%s: NULL session", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    const char *method = nexal_sic_get_sic_method(session);
    if (!method) {
        GLUE_DEBUG("%s: sic_method undefined", who);
        return -1;
    }
    if (!is_sslca_auth(method) && !is_asym_sslca_auth(method)) {
        GLUE_DEBUG("%s: sic_method is not SSLCA", who);
        return -1;
    }
    const int needed = hvxSSL_peercert_hash_len();
    if (*hash_len < needed) {
        GLUE_DEBUG("%s: hash_len too short given %d should be %d", who, *hash_len, needed);
        *hash_len = needed;
        return -1;
    }
    // The method check above passed, so the session has its connection.
    if (hvxSSL_fwasync_peercert_hash(session->comm->tcp->conn, hash) < 0) {
        GLUE_DEBUG("%s: get CERT failed", who);
        return -1;
    }
    *hash_len = needed;
    if (text && text_len > 0 && hashToEng(hash, needed, text, text_len) != 0) {
        GLUE_DEBUG("%s: get CERT string failed", who);
        return -1;
    }
    return 0;
}
