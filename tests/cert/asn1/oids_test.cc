// The library's own object identifiers and AlgorithmIdentifier values.
#include <gtest/gtest.h>

#include "cert/asn1/fwasn_algid.h"
#include "cert/asn1/fwasn_oids.h"
#include "cert/asntext/asn_oid_text.h"
#include "cert/cert_test_support.h"

namespace {

// Checks that each identifier accessor gives the expected dotted text, that an accessor returns
// one object on every call, and that the UPN identifier matches the TLS library's own object.
TEST(Oids, AdditionsAndThePrivateArc)
{
    struct Case {
        const fwAsnOid &oid;
        const char *dotted;
    } cases[] = {
        {id_ce_issuingDistributionPoint_obsolete(), "2.5.29.26"},
        {id_ms_user_principal_name(), "1.3.6.1.4.1.311.20.2.3"},
        {id_ms_smart_card_logon(), "1.3.6.1.4.1.311.20.2.2"},
        {id_pki_extension(), "1.3.6.1.4.1.32473.3"},
        {id_pki_extension_device(), "1.3.6.1.4.1.32473.3.1"},
        {id_pki_extension_device_id(), "1.3.6.1.4.1.32473.3.1.1"},
        {id_pki_extension_device_type(), "1.3.6.1.4.1.32473.3.1.2"},
        {id_pki_extension_device_name(), "1.3.6.1.4.1.32473.3.1.3"},
    };
    // The comparison goes through AsnOid2fwString, so a wrong arc anywhere in an identifier shows
    // up as a text mismatch against the expected dotted form.
    for (const Case &c : cases)
        EXPECT_STREQ(AsnOid2fwString(c.oid).getstr(), c.dotted);
    // This compares addresses, not values, so a second call must hand back the same object rather
    // than build a new one.
    EXPECT_EQ(&id_ms_user_principal_name(), &id_ms_user_principal_name()) << "one object for the process";
    // Is compares against the ASN1_OBJECT from the TLS library's NID table, which ties the
    // library's identifier to the standard one.
    EXPECT_TRUE(id_ms_user_principal_name().Is(OBJ_nid2obj(NID_ms_upn)));
    // A default-constructed identifier prints as an empty string instead of failing.
    EXPECT_STREQ(AsnOid2fwString(fwAsnOid()).getstr(), "");
}

TEST(AlgId, ParametersAreACopyOrNull)
{
    fwAsnOid oid;
    // SetDotted reports whether the text parsed, and the rest of the test needs a valid
    // identifier.
    ASSERT_TRUE(oid.SetDotted("1.2.3.4"));
    // With no parameters given, the encoding below must still carry an explicit NULL in the
    // parameters slot.
    X509_ALGOR *id = fw_New_AlgID(oid, nullptr);
    ASSERT_NE(id, nullptr);
    unsigned char *der = nullptr;
    int len = i2d_X509_ALGOR(id, &der);
    EXPECT_EQ(hex(der, static_cast<size_t>(len)), "300706032a03040500");
    OPENSSL_free(der);
    X509_ALGOR_free(id);

    fwAsnInt five;
    ASSERT_EQ(decode_hex(five, "020105"), 0);
    // The INTEGER comes after the algorithm identifier, so the expected DER ends with its own
    // encoding, the same bytes it was decoded from.
    id = fw_New_AlgID(oid, &five);
    // i2d_X509_ALGOR allocates a fresh buffer only when *der is null, and the earlier buffer has
    // already been freed.
    der = nullptr;
    len = i2d_X509_ALGOR(id, &der);
    EXPECT_EQ(hex(der, static_cast<size_t>(len)), "300806032a0304020105");
    OPENSSL_free(der);
    X509_ALGOR_free(id);
    // An empty identifier cannot form an AlgorithmIdentifier, so the call returns null and there
    // is nothing to free.
    EXPECT_EQ(fw_New_AlgID(fwAsnOid(), nullptr), nullptr);
}

} // namespace
