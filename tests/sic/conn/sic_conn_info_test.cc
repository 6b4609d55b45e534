/*
 * Exercises a connection info record through its setters and getters. A created record is filled
 * with a descriptor, a connection, an opaque pointer and two names, and each is read back. The
 * server name "local_sic_name" is then expected to make the local-name check report 1. Afterwards
 * every call given a null record or a null out pointer must return SIC_CONN_INFO_NULL, and a null
 * out pointer also writes a log line naming the function.
 */
#include "sic/conn/sic_conn_info.h"

#include <gtest/gtest.h>

#include "sic/sic_lines_test_support.h"

namespace {

TEST(SicConnInfo, FieldsAndNullArguments)
{
    SicConnInfo *info = nullptr;
    ASSERT_EQ(sic_conn_info_create(&info), 0);
    // The connection is a zeroed local that is never opened; only its address is stored and
    // compared.
    FwConn conn{};
    int datum = 0;
    EXPECT_EQ(sic_conn_info_set_fd(info, 9), 0);
    EXPECT_EQ(sic_conn_info_set_fwconn(info, &conn), 0);
    EXPECT_EQ(sic_conn_info_set_opaque(info, &datum), 0);
    EXPECT_EQ(sic_conn_info_set_client_sic_name(info, "cn=client,o=acme"), 0);
    EXPECT_EQ(sic_conn_info_set_server_sic_name(info, "local_sic_name"), 0);

    int fd = 0;
    FwConn *got_conn = nullptr;
    void *opaque = nullptr;
    char *client = nullptr;
    char *server = nullptr;
    int is_local = 0;
    EXPECT_EQ(sic_conn_info_get_fd(info, &fd), 0);
    EXPECT_EQ(sic_conn_info_get_fwconn(info, &got_conn), 0);
    EXPECT_EQ(sic_conn_info_get_opaque(info, &opaque), 0);
    EXPECT_EQ(sic_conn_info_get_client_sic_name(info, &client), 0);
    EXPECT_EQ(sic_conn_info_get_server_sic_name(info, &server), 0);
    EXPECT_EQ(sic_conn_info_is_local_sic_name(info, &is_local), 0);
    EXPECT_EQ(fd, 9);
    EXPECT_EQ(got_conn, &conn);
    EXPECT_EQ(opaque, &datum);
    EXPECT_STREQ(client, "cn=client,o=acme");
    EXPECT_STREQ(server, "local_sic_name");
    EXPECT_EQ(is_local, 1);

    // A null server name is accepted, and the getter then returns null instead of the earlier
    // text.
    EXPECT_EQ(sic_conn_info_set_server_sic_name(info, nullptr), 0);
    EXPECT_EQ(sic_conn_info_get_server_sic_name(info, &server), 0);
    EXPECT_EQ(server, nullptr);

    // Lines captures log lines written while it exists, so the message of the following null call
    // can be checked.
    Lines lines;
    EXPECT_EQ(sic_conn_info_get_fd(info, nullptr), SIC_CONN_INFO_NULL);
    EXPECT_TRUE(lines.has("sic_conn_info_get_fd: NULL info or fd"));
    EXPECT_EQ(sic_conn_info_set_fd(nullptr, 1), SIC_CONN_INFO_NULL);
    EXPECT_EQ(sic_conn_info_get_client_sic_name(nullptr, &client), SIC_CONN_INFO_NULL);
    EXPECT_EQ(sic_conn_info_create(nullptr), SIC_CONN_INFO_NULL);
    // Destroying a real record returns 0, and the record is not touched afterwards. Destroying
    // null returns the same NULL code as the other calls.
    EXPECT_EQ(sic_conn_info_destroy(info), 0);
    EXPECT_EQ(sic_conn_info_destroy(nullptr), SIC_CONN_INFO_NULL);
}

} // namespace
