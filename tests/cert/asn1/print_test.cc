// The printed layout of the ASN.1 types: SEQUENCE frames with a line a
// field, SEQUENCE OF frames, CHOICE lines, and the same text as debug lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cert/asn1/fwasn_principal.h"
#include "cert/asn1/fwutils.h"
#include "cert/cert_test_support.h"

namespace {

// Renders value through Print into a scratch file and returns the text, so a whole layout can be
// compared as one string.
std::string printed(const fwAsnType &value, int indent)
{
    return file_text([&](FILE *f) { value.Print(f, indent); });
}

TEST(AsnPrint, SequencesListsAndChoices)
{
    fwASN_Signed signed_value;
    // The value decodes as an opaque tbs, a nested algorithm identifier and a signature, and
    // decode_hex also requires the whole input to be consumed.
    ASSERT_EQ(decode_hex(signed_value, "30103003020105300506032a030403020000"), 0);
    // Indent 1 puts one tab before the outer frame. The nested SEQUENCE opens on its field's own
    // line with deeper tabs, and the absent parameters print as void.
    EXPECT_EQ(printed(signed_value, 1), "\tSEQUENCE { \n"
                                        "\t  tbs   '3003020105'H\n"
                                        "\t  signatureAlgorithm   \t\tSEQUENCE { \n"
                                        "\t\t  algorithm   { 1.2.3.4 }\n"
                                        "\t\t  parameters  -- void --\n"
                                        "\t\t}\n"
                                        "\t  signature   '00'H\n"
                                        "\t}\n");

    fwASN_DNTime dn_time;
    ASSERT_EQ(decode_hex(dn_time, "301d300c310a30080603550403130161170d3939303130313030303030305a"), 0);
    // Each SEQUENCE OF level adds a tab, and its closing brace is preceded by a space, unlike the
    // close of a SEQUENCE.
    EXPECT_EQ(printed(dn_time, 0), "SEQUENCE { \n"
                                   "  dn   \tSEQUENCE/SET OF {\n"
                                   "\t\tSEQUENCE/SET OF {\n"
                                   "\t\t\tSEQUENCE { \n"
                                   "\t\t\t  type   { 2.5.4.3 }\n"
                                   "\t\t\t  value   \"a\"\n"
                                   "\t\t\t}\n"
                                   " \t\t}\n"
                                   " \t}\n"
                                   "  time   \"990101000000Z\"\n"
                                   "}\n");

    fwASN_PrincipalName upn;
    ASSERT_EQ(decode_hex(upn, "0c0161"), 0);
    // A CHOICE prints only its chosen alternative's line, and this line has no trailing newline
    // while a value is present.
    EXPECT_EQ(printed(upn, 0), "  utf8String   \"a\"");
    upn.Clean();
    // After Clean, the line shows void and now ends with a newline.
    EXPECT_EQ(printed(upn, 0), "  utf8String  -- void --\n") << "Clean keeps the alternative";
    EXPECT_EQ(printed(fwASN_PrincipalName(), 0), "") << "nothing chosen, nothing printed";
}

TEST(AsnPrint, HerrorWritesTheLinesOfPrint)
{
    fwASN_Signed signed_value;
    ASSERT_EQ(decode_hex(signed_value, "30103003020105300506032a030403020000"), 0);
    // Herror sends the same layout as Print through the debug output, so the expected fragments
    // are lines of the Print layout.
    std::string lines = debug_lines([&] { signed_value.Herror(0); });
    size_t count = 0;
    for (char c : lines)
        count += c == '\n';
    // Eight newlines, one for each line of the eight-line layout that the Print test shows for
    // this same value.
    EXPECT_EQ(count, 8u) << lines;
    EXPECT_NE(lines.find("  tbs   '3003020105'H\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\t}\n"), std::string::npos) << lines;

    // The flag is saved and restored so later tests see the debugging state they started with.
    int saved = dodebugprt;
    dodebugprt = 0;
    // With dodebugprt cleared, Herror must write nothing to standard error.
    testing::internal::CaptureStderr();
    signed_value.Herror(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing while debugging is off";
    dodebugprt = saved;
}

} // namespace
