// The frame tests' loop fixture: connections over loopback that run the
// secure channel's part around a method.
#pragma once

#include <fcntl.h>

#include "auth/frame/frame_methods_support.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/sic_conn_test_support.h"

// A loop fixture whose connections run the channel's part.
class FrameTest : public SicLoopTest {
protected:
    // A test may set the address this host sends; the next one starts
    // without it even when this one stopped at a failed assertion.
    void TearDown() override
    {
        sic_set_my_name(0);
        SicLoopTest::TearDown();
    }

    FwConn *start(int fd, MethodRun *run) { return start_method_run(env, fd, run); }

    // Both ends over loopback TCP until both ended.
    void run_pair(MethodRun *client, MethodRun *server)
    {
        int sv[2];
        ASSERT_TRUE(tcp_pair(sv));
        fcntl(sv[1], F_SETFL, O_NONBLOCK);
        start(sv[0], client);
        start(sv[1], server);
        ASSERT_TRUE(run_until([&] { return client->ended && server->ended; }));
    }
};
