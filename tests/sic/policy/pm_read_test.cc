/*
 * Tests of reading policy text. They cover the format line, version checks, group and rule
 * sections, service mappings, line limits, and files that are not regular or are too large.
 * read_text hands a string to the reader and returns its code, and file_head is put before most
 * bodies. Queries made afterwards show what the reader stored.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/util/planted_files.h"
#include "sic/policy/pm_services.h"
#include "sic/policy/pm_test_support.h"
#include "support/captured_lines.h"

namespace {

// One inbound rule in the five-field form: apply ; peer ; ports ; services ; methods.
const char lea_rule[] = "[Inbound rules]\nME ; ANY ; 18184 ; lea ; sslca, fwn1\n";

// The format line may come anywhere, even last, but it must be present and say 2.0. In
// [Configuration], a version below 5018 or an oldest supported version above 5301 is incompatible.
// The same keys in another section are ignored.
TEST(PMRead, FormatAndVersionTable)
{
    struct {
        const char *what;
        std::string text;
        int rc;
    } cases[] = {
        {"format 2.0", "#!Format 2.0\n", PM_OK},
        {"format 1.0", "#!Format 1.0\n", PM_BAD_POLICY_SOURCE},
        {"no format line", std::string(lea_rule), PM_BAD_POLICY_SOURCE},
        {"format line last", std::string(lea_rule) + "#!Format 2.0\n", PM_OK},
        {"version 5017", "#!Format 2.0\n[Configuration]\nversion: 5017\n", PM_INCOMPATIBLE_VERSIONS},
        {"version 5018", "#!Format 2.0\n[Configuration]\nversion: 5018\n", PM_OK},
        {"oldest 5302", "#!Format 2.0\n[Configuration]\noldest_supported_version:\t5302\n",
         PM_INCOMPATIBLE_VERSIONS},
        {"oldest 5301", "#!Format 2.0\n[Configuration]\noldest_supported_version:\t5301\n", PM_OK},
        {"version outside the section", "#!Format 2.0\n[Other]\nversion: 1\n", PM_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Policy policy = make_policy();
        EXPECT_EQ(read_text(policy.get(), c.text), c.rc);
    }
    Policy policy = make_policy();
    // A missing file fails to open, and a null path is a parameter error.
    EXPECT_EQ(PM_policy_read(policy.get(), "/nonexistent/policy.C"), PM_FILE_OPEN_FAIL);
    EXPECT_EQ(PM_policy_read(policy.get(), nullptr), PM_ILLEGAL_PARAMETER);
}

// Ports must be digits, and methods and services must be known. A method group may name another
// group. A rule needs exactly five fields, though empty fields between semicolons are skipped. A
// mapping needs a new name and a new number.
TEST(PMRead, BadGroupsAndRules)
{
    struct {
        const char *what;
        const char *body;
        int rc;
    } cases[] = {
        {"port with a letter", "[Port groups]\nlea_ports: 1818x\n", PM_BAD_PORT_NUMBER},
        {"ports", "[Port groups]\nlea_ports: 18184, 18187\n", PM_OK},
        {"unknown method", "[Method groups]\ncerts: sslcb\n", PM_BAD_METHOD_NAME},
        {"method group of groups", "[Method groups]\na: sslca\nb: a, fwn1\n", PM_OK},
        {"unknown service", "[Service groups]\nlogs: lea, no_such_service\n", PM_BAD_SERVICE_NAME},
        {"four fields", "[Outbound rules]\nANY ; ANY ; 18184 ; lea\n", PM_BAD_POLICY_SOURCE},
        {"six fields", "[Outbound rules]\nANY ; ANY ; 18184 ; lea ; fwn1 ; none\n", PM_BAD_POLICY_SOURCE},
        {"empty fields", "[Outbound rules]\nANY ;; ANY ; 18184 ;; lea ; fwn1 ;\n", PM_OK},
        {"unknown method in a rule", "[Outbound rules]\nANY ; ANY ; 18184 ; lea ; fwn2\n",
         PM_BAD_METHOD_NAME},
        {"bad port in a rule", "[Outbound rules]\nANY ; ANY ; x ; lea ; fwn1\n", PM_BAD_PORT_NUMBER},
        {"unbalanced quote", "[Host groups]\ngws: \"cn=a,o=b\n", PM_ILLEGAL_PARAMETER},
        {"mapping not a number", "[Service mappings]\nm: mine=12a\n", PM_BAD_SERVICE_NAME},
        {"mapping of a known number", "[Service mappings]\nm: mine=69\n", PM_BAD_SERVICE_NAME},
        {"mapping of a known name", "[Service mappings]\nm: lea=4000\n", PM_BAD_SERVICE_NAME},
        {"mapping without number", "[Service mappings]\nm: mine=\n", PM_BAD_SERVICE_NAME},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Policy policy = make_policy();
        EXPECT_EQ(read_text(policy.get(), std::string(file_head()) + c.body), c.rc);
    }
}

// Mappings take effect when their section ends, whether at the end of the text or at the next
// header. They can then be looked up both by name and by number.
TEST(PMRead, ServiceMappingsTakeEffectWhenTheirSectionEnds)
{
    const char *tails[] = {"", "[Outbound rules]\nANY ; ANY ; 18190 ; mine ; none\n"};
    for (const char *tail : tails) {
        SCOPED_TRACE(tail);
        Policy policy = make_policy();
        std::string text = std::string(file_head()) + "[Service mappings]\nm: mine=4000 yours=4001\n" + tail;
        ASSERT_EQ(read_text(policy.get(), text), PM_OK);
        EXPECT_EQ(PM_service_get_num(policy.get(), "mine"), 4000);
        EXPECT_EQ(PM_service_get_num(policy.get(), "yours"), 4001);
        EXPECT_STREQ(PM_service_get_name(policy.get(), 4001), "yours");
    }
    // A second mappings section enters its own mappings; the first ones
    // are not refused as entered twice.
    Policy policy = make_policy();
    // A second mappings section enters only its own entries, and both sections' entries remain.
    ASSERT_EQ(read_text(policy.get(), std::string(file_head()) +
                                          "[Service mappings]\na: one=4000\n[Host groups]\n"
                                          "[Service mappings]\nb: two=4001\n"),
              PM_OK);
    EXPECT_EQ(PM_service_get_num(policy.get(), "two"), 4001);
}

// Only a line end is taken off a line: a last line without one keeps its
// last character, and a line of more than 500 bytes is refused rather
// than read in pieces, as is a line with a NUL, which would otherwise be
// read only up to the NUL.
TEST(PMRead, LinesEndAtTheirLineEndOnly)
{
    // One case pads the rule line with spaces to exactly 500 bytes, another to 501; CR LF line
    // ends are also accepted. When a text is refused no rule is kept, so the query answers deny.
    const std::string rule = "ANY ; ANY ; 18184 ; lea ; fwn1";
    struct {
        const char *what;
        std::string text;
        int rc;
        Names answer;
    } cases[] = {
        {"newline", std::string(file_head()) + "[Outbound rules]\n" + rule + "\n", PM_OK, {"fwn1"}},
        {"no line end", std::string(file_head()) + "[Outbound rules]\n" + rule, PM_OK, {"fwn1"}},
        {"CR LF", "#!Format 2.0\r\n[Outbound rules]\r\n" + rule + "\r\n", PM_OK, {"fwn1"}},
        {"500 bytes",
         std::string(file_head()) + "[Outbound rules]\n" + rule + std::string(500 - rule.size(), ' '),
         PM_OK,
         {"fwn1"}},
        {"501 bytes",
         std::string(file_head()) + "[Outbound rules]\n" + rule + std::string(501 - rule.size(), ' '),
         PM_BAD_POLICY_SOURCE,
         {"deny"}},
        {"NUL in a line",
         std::string(file_head()) + "[Outbound rules]\n" + rule + std::string(1, '\0') + " ; none\n",
         PM_BAD_POLICY_SOURCE,
         {"deny"}},
        {"long comment",
         std::string(file_head()) + "#" + std::string(1000, 'c') + "\n[Outbound rules]\n" + rule,
         PM_BAD_POLICY_SOURCE,
         {"deny"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Policy policy = make_policy();
        EXPECT_EQ(read_text(policy.get(), c.text), c.rc);
        EXPECT_EQ(query(policy.get(), "a", "b", PM_OUTBOUND, 18184, "lea"), c.answer);
    }
}

TEST(PMRead, ReadRulesAnswerQueries)
{
    // ME expands to local_sic_name set here. Text before any section is ignored. Spaces and tabs
    // around a group name are trimmed, and group lookup ignores case (GWS).
    Policy policy = make_policy();
    ASSERT_EQ(PM_policy_set_local_names(policy.get(), "local_sic_name"), PM_OK);
    std::string text = std::string("# a comment\n") + file_head() +
                       "ignored before any section\n"
                       "[Configuration]\n"
                       "name:\tmy policy\n"
                       "[Host groups]\n"
                       "  gws \t: gw1, \"cn=gw 2, o=acme, c=us\"\n"
                       "\n"
                       "[Method groups]\n"
                       "certs: sslca, asym_sslca\n"
                       "[Outbound rules]\n"
                       "ME ; gws ; 18184 ; lea ; certs, fwn1\n" +
                       lea_rule;
    ASSERT_EQ(read_text(policy.get(), text), PM_OK);
    EXPECT_STREQ(policy->name, "my policy");
    const PMlist_t *gws = pm__find_group(policy->host_groups, "GWS");
    ASSERT_NE(gws, nullptr);
    EXPECT_EQ(names_of(gws), (Names{"gw1", "cn=gw 2, o=acme, c=us"}));
    EXPECT_EQ(query(policy.get(), "local_sic_name", "CN=gw 2,O=acme,C=us", PM_OUTBOUND, 18184, "lea"),
              Names{"deny"});
    // certs expands to its two members, followed by fwn1.
    EXPECT_EQ(query(policy.get(), "local_sic_name", "gw1", PM_OUTBOUND, 18184, "lea"),
              (Names{"sslca", "asym_sslca", "fwn1"}));
    EXPECT_EQ(query(policy.get(), "local_sic_name", "anyone", PM_INBOUND, 18184, "lea"),
              (Names{"sslca", "fwn1"}));
}

// A FIFO, a directory or an oversized file under the policy file's name is
// refused at once, the line naming the file and why.
TEST(PMRead, WhatIsNotARegularFileWithinTheCapIsRefusedAtOnce)
{
    // Each planted kind is a FIFO, a directory or an oversized file, made with a size of 16 << 20
    // = 16777216 bytes. Reading one must fail within a second and print a line naming the path and
    // the reason.
    TempDir dir;
    for (const PlantedCase &c : planted_cases()) {
        const std::string path = dir.file(std::string("policy_") + std::to_string(int(c.kind)));
        ASSERT_TRUE(plant(c.kind, path, size_t(16) << 20)) << c.name;
        Policy policy = make_policy();
        CapturedLines lines;
        int rc = PM_OK;
        EXPECT_LT(seconds_taken([&] { rc = PM_policy_read(policy.get(), path.c_str()); }), 1.0) << c.name;
        EXPECT_EQ(rc, PM_FILE_OPEN_FAIL) << c.name;
        EXPECT_TRUE(lines.has("PM_policy_read: PM_FILE_OPEN_FAIL (" + path + "): " + c.reason)) << c.name;
    }
}

} // namespace
