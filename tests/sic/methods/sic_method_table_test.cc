// The views of the method table against the lists they replace, row by
// row: the names a policy knows with their numbers, and the two families
// of certificate methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "sic/methods/sic_method_table.h"
#include "sic/methods/sic_methods.h"
#include "sic/policy/internal/pm_internal.h"

namespace {

// The names a policy knows, in the order of their numbers.
const char *const kPolicyNames[] = {
    "none",
    "local",
    "hv_local",
    "local_ipcheck",
    "fwa1",
    "skey",
    "skey2",
    "fwn1",
    "ssl",
    "sslclear",
    "sslca_clear",
    "sslca",
    "sslca_comp",
    "asym_sslca",
    "asym_sslca_comp",
    "sslca_rc4",
    "sslca_rc4_comp",
    "asym_sslca_rc4",
    "asym_sslca_rc4_comp",
    "ike",
    "deny",
};

TEST(SicMethodTable, PolicyNumbersEachNameAsItsListDid)
{
    for (size_t i = 0; i < std::size(kPolicyNames); i++)
        EXPECT_EQ(pm__known_method(kPolicyNames[i]), int(i) + 1) << kPolicyNames[i];
    for (const char *other : {"", "SSLCA", "sslca ", "ssl_clear", "ssl_clear_nexal", "hv_locals"})
        EXPECT_EQ(pm__known_method(other), 0) << '"' << other << '"';
    EXPECT_EQ(pm__known_method(nullptr), 0);
    // No row beside the list's names, so none shares a number.
    EXPECT_EQ(sic_method_rows().size(), std::size(kPolicyNames));
}

TEST(SicMethodTable, CertificateFamiliesAreTheListedNames)
{
    const std::string symmetric[] = {"sslca", "sslca_comp", "sslca_rc4", "sslca_rc4_comp", "sslca_clear"};
    const std::string asymmetric[] = {"asym_sslca", "asym_sslca_comp", "asym_sslca_rc4",
                                      "asym_sslca_rc4_comp"};
    const auto listed = [](const auto &list, const char *name) {
        return std::find(std::begin(list), std::end(list), name) != std::end(list);
    };
    for (const char *name : kPolicyNames) {
        EXPECT_EQ(is_sslca_auth(name), listed(symmetric, name) ? 1 : 0) << name;
        EXPECT_EQ(is_asym_sslca_auth(name), listed(asymmetric, name) ? 1 : 0) << name;
    }
    for (const char *other : {"", "SSLCA", "sslca_", "asym_sslca "}) {
        EXPECT_EQ(is_sslca_auth(other), 0) << '"' << other << '"';
        EXPECT_EQ(is_asym_sslca_auth(other), 0) << '"' << other << '"';
    }
    EXPECT_EQ(is_sslca_auth(nullptr), 0);
    EXPECT_EQ(is_asym_sslca_auth(nullptr), 0);
}

// Only the policy's answer that lets a local peer skip authentication is
// checked by address: the handle refuses it and the queries drop it.
TEST(SicMethodTable, OnlyLocalIpcheckIsCheckedByAddress)
{
    for (const char *name : kPolicyNames)
        EXPECT_EQ(sic_method_by_address(name), std::string(name) == "local_ipcheck") << name;
    for (const char *other : {"", "LOCAL_IPCHECK", "local_ipcheck ", "local"})
        EXPECT_FALSE(sic_method_by_address(other)) << '"' << other << '"';
    EXPECT_FALSE(sic_method_by_address(nullptr));
    EXPECT_STREQ(sic_method_by_address_name(), "local_ipcheck");
}

// The put-key files the identity opens and the start-up check reads: only
// the methods over shared keys have one, and the two ssl forms share theirs.
TEST(SicMethodTable, PutKeyFilesOfTheSharedKeyMethods)
{
    struct Expected {
        const char *name;
        const char *putkey_method;
        const char *putkey_file;
    };
    const Expected shared[] = {{"fwn1", "fwn1", "authkeys.C"},
                               {"ssl", "ssl", "sslauthkeys.C"},
                               {"sslclear", "ssl", "sslauthkeys.C"}};
    for (const SicMethodRow &row : sic_method_rows()) {
        const Expected *want = nullptr;
        for (const Expected &e : shared)
            if (std::string(e.name) == row.name)
                want = &e;
        EXPECT_STREQ(row.putkey_method, want ? want->putkey_method : nullptr) << row.name;
        EXPECT_STREQ(row.putkey_file, want ? want->putkey_file : nullptr) << row.name;
    }
}

} // namespace
