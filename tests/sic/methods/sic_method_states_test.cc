// The states of the deny, none and local methods: a call in a state that
// reads input without it, or with input not of its size, is refused with
// the side's own error and step, and a state the side lacks ends the
// method. A peer cannot cause such calls (the connection hands a
// state exactly the bytes it asked for), so they are made here directly.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/conn/fwasync_fixture.h"
#include "sic/conn/internal/sic_conn_internal.h"
#include "sic/conn/sic_conn_status.h"
#include "sic/methods/sic_methods.h"
#include "sic/methods/sicauth_errors.h"
#include "support/temp_dir.h"

namespace {

class MethodStatesTest : public FwasyncTest {};

// What a direct call finds as the connection's opaque.
enum class Opaque { none, defs, record };

TEST_F(MethodStatesTest, EachStateRefusesWithTheSidesErrorAndStep)
{
    int sv[2];
    FwConn *conn = open_conn(sv);
    ASSERT_NE(conn, nullptr);
    TempDir dir;
    sicLocal *defs = sicLocalInit(dir.path().c_str());
    ASSERT_NE(defs, nullptr);
    const std::string proof_short(19, 'p');
    const std::string proof_long(21, 'p');
    const std::string word_short("\0\0\1", 3);
    struct Case {
        const char *what;
        FwConnHandler handler;
        Opaque opaque;
        int state;
        const std::string *input; // null: no input
        int error;                // 0: none recorded
        const char *step;         // the recorded step failure; empty: none
    } cases[] = {
        {"no server proof", auth_local_clnt_handler, Opaque::defs, 2, nullptr, SICAUTH_ERR_INTERNAL,
         "auth_local_clnt_handler at server proof: no server proof"},
        {"short server proof", auth_local_clnt_handler, Opaque::defs, 2, &proof_short, SICAUTH_ERR_INTERNAL,
         "auth_local_clnt_handler at server proof: no server proof"},
        {"long server proof", auth_local_clnt_handler, Opaque::defs, 2, &proof_long, SICAUTH_ERR_INTERNAL,
         "auth_local_clnt_handler at server proof: no server proof"},
        {"client state 4", auth_local_clnt_handler, Opaque::defs, 4, nullptr, SICAUTH_ERR_INTERNAL,
         "auth_local_clnt_handler: unknown state 4"},
        {"client without definitions", auth_local_clnt_handler, Opaque::none, 1, nullptr,
         SICAUTH_ERR_NOT_INITIALIZED,
         "auth_local_clnt_handler at server proof asked: the method has no definitions"},
        {"server without definitions", auth_local_srv_handler, Opaque::none, 0, nullptr,
         SICAUTH_ERR_NOT_INITIALIZED, "auth_local_srv_handler at start: the method has no definitions"},
        {"server without its record", auth_local_srv_handler, Opaque::none, 2, nullptr,
         SICAUTH_ERR_NOT_INITIALIZED,
         "auth_local_srv_handler at client proof asked: the method has no definitions"},
        {"server state 4 without its record", auth_local_srv_handler, Opaque::none, 4, nullptr,
         SICAUTH_ERR_NOT_INITIALIZED, "auth_local_srv_handler: the method has no definitions"},
        {"short start word", auth_local_srv_handler, Opaque::record, 1, &word_short, SICAUTH_ERR_INTERNAL,
         "auth_local_srv_handler at start word: no start word"},
        {"server state 4", auth_local_srv_handler, Opaque::record, 4, nullptr, SICAUTH_ERR_INTERNAL,
         "auth_local_srv_handler: unknown state 4"},
        {"no client proof", auth_local_srv_handler, Opaque::record, 3, nullptr, SICAUTH_ERR_HMAC_MISMATCH,
         "auth_local_srv_handler at client proof: no client proof"},
        {"short client proof", auth_local_srv_handler, Opaque::record, 3, &proof_short,
         SICAUTH_ERR_HMAC_MISMATCH, "auth_local_srv_handler at client proof: no client proof"},
        {"deny server state 2", auth_deny_srv_handler, Opaque::none, 2, nullptr, 0, ""},
        {"deny client state 1", auth_deny_clnt_handler, Opaque::none, 1, nullptr, 0, ""},
        {"deny client", auth_deny_clnt_handler, Opaque::none, 0, nullptr, 0, ""},
        {"none server state 1", auth_none_srv_handler, Opaque::none, 1, nullptr, 0, ""},
        {"none client state 1", auth_none_clnt_handler, Opaque::none, 1, nullptr, 0, ""},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        ASSERT_EQ(sic__conn_status_attach(conn, nullptr), 0);
        // The server's record as its start leaves it once the start word
        // came: the exchange file open.
        const std::string file = dir.file("1.local");
        sicLocalConn *record = tc.opaque == Opaque::record ? sicStructInit(file.c_str(), defs) : nullptr;
        if (record)
            record->fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        conn->opaque = tc.opaque == Opaque::defs ? static_cast<void *>(defs) : record;
        conn->value = tc.state;
        std::string input = tc.input ? *tc.input : std::string();
        EXPECT_EQ(tc.handler(conn, tc.input ? input.data() : nullptr, int(input.size())), 0);
        EXPECT_EQ(sic_errno(conn), tc.error) << (sic_errmsg(conn) ? sic_errmsg(conn) : "");
        EXPECT_EQ(sic_errstep(conn) ? sic_errstep(conn) : "", std::string(tc.step));
        if (record) {
            // A refused proof ends the exchange: its file is gone. Any
            // other end leaves the file to the record's release.
            EXPECT_EQ(std::filesystem::exists(file), tc.state != 3);
            sicStructFree(record);
        }
        sic__conn_status_release(conn);
    }
    conn->opaque = nullptr;
    fwasync_end_conn(conn);
    sicLocalFree(defs);
}

} // namespace
