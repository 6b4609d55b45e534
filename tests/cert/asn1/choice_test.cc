// The CHOICE types AttributeValue and PrincipalName: the universal tag of the
// value picks the alternative, constructed strings collect, and every other
// tag fails with the CHOICE's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "cert/asn1/fwasn_attrval.h"
#include "cert/asn1/fwasn_principal.h"
#include "cert/cert_test_support.h"

namespace {

// Each case decodes hex DER and checks choiceId, the index of the alternative taken, then encodes
// the value back; the first ten cases take alternatives 0 to 9 in order and come back unchanged.
TEST(AttributeValue, TheTagChoosesTheAlternative)
{
    struct Case {
        const char *der;
        int choice;
        const char *reencoded; // DER written back
    } cases[] = {
        {"1403616263", 0, "1403616263"},
        {"1303616263", 1, "1303616263"},
        {"1c0400000061", 2, "1c0400000061"},
        {"0c03616263", 3, "0c03616263"},
        {"1e020061", 4, "1e020061"},
        {"1603616263", 5, "1603616263"},
        {"0403010203", 6, "0403010203"},
        {"03020780", 7, "03020780"},
        {"300e300c0603551d130101ff04023000", 8, "300e300c0603551d130101ff04023000"},
        {"0603550403", 9, "0603550403"},
        // Constructed strings are collected and written back primitive.
        {"330713026162130163", 1, "1303616263"},
        {"2480040161040162 0000", 6, "04026162"},
    };
    for (const Case &c : cases) {
        std::string der = c.der;
        // Spaces only mark off parts of a case's hex and are dropped before decoding.
        der.erase(std::remove(der.begin(), der.end(), ' '), der.end());
        fwASN_AttributeValue value;
        ASSERT_EQ(decode_hex(value, der), 0) << c.der;
        EXPECT_EQ(value.choiceId, c.choice) << c.der;
        EXPECT_EQ(encode_hex(value), c.reencoded) << c.der;
    }
}

TEST(AttributeValue, OtherTagsFailWithTheChoiceLine)
{
    // Tags for which the CHOICE has no alternative, plus a SEQUENCE whose contents do not decode
    // as the alternative it picks.
    for (const char *der : {"0500", "020101", "a003020101", "0101ff", "1203313233",
                            // A SEQUENCE that is not a list of extensions.
                            "3003020101"}) {
        fwASN_AttributeValue value;
        // debug_lines gathers what is written while the lambda runs, and the failure line is
        // sought in that text.
        std::string lines = debug_lines([&] { EXPECT_EQ(decode_hex(value, der), -1) << der; });
        // A failed decode leaves choiceId at -1, with no alternative chosen.
        EXPECT_EQ(value.choiceId, -1) << der;
        // The SEQUENCE case fails inside its alternative rather than at the tag, so no CHOICE line
        // is looked for there.
        if (std::string(der) != "3003020101") {
            EXPECT_NE(
                lines.find("fwASN_AttributeValue::BDecContent ERROR - unexpected tag in CHOICE offset = 0"),
                std::string::npos)
                << der << ": " << lines;
        }
    }
}

TEST(AttributeValue, SettersCopyIntoTheirAlternativeAndCleanKeepsTheNumber)
{
    ASN1_STRING *text = ASN1_STRING_new();
    ASN1_STRING_set(text, "ab", 2);
    fwASN_AttributeValue value;
    // Each setter sets choiceId and writes the same two bytes under its own tag, as the three
    // encodings show.
    value.Set_printableString(text);
    EXPECT_EQ(value.choiceId, fwASN_AttributeValue::printableStringCid);
    EXPECT_EQ(encode_hex(value), "13026162");
    value.Set_ia5String(text);
    EXPECT_EQ(encode_hex(value), "16026162");
    value.Set_utf8String(text);
    EXPECT_EQ(encode_hex(value), "0c026162");
    ASN1_STRING_free(text);

    ASN1_OBJECT *cn = OBJ_txt2obj("2.5.4.3", 1);
    value.Set_identifier(cn);
    // cn is freed before the encoding is checked, so the OID written comes from the value's own
    // copy.
    ASN1_OBJECT_free(cn);
    EXPECT_EQ(value.choiceId, fwASN_AttributeValue::identifierCid);
    EXPECT_EQ(encode_hex(value), "0603550403");

    // Dup copies the chosen value; Clone gives an empty value of the same type with nothing
    // chosen.
    std::unique_ptr<fwAsnType> copy(value.Dup());
    EXPECT_EQ(encode_hex(*copy), "0603550403");
    std::unique_ptr<fwAsnType> empty(value.Clone());
    EXPECT_EQ(static_cast<fwASN_AttributeValue *>(empty.get())->choiceId, -1);
    // GetType returns the object for its own type name and null for another type.
    EXPECT_EQ(value.GetType("fwASN_AttributeValue"), &value);
    EXPECT_EQ(value.GetType("fwAsnOid"), nullptr);

    // Clean drops the alternative's value but keeps choiceId, so the encoder finds a choice with
    // nothing behind it and gives "error".
    value.Clean();
    EXPECT_EQ(value.choiceId, fwASN_AttributeValue::identifierCid);
    EXPECT_EQ(value.get(), nullptr);
    EXPECT_EQ(encode_hex(value), "error");
}

TEST(PrincipalName, Ia5OrUtf8StringAndNothingElse)
{
    fwASN_PrincipalName upn;
    // A fresh PrincipalName has nothing chosen: zero length, a null buffer and an empty encoding.
    EXPECT_EQ(upn.Len(), 0);
    EXPECT_EQ(upn.GetBuf(), nullptr);
    EXPECT_EQ(encode_hex(upn), "") << "nothing chosen encodes as nothing";

    ASSERT_EQ(decode_hex(upn, "0c0975406578616d706c65"), 0);
    EXPECT_EQ(upn.choiceId, fwASN_PrincipalName::utf8StringCid);
    EXPECT_EQ(upn.Len(), 9);
    EXPECT_EQ(std::string(upn.GetBuf(), 9), "u@example");
    ASSERT_EQ(decode_hex(upn, "160161"), 0);
    EXPECT_EQ(upn.choiceId, fwASN_PrincipalName::ia5StringCid);

    // The tag that Set_printableString wrote above is not one PrincipalName takes, so its decode
    // fails with the CHOICE line.
    std::string lines = debug_lines([&] { EXPECT_EQ(decode_hex(upn, "130161"), -1); });
    EXPECT_NE(lines.find("fwASN_PrincipalName::BDecContent ERROR - unexpected tag in CHOICE"),
              std::string::npos);
    EXPECT_EQ(upn.choiceId, fwASN_PrincipalName::ia5StringCid) << "a failed decode leaves the value";
}

} // namespace
