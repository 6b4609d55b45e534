/*
 * Tests that fwCerts_Sort orders a chain from its end entity up to its self-signed top and refuses
 * inputs that cannot form a chain, and that issuer look-ups pick the signing certificate by
 * authority key identifier when two roots share a name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "trust/anchor/chain_order.h"
#include "trust/holder/holder_test_support.h"

namespace {

TEST(AnchorChainOrder, EveryOrderSortsFromTheEndEntityUp)
{
    const HolderPki &pki = HolderPki::get();
    auto root = shared_cert(pki.root), inter = shared_cert(pki.inter), leaf = shared_cert(pki.leaf);
    auto other = shared_cert(pki.other);
    const std::vector<std::string> want = {leaf->Subject()->GetStr(), inter->Subject()->GetStr(),
                                           root->Subject()->GetStr()};
    std::vector<fwCert *> certs = {leaf.get(), inter.get(), root.get(), other.get()};
    // next_permutation walks the orders upward from the sorted one, so sorting the pointers first
    // makes the loop visit all 24 orders of the four certificates.
    std::sort(certs.begin(), certs.end());
    do {
        fwCerts in = chain_of({certs[0], certs[1], certs[2], certs[3]});
        fwCerts out(0);
        ASSERT_EQ(fwCerts_Sort(&in, &out), 0);
        // The unrelated root stands on no path from the end entity.
        EXPECT_EQ(subjects(out), want);
    } while (std::next_permutation(certs.begin(), certs.end()));
}

TEST(AnchorChainOrder, RefusesWhatCannotBeAChain)
{
    ToolCerts tool;
    Bytes a = tool.self_signed(test_key("ec"), "/CN=Loop A");
    // a is self-signed; b is issued by a, then a_by_b reissues A under b, so each certificate
    // names the other as issuer and no self-signed top exists.
    Bytes b = tool.issued(test_key("rsa1024"), "/CN=Loop B", tool.pem_file("a", a), test_key("ec"));
    Bytes a_by_b = tool.issued(test_key("ec"), "/CN=Loop A", tool.pem_file("b", b), test_key("rsa1024"));
    auto cert_a = shared_cert(a_by_b), cert_b = shared_cert(b);
    fwCerts loop = chain_of({cert_a.get(), cert_b.get()});
    fwCerts out(0);
    EXPECT_EQ(fwCerts_Sort(&loop, &out), -1);
    // Three slots, none filled.
    fwCerts empty(3);
    EXPECT_EQ(fwCerts_Sort(&empty, &out), -1);
    EXPECT_EQ(fwCerts_Sort(nullptr, &out), -1);
    EXPECT_EQ(fwCerts_Sort(&loop, nullptr), -1);

    // One self-signed certificate is a chain of its own, holes aside.
    auto root = shared_cert(HolderPki::get().root);
    fwCerts one(3);
    fwSavePKobj(root.get());
    one.Set(2, root.get());
    ASSERT_EQ(fwCerts_Sort(&one, &out), 0);
    EXPECT_EQ(out.Count(), 1);
    EXPECT_EQ(out.Get(0), root.get());
}

// Two root certificates share the name; the authority key identifier picks
// the one whose key signed.
TEST(AnchorChainOrder, KeyIdentifierPicksTheIssuerAmongEqualNames)
{
    const HolderPki &pki = HolderPki::get();
    auto root = shared_cert(pki.root), rekeyed = shared_cert(pki.root_rekeyed),
         inter = shared_cert(pki.inter);
    ASSERT_NE(inter->AuthorityKeyId(), nullptr);
    fwCerts in = chain_of({rekeyed.get(), root.get()});
    // rekeyed at index 0 carries the same name as root, but only root at index 1 has the key
    // identifier inter names.
    EXPECT_EQ(fwCerts_FindIssuer(in, *inter), 1);
    EXPECT_EQ(fwCerts_FindCertWithSubjectKId(in, *inter->AuthorityKeyId()), 1);
    // inter issued neither root, so no subordinate is found.
    EXPECT_EQ(fwCerts_FindSubordinate(in, inter.get()), -1);
    EXPECT_EQ(fwCerts_FindSubordinate(in, nullptr), -1);
}

} // namespace
