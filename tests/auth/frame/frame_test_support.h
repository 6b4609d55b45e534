// The frame tests' loop fixture: connections over loopback that run the
// secure channel's part around a method.
#pragma once

#include "auth/frame/frame_methods_support.h"
#include "sic/names/sic_exchange_names.h"
#include "sic/sic_conn_test_support.h"
#include "support/method_pair.h"

// A loop fixture whose connections run the channel's part.
class FrameTest : public MethodPairTest<SicLoopTest, MethodRun, tcp_pair> {
protected:
    // A test may set the address this host sends; the next one starts
    // without it even when this one stopped at a failed assertion.
    void TearDown() override
    {
        sic_set_my_name(0);
        SicLoopTest::TearDown();
    }

    FwConn *start(int fd, MethodRun *run) override { return start_method_run(env, fd, run); }
};
