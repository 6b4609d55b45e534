// The record of one sslca run and the dispatcher both handlers share.
#include <new>
#include <optional>

#include "auth/frame/auth_exit.h"
#include "auth/frame/internal/auth_given.h"
#include "auth/sslca/internal/sslca_run.h"
#include "auth/sslca/sslca_def.h"
#include "base/set/fwset.h"
#include "crypto/pk/fwPKobj.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sicauth_errors.h"
#include "trust/holder/fwCertifiedKey.h"

SslcaRun *sslca__run_begin(FwConn *conn)
{
    auto *defs = static_cast<SSLcaDef *>(conn->opaque);
    if (!defs)
        return nullptr;
    auto *run = new (std::nothrow) SslcaRun;
    if (!run)
        return nullptr;
    run->defs = defs;
    // The method table took a reference for this run when the record has
    // more than its creator's; a run started without one drops none.
    if (defs->references > 1)
        run->save_ref.reset(defs);
    // The level's opaque is the borrowed definitions: nothing is purged.
    fwasync_set_opaque(conn, run, sslca__run_release);
    return run;
}

SslcaRun *sslca__run_of(FwConn *conn)
{
    return static_cast<SslcaRun *>(conn->opaque);
}

void sslca__run_drop_save_ref(SslcaRun *run)
{
    if (!run->save_ref)
        return;
    SSLCA_DEBUG("sslca_finish: freeing defs = %p", static_cast<void *>(run->defs));
    run->save_ref.reset();
}

void sslca__run_release(void *opaque)
{
    auto *run = static_cast<SslcaRun *>(opaque);
    if (!run)
        return;
    sslca__run_drop_save_ref(run);
    if (run->pending) {
        run->pending->conn = nullptr;
        run->pending->run = nullptr;
    }
    delete run;
}

void sslca__run_set_mode(FwConn *conn, SslcaRun *run)
{
    run->saved_mode = (conn->mode & FWASYNC_ONE_CALL) ? 1 : 0;
    run->defs->saved_mode = run->saved_mode;
    fwasync_conn_set_mode(conn, FWASYNC_ONE_CALL);
}

SslcaDefsAsOpaque::SslcaDefsAsOpaque(FwConn *conn, SslcaRun *run) : conn_(conn), saved_(conn->opaque)
{
    // Set in place, not through fwasync_set_opaque, which would release
    // the run's record.
    conn_->opaque = run->defs;
}

SslcaDefsAsOpaque::~SslcaDefsAsOpaque()
{
    conn_->opaque = saved_;
}

int sslca__fail(FwConn *conn, int code, const char *text, int rc)
{
    sic_set_errno(conn, code, "%s", text ? text : sicauth_GetErrorString(code));
    return rc;
}

namespace {

// The sslca side's calls for the engine, bound to one handler call.
struct SslcaOps {
    FwConn *conn;
    SslcaRun *run;
    const SslcaSideTable &side;
    const void *data;

    int unknown(int state)
    {
        SSLCA_DEBUG("%s: didn't find match state", side.name);
        sic_set_errno(conn, SICAUTH_ERR_INTERNAL, "%s: unknown state %d", side.name, state);
        return -1;
    }

    std::optional<int> enter(const SslcaState &row)
    {
        SSLCA_DEBUG("%s: %d: %s", side.name, conn->fd, row.name);
        sic_set_step(conn, side.name, row.name);
        // In a state that reads, a call without data only says that bytes
        // went out; the transport's resumption after the negotiation comes
        // with data.
        if (!data && row.input != SslcaInput::start && row.input != SslcaInput::drained)
            return 1;
        return std::nullopt;
    }

    // A state that waits for its own message to drain takes whatever the
    // call holds; the length's bounds are the frame's to check.
    bool read(const SslcaState &row, const void *bytes, int len, AuthGiven *in)
    {
        in->data = bytes;
        in->len = len;
        switch (row.input) {
        case SslcaInput::start:
        case SslcaInput::drained:
        case SslcaInput::length:
            return true;
        case SslcaInput::negotiated:
            return len == 0;
        case SslcaInput::set:
            in->msg.reset(auth_msg_parse_set(bytes, len, AuthMsgFamily::sslca));
            if (!in->msg)
                sic_set_step_reason(conn, "the %s does not decode", row.name);
            return true;
        }
        return false;
    }

    // Only the call after the negotiation is refused: it must come with
    // no bytes.
    int refuse(const SslcaState &row, hvStateRefusal)
    {
        return leave(row, sslca__fail(conn, SICAUTH_ERR_INTERNAL, side.not_negotiated, 0));
    }

    int step(const SslcaState &row, const AuthGiven &in)
    {
        if (row.input == SslcaInput::length)
            return auth_msg_ask_body(conn, in.data, in.len, AuthMsgFamily::sslca, row.extra.next,
                                     row.extra.illegal);
        return row.step(conn, run, in.msg.get());
    }

    int leave(const SslcaState &row, int rc)
    {
        if (rc <= 0) {
            // A step that said nothing more of its failure: the message it
            // read was refused, or the step itself failed.
            if (row.input == SslcaInput::length || row.input == SslcaInput::set)
                sic_set_step_reason(conn, "the %s was refused", row.name);
            else
                sic_set_step_reason(conn, "the step failed");
            return rc;
        }
        // While the run goes on, the state it now waits in is the step an
        // end of the connection names; a run that returned to the secure
        // channel no longer has its record as the opaque.
        if (conn->opaque == run)
            if (const SslcaState *next = hvstate_find(side.states, conn->value))
                sic_set_step(conn, side.name, next->name);
        return rc;
    }
};

} // namespace

int sslca__run_state(FwConn *conn, void *data, int len, const SslcaSideTable &side)
{
    SslcaRun *run = nullptr;
    if (conn->value == 0) {
        // The record comes first, so that every exit below, the refusal
        // of an old peer too, releases what the run holds.
        run = sslca__run_begin(conn);
        if (!run && conn->opaque) {
            SSLCA_DEBUG("%s: cannot make the run's record", side.name);
            return sslca__fail(conn, SICAUTH_ERR_INTERNAL, nullptr, 0);
        }
    } else {
        run = sslca__run_of(conn);
    }
    if (!auth_require_names_peer(conn))
        return 0;
    if (!run) {
        SSLCA_DEBUG("%s: conn without opq", side.name);
        return sslca__fail(conn, SICAUTH_ERR_NOT_INITIALIZED, nullptr, 0);
    }
    SslcaOps ops{conn, run, side, data};
    return hvstate_run<SslcaState, AuthGiven>(side.states, conn->value, data, len, ops);
}
