/*
 * Tests of saving a policy. A text with every section is read, saved and compared byte for byte
 * with the expected file. A read-save-read round trip must answer queries alike and save the same
 * bytes again. Local names are set before reading, so ME in the outbound rule has names to match.
 */
#include <gtest/gtest.h>

#include <string>

#include "sic/policy/pm_services.h"
#include "sic/policy/pm_test_support.h"
#include "support/text_file.h"

namespace {

// A policy with something in every section.
const char full_policy[] = "#!Format 2.0\n"
                           "[Configuration]\n"
                           "name: full\n"
                           "[Host groups]\n"
                           "gws: gw1, \"cn=gw 2,o=acme\"\n"
                           "[Port groups]\n"
                           "lea_ports: 18184 18187\n"
                           "[Service mappings]\n"
                           "m: mine=4000\n"
                           "[Service groups]\n"
                           "logs: lea, mine\n"
                           "[Method groups]\n"
                           "certs: sslca asym_sslca\n"
                           "[Outbound rules]\n"
                           "ME ; gws ; lea_ports ; logs ; certs, fwn1\n"
                           "[Inbound rules]\n"
                           "\"cn=mgmt,o=acme\" ; ANY ; 18190 ; mine ; none\n"
                           "ANY ; ANY ; ANY ; ANY ; deny\n";

// The saved file differs from the input in fixed ways. It starts with a header comment, and the
// format number is written with six decimals. Version and oldest supported version are written
// into [Configuration]. Each section ends with a blank line, a space and tab come before each
// colon and semicolon, and each rule line starts with a space. Group members are joined by comma
// and space even where the input used spaces alone.
TEST(PMSave, WritesTheFileByteForByte)
{
    Policy policy = make_policy();
    ASSERT_EQ(PM_policy_set_local_names(policy.get(), "local_sic_name"), PM_OK);
    ASSERT_EQ(read_text(policy.get(), full_policy), PM_OK);
    TempDir dir;
    ASSERT_EQ(PM_policy_save(policy.get(), dir.file("saved.C").c_str()), PM_OK);
    EXPECT_EQ(read_text_file(dir.file("saved.C")), "# Halvorn policy file\n"
                                                   "#!Format 2.000000\n"
                                                   "\n"
                                                   "[Configuration]\n"
                                                   "name:\tfull\n"
                                                   "version:\t5301\n"
                                                   "oldest_supported_version:\t5018\n"
                                                   "\n"
                                                   "[Host groups]\n"
                                                   "gws \t: gw1, \"cn=gw 2,o=acme\"\n"
                                                   "\n"
                                                   "[Port groups]\n"
                                                   "lea_ports \t: 18184, 18187\n"
                                                   "\n"
                                                   "[Service mappings]\n"
                                                   "m \t: mine=4000\n"
                                                   "\n"
                                                   "[Service groups]\n"
                                                   "logs \t: lea, mine\n"
                                                   "\n"
                                                   "[Method groups]\n"
                                                   "certs \t: sslca, asym_sslca\n"
                                                   "\n"
                                                   "[Outbound rules]\n"
                                                   " ME \t; gws \t; lea_ports \t; logs \t; certs, fwn1\n"
                                                   "\n"
                                                   "[Inbound rules]\n"
                                                   " \"cn=mgmt,o=acme\" \t; ANY \t; 18190 \t; mine \t; none\n"
                                                   " ANY \t; ANY \t; ANY \t; ANY \t; deny\n"
                                                   "\n");
    // A path in a directory that does not exist fails to open, and a null policy is a parameter
    // error.
    EXPECT_EQ(PM_policy_save(policy.get(), "/nonexistent/saved.C"), PM_FILE_OPEN_FAIL);
    EXPECT_EQ(PM_policy_save(nullptr, dir.file("x").c_str()), PM_ILLEGAL_PARAMETER);
}

TEST(PMSave, ReadSaveReadAnswersAlike)
{
    Policy first = make_policy();
    ASSERT_EQ(PM_policy_set_local_names(first.get(), "local_sic_name"), PM_OK);
    ASSERT_EQ(read_text(first.get(), full_policy), PM_OK);
    TempDir dir;
    ASSERT_EQ(PM_policy_save(first.get(), dir.file("saved.C").c_str()), PM_OK);
    Policy second = make_policy();
    ASSERT_EQ(PM_policy_set_local_names(second.get(), "local_sic_name"), PM_OK);
    ASSERT_EQ(PM_policy_read(second.get(), dir.file("saved.C").c_str()), PM_OK);

    // The service mapping survives the save, so mine is still 4000.
    EXPECT_EQ(PM_service_get_num(second.get(), "mine"), 4000);
    struct {
        const char *src;
        const char *dst;
        int direction;
        int port;
        const char *service;
    } queries[] = {
        {"local_sic_name", "gw1", PM_OUTBOUND, 18187, "mine"},
        {"local_sic_name", "gw 2", PM_OUTBOUND, 18184, "lea"},
        {"local_sic_name", "gw3", PM_OUTBOUND, 18184, "lea"},
        {"cn=mgmt, o=acme", "x", PM_INBOUND, 18190, "mine"},
        {"cn=mgmt,o=other", "x", PM_INBOUND, 18190, "mine"},
    };
    // Matching and denied queries alike must give the same Names from both policies.
    for (const auto &q : queries) {
        SCOPED_TRACE(std::string(q.src) + " " + q.dst);
        EXPECT_EQ(query(first.get(), q.src, q.dst, q.direction, q.port, q.service),
                  query(second.get(), q.src, q.dst, q.direction, q.port, q.service));
    }
    // Saving the re-read policy reproduces the first saved file exactly, so a read does not change
    // what the next save writes.
    ASSERT_EQ(PM_policy_save(second.get(), dir.file("again.C").c_str()), PM_OK);
    EXPECT_EQ(read_text_file(dir.file("again.C")), read_text_file(dir.file("saved.C")));
}

} // namespace
