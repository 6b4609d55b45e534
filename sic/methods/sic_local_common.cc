// What both sides of the local method share: the exchange file's name, the
// proofs, the failure exit and the server's record.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/debug/debug_gate.h"
#include "crypto/md/hv_md.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/internal/sic_local_internal.h"
#include "sic/methods/sicauth_errors.h"

#define LOCAL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// The path is the directory, a slash, the server port's digits, then the client port's digits and
// ".local", with no separator between the ports; ports 8211 and 40000 under "/tmp/x" give
// "/tmp/x/821140000.local".
std::string sic__local_file_name(const sicLocal *defs, uint16_t server_port, uint16_t client_port)
{
    return std::string(defs->dir) + "/" + std::to_string(server_port) + std::to_string(client_port) +
           ".local";
}

// HMAC-SHA-1 over the 20-byte secret and the label's text, written into out, which must hold
// SIC_LOCAL_SECRET_LEN bytes; 0 only when exactly that many bytes came back, else -1.
int sic__local_proof(const char *label, const unsigned char *secret, unsigned char *out)
{
    int n = hv_md_hmac(secret, SIC_LOCAL_SECRET_LEN, label, unsigned(strlen(label)), out,
                       SIC_LOCAL_SECRET_LEN, FW_MD_SHA1);
    return n == SIC_LOCAL_SECRET_LEN ? 0 : -1;
}

// Returns 0 so a handler can hand the result straight back as its failure return, with the error
// recorded on the connection first.
int sic__local_fail(FwConn *conn, int code, int text_code, const std::string &reason)
{
    sic_set_errno(conn, code, "%s", sicauth_GetErrorString(text_code));
    sic_set_step_reason(conn, "%s", reason.c_str());
    return 0;
}

int sic__local_no_defs(FwConn *conn, const char *who)
{
    LOCAL_DEBUG("%s: conn without opaque", who);
    return sic__local_fail(conn, SICAUTH_ERR_NOT_INITIALIZED, SICAUTH_ERR_NOT_INITIALIZED,
                           "the method has no definitions");
}

int sic__local_unknown(FwConn *conn, const char *who, int state)
{
    LOCAL_DEBUG("%s:default case", who);
    // The state's number ends up in the reason, so state 7 gives "unknown state 7".
    return sic__local_fail(conn, SICAUTH_ERR_INTERNAL, SICAUTH_ERR_NOT_INITIALIZED,
                           "unknown state " + std::to_string(state));
}

// The definitions are borrowed, not copied, and a null file leaves the record's path null; if
// copying the path fails, the half-made record is deleted so the caller sees only null.
sicLocalConn *sicStructInit(const char *file, sicLocal *defs)
{
    auto *record = new (std::nothrow) sicLocalConn;
    if (!record)
        return nullptr;
    record->defs = defs;
    if (file && !(record->file = strdup(file))) {
        delete record;
        return nullptr;
    }
    return record;
}

void sicStructFree(void *opaque)
{
    auto *record = static_cast<sicLocalConn *>(opaque);
    if (!record)
        return;
    // Still open: the exchange broke off, and the file is this exchange's.
    if (record->fd >= 0) {
        // Closing comes before the unlink, and the path is released with free because strdup made
        // it.
        close(record->fd);
        if (record->file)
            unlink(record->file);
    }
    free(record->file);
    delete record;
}
