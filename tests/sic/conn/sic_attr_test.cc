// The attribute blocks of both sides: every setter refuses a missing block
// instead of writing through it, and a filled block holds what was set.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "sic/client/sic_client.h"
#include "sic/conn/internal/sic_attr.h"
#include "sic/server/sic_server.h"

// Each setter gets a null block and must return -1. The closures sit in a vector so that a failure
// is reported by its index, since they have no names of their own.
TEST(SicAttr, EverySetterRefusesAMissingBlock)
{
    // The address is captured by reference in the two setters that take an address pointer, so the
    // block is the only null argument those calls get.
    inx_addr_hvt addr{};
    const std::vector<std::function<int()>> setters = {
        [] { return sic_clientattr_set_client_opt(nullptr, 1); },
        [] { return sic_clientattr_set_bind_param(nullptr, 1, 2, 3); },
        [] { return sic_clientattr_set_sic_type(nullptr, "lea"); },
        [] { return sic_clientattr_set_server_port(nullptr, 18184); },
        [&] { return sic_clientattr_set_server_addr(nullptr, &addr); },
        [] { return sic_clientattr_set_server_name(nullptr, "host"); },
        [] { return sic_clientattr_set_server_sic_name(nullptr, "CN=peer"); },
        [] { return sic_clientattr_set_env(nullptr, nullptr); },
        [] { return sic_clientattr_set_sic_handle(nullptr, nullptr); },
        [] { return sic_clientattr_set_connhandler(nullptr, nullptr, nullptr); },
        [&] { return sic_serverattr_set_serveropt(nullptr, SIC_SERVER_KIND_LISTEN, &addr, 1); },
        [] { return sic_serverattr_set_env(nullptr, nullptr); },
        [] { return sic_serverattr_set_sic_handle(nullptr, nullptr); },
        [] { return sic_serverattr_set_conn_handler(nullptr, nullptr); },
        [] { return sic_serverattr_set_opq(nullptr, nullptr); },
        [] { return sic_serverattr_set_multid_cb(nullptr, 0, nullptr, nullptr); },
        [] { return sic_serverattr_set_bind_param(nullptr, 1, 2, 3); },
        [] { return sic_serverattr_set_migration_handler(nullptr, 0, nullptr, nullptr); },
    };
    // The index in the message is the setter's place in the list above, counting from 0.
    for (size_t i = 0; i < setters.size(); i++)
        EXPECT_EQ(setters[i](), -1) << "setter " << i;
}

TEST(SicAttr, BlocksHoldWhatWasSet)
{
    SicClientAttr *client = sic_clientattr_init();
    ASSERT_NE(client, nullptr);
    // A null address is refused even on a real block, while a null server name just below is
    // accepted and clears the field.
    EXPECT_EQ(sic_clientattr_set_server_addr(client, nullptr), -1);
    EXPECT_EQ(sic_clientattr_set_sic_type(client, "lea"), 0);
    // A second text replaces the first copy; null clears it.
    EXPECT_EQ(sic_clientattr_set_sic_type(client, "log"), 0);
    EXPECT_STREQ(client->sic_type, "log");
    EXPECT_EQ(sic_clientattr_set_server_name(client, nullptr), 0);
    EXPECT_EQ(client->server_name, nullptr);
    // A fresh client block reports context id 0. After set_bind_param(client, 1, 7, 0), the second
    // argument, 7, becomes the id.
    EXPECT_EQ(sic__attr_ctx_id(*client), 0);
    EXPECT_EQ(sic_clientattr_set_bind_param(client, 1, 7, 0), 0);
    EXPECT_EQ(sic__attr_ctx_id(*client), 7);
    sic_clientattr_destroy(client);

    SicServerAttr *server = sic_serverattr_init();
    ASSERT_NE(server, nullptr);
    // The log kind is accepted with a null address, and the kind and port read back as given.
    EXPECT_EQ(sic_serverattr_set_serveropt(server, SIC_SERVER_KIND_LOG, nullptr, 18184), 0);
    EXPECT_EQ(server->kind, SIC_SERVER_KIND_LOG);
    EXPECT_EQ(server->port, 18184);
    // Only a first word of 1 names a context.
    EXPECT_EQ(sic_serverattr_set_bind_param(server, 2, 7, 0), 0);
    // With 2 as the first argument, the 7 is not taken and the id stays 0. The next call, with 1
    // and 9, makes it 9.
    EXPECT_EQ(sic__attr_ctx_id(*server), 0);
    EXPECT_EQ(sic_serverattr_set_bind_param(server, 1, 9, 0), 0);
    EXPECT_EQ(sic__attr_ctx_id(*server), 9);
    sic_serverattr_destroy(server);
}
