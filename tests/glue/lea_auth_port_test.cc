// The library end to end over the secure channel: the LEA client entity
// reads records from the library's own LEA server entity through its
// authenticated port with the method "none", on loopback in one
// environment.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <string>

#include "glue/sic_glue.h"
#include "lea/server/lea_loopback.h"
#include "session/entity/nexal_entity_record.h"
#include "session/seam/sic_seam.h"
#include "sic/conn/sic_conn_status.h"

namespace {

class AuthPortTest : public LoopbackTest {
protected:
    // The fixture's server and its description move from the clear port to
    // an authenticated one with authentication type 5, and get their
    // rules for it.
    void SetUp() override
    {
        LoopbackTest::SetUp();
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(nexal_stop_server(server), 0);
        for (_NexalEntity *entity : {server, peer}) {
            entity->auth_port = entity->port;
            entity->port = 0;
            entity->auth_type = 5;
            ASSERT_EQ(nexal_init_entity_sic(entity), 0);
        }
        ASSERT_EQ(nexal_start_server(server), 0);
    }
};

TEST_F(AuthPortTest, RecordsArriveThroughTheSecureChannel)
{
    serve(5);
    std::string method, service, error_text;
    int error = -1;
    after_record = [&](_NexalSession *session, lea_record_type *) {
        const char *name = nexal_sic_get_sic_method(session);
        method = name ? name : "(null)";
        int number = 0;
        name = nexal_sic_get_sic_service(session, &number);
        service = std::string(name ? name : "(null)") + " " + std::to_string(number);
        const char *text = nullptr;
        nexal_get_sic_error(session, &error, &text);
        error_text = text ? text : "(null)";
    };
    named("auth", lea_new_session(client, peer, 0, 1, 2, LEA_AT_START));
    ASSERT_TRUE(run_until([this] { return count("end auth") == 1; }));
    EXPECT_EQ(received("auth"), numbers(0, 5));
    EXPECT_EQ(count("server end"), 1);
    EXPECT_EQ(method, "none");
    EXPECT_EQ(service.rfind("lea ", 0), 0u) << service;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(error_text, "No SIC Error");
}

} // namespace
