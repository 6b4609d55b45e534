// The internal CA's revocation-list number read from a distribution point's
// directory name or URI.
#include <gtest/gtest.h>

#include "trust/diskcache/fwca_crl_number.h"

namespace {

struct Case {
    const char *text;
    int rc;
    int number; // when rc is 0
};

void check(int (*parse)(const char *, int *), const Case &c)
{
    int number = -77;
    EXPECT_EQ(parse(c.text, &number), c.rc) << (c.text ? c.text : "null");
    EXPECT_EQ(number, c.rc == 0 ? c.number : -77) << (c.text ? c.text : "null");
}

} // namespace

TEST(CrlNumber, FromTheCommonNameOfADirectoryName)
{
    const Case cases[] = {
        {"CN=ICA_CRL0,O=Example", 0, 0},
        {"CN=ICA_CRL1,O=Example", 0, 1},
        {"CN=ICA_CRL99999,O=Example", 0, 99999},
        {"CN=ICA_CRL007", 0, 7},
        // Leading digits count; what follows them does not.
        {"CN=ICA_CRL12ab", 0, 12},
        {"CN=ICA_CRL123456", -1, 0}, // six digits
        {"CN=ICA_CRL", -1, 0},       // no number
        {"CN=ICA_CRL00", -1, 0},     // zero, but not exactly "0"
        {"CN=ICA_CRL0x", -1, 0},
        {"CN=ICA_CRL-5", -1, 0},
        {"CN=ICA_CRL+5", -1, 0},
        {"CN=ICA_CRL 5", -1, 0},
        {"CN=ICA_CRLx", -1, 0},
        {"CN=ica_crl5", -1, 0},
        {"CN=XCA_CRL5", -1, 0},
        {"CN=ICA_CR", -1, 0},
        {"CN=ICA_CRL1234567890123", -1, 0}, // longer than the name buffer
        {"O=Example", -1, 0},               // no common name
        {"not a name", -1, 0},
        {nullptr, -1, 0},
    };
    for (const Case &c : cases)
        check(fwca_DN_to_crl_number, c);
}

TEST(CrlNumber, FromTheLastPathElementOfAUri)
{
    const Case cases[] = {
        {"http://ca.example/ICA_CRL0.crl", 0, 0},
        {"http://ca.example:18264/ICA_CRL42.crl", 0, 42},
        {"ldap://ca.example/dir/ICA_CRL12345.anything", 0, 12345},
        {"/ICA_CRL3.", 0, 3},
        {"http://ca.example/ICA_CRL123456.crl", -1, 0},
        {"http://ca.example/ICA_CRL.crl", -1, 0},
        {"http://ca.example/ICA_CRL00.crl", -1, 0},
        {"http://ca.example/ICA_CRLx.crl", -1, 0},
        {"http://ca.example/ICA_CRL-1.crl", -1, 0},
        {"http://ca.example/XCA_CRL1.crl", -1, 0},
        {"http://ca.example/x.crl", -1, 0},
        // The only dot is in the host, before the last slash.
        {"http://ca.example/ICA_CRL1", -1, 0},
        {"ICA_CRL1.crl", -1, 0},
        {"http:ICA_CRL1", -1, 0},
        {"", -1, 0},
        {nullptr, -1, 0},
    };
    for (const Case &c : cases)
        check(fwca_URI_to_crl_number, c);
}
