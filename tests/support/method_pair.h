// A loop fixture that runs the two ends of an authentication method against
// each other over a connected socket pair, for the method tests of every
// layer.
#pragma once

#include <fcntl.h>

#include <gtest/gtest.h>

struct FwConn;

// Loop is the layer's loop fixture (with run_until); make_pair connects
// sv[0], non-blocking, to sv[1]. End is the test's record of one end:
// `ended` turns true in the end callback of its connection; a finish() that
// ends the connection, when End has one, is called after the wait.
template <class Loop, class End, bool (*make_pair)(int sv[2])> class MethodPairTest : public Loop {
protected:
    // A connection on fd running the end (the fixture's own wiring).
    virtual FwConn *start(int fd, End *end) = 0;

    // Both ends, sv[0] the client and sv[1] the server, until both ended.
    void run_pair(End *client, End *server)
    {
        int sv[2];
        ASSERT_TRUE(make_pair(sv));
        fcntl(sv[1], F_SETFL, O_NONBLOCK);
        start(sv[0], client);
        start(sv[1], server);
        const bool ended = this->run_until([&] { return client->ended && server->ended; });
        // The test goes on after a failed wait: nothing may still run on
        // the method's definitions it frees next.
        if constexpr (requires { client->finish(); }) {
            client->finish();
            server->finish();
        }
        ASSERT_TRUE(ended);
    }
};
