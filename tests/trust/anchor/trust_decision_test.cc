#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "support/test_keys.h"
#include "trust/anchor/anchor_test_support.h"
#include "trust/anchor/cert_fetcher.h"

namespace {

// The PEM of a certificate's DER.
std::string pem_text(const Bytes &der)
{
    X509Ptr x509 = x509_of(der);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x509.get());
    char *data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(len));
    BIO_free(bio);
    return text;
}

// The verdict of "openssl verify" on the chain: the first name is the
// certificate checked, the others are offered as untrusted; partial lets a
// trusted intermediate end the path.
bool openssl_trusts(const std::vector<std::string> &trusted, const std::vector<std::string> &chain,
                    bool partial)
{
    TempDir dir;
    std::string ca_pem, untrusted_pem;
    for (const std::string &name : trusted)
        ca_pem += pem_text(der_of(name));
    for (size_t i = 1; i < chain.size(); ++i)
        untrusted_pem += pem_text(der_of(chain[i]));
    std::string untrusted =
        chain.size() > 1 ? " -untrusted " + dir.write("untrusted.pem", untrusted_pem) : "";
    CommandResult r = run("openssl verify " + std::string(partial ? "-partial_chain " : "") + "-CAfile " +
                          dir.write("trusted.pem", ca_pem) + untrusted + " " +
                          dir.write("checked.pem", pem_text(der_of(chain[0]))) + " 2>&1");
    return r.status == 0;
}

struct TrustCase {
    std::vector<std::string> trusted;
    std::vector<std::string> chain; // end entity first, for the reference
    std::vector<std::string> given; // the order handed over; empty: chain
    const char *anchor;             // "" for not trusted
    const char *canonical;
    bool partial; // the reference must accept a trusted intermediate
};

TEST(AnchorTrustDecision, AgreesWithTheReferenceOverChainOrders)
{
    const TrustCase cases[] = {
        {{"root"}, {"leaf", "inter", "root"}, {}, "root", "leaf inter root", false},
        {{"root"}, {"leaf", "inter", "root"}, {"root", "leaf", "inter"}, "root", "leaf inter root", false},
        {{"root"}, {"leaf", "inter"}, {"inter", "leaf"}, "root", "leaf inter root", false},
        {{"root"}, {"deep", "sub", "inter"}, {"sub", "inter", "deep"}, "root", "deep sub inter root", false},
        // The peer's top carries the root's name but not its key: the
        // intermediate below is still signed by the trusted root.
        {{"root"}, {"leaf", "inter", "rekeyed"}, {}, "root", "leaf inter root", false},
        // A trusted intermediate: the chain ends in its own certificate.
        {{"inter"}, {"deep", "sub", "inter"}, {}, "inter", "deep sub inter", true},
        {{"sub", "root"}, {"deep", "sub", "inter", "root"}, {}, "sub", "deep sub", true},
        {{"root"}, {"root"}, {}, "root", "root", false},
        {{"root"}, {"leaf"}, {}, "", "", false},
        {{"root"}, {"other"}, {}, "", "", false},
        {{"other"}, {"leaf", "inter", "root"}, {}, "", "", false},
    };
    for (const TrustCase &c : cases) {
        TrustingHolder trusting(c.trusted);
        fwCerts given = chain_named(c.given.empty() ? c.chain : c.given);
        fwCerts out(0);
        fwRootCA *ca = trusting.holder->IsChainTrusted(given, out);
        std::string label = ::testing::PrintToString(c.given.empty() ? c.chain : c.given) + " trusting " +
                            ::testing::PrintToString(c.trusted);
        EXPECT_STREQ(ca ? ca->Name() : "", c.anchor) << label;
        EXPECT_EQ(names_of(out), c.canonical) << label;
        if (ca) {
            EXPECT_EQ(out.Get(out.Top()), ca->Cert())
                << label << ": the CA's own certificate, not the peer's";
        }
        EXPECT_EQ(openssl_trusts(c.trusted, c.chain, c.partial), ca != nullptr) << label;
    }
}

TEST(AnchorTrustDecision, CanonicalChainKeepsOrDropsTheTrustedLevel)
{
    TrustingHolder trusting({"root"});
    fwKeyHolder_imp *imp = trusting.holder->imp();
    fwRootCA *root = trusting.holder->CAByName("root");
    fwCerts sorted = chain_named({"deep", "sub", "inter", "root"});
    struct Case {
        int level;
        TrustType trust;
        const char *out;
    } cases[] = {
        {2, TRUST_SIGNED_BY_CA, "deep sub inter root"},
        {3, TRUST_IS_CA, "deep sub inter root"},
        {-1, TRUST_IS_CA, "leaf"},
        {2, TRUST_NONE, "leaf"},
    };
    for (const Case &c : cases) {
        fwCerts out = chain_named({"leaf"});
        imp->CanonizeChain(root, sorted, out, c.level, c.trust);
        EXPECT_EQ(names_of(out), c.out) << c.level << " " << c.trust;
    }
    fwCerts out = chain_named({"leaf"});
    imp->CanonizeChain(nullptr, sorted, out, 2, TRUST_SIGNED_BY_CA);
    EXPECT_EQ(names_of(out), "leaf");
}

TEST(AnchorTrustDecision, CopyAndTruncateKeepEveryCertificateAboveAHole)
{
    fwCerts holed(4);
    auto leaf = shared_cert(der_of("leaf")), root = shared_cert(der_of("root"));
    fwSavePKobj(leaf.get());
    holed.Set(0, leaf.get());
    fwSavePKobj(root.get());
    holed.Set(2, root.get());
    fwCerts dst = chain_named({"other"});
    EXPECT_EQ(fwKeyHolder::CopyChain(holed, dst), 0);
    EXPECT_EQ(names_of(dst), "leaf root");

    fwCerts empty(2);
    EXPECT_EQ(fwKeyHolder::CopyChain(empty, dst), -1);
    EXPECT_EQ(names_of(dst), "leaf root") << "left as it was";

    fwKeyHolder_imp::TruncateChain(dst, 1);
    EXPECT_EQ(names_of(dst), "leaf");
    fwKeyHolder_imp::TruncateChain(dst, 0);
    EXPECT_EQ(dst.Count(), 0);
    fwKeyHolder_imp::TruncateChain(dst, 0);
}

TEST(AnchorTrustDecision, IssuerFromTheReceivedChainMustHaveSigned)
{
    TrustingHolder trusting({"root"});
    fwKeyHolder_imp *imp = trusting.holder->imp();
    fwCerts received = chain_named({"rekeyed", "inter", "root", "leaf"});
    fwCerts sorted = chain_named({"leaf", "inter"});
    // The re-keyed root carries the right name but did not sign.
    EXPECT_EQ(imp->AddIssuerFromOriginalChain(received, sorted, 1, 0), -1);
    EXPECT_EQ(imp->AddIssuerFromOriginalChain(received, sorted, 1, 9), 2);
    EXPECT_EQ(names_of(sorted), "leaf inter root");
    EXPECT_EQ(imp->AddIssuerFromOriginalChain(received, sorted, 7, 3), -1);
}

int g_fetches = 0;
int count_fetch(const fwGeneralName *, fwCert_fetch_cb cb, void *opaque)
{
    ++g_fetches;
    return cb(nullptr, opaque);
}

// A chain of n certificates made in process, each issued by the next and
// naming a place to fetch its issuer from; the top's issuer is missing, so
// reaching the top would start fetches. All share one key, which does not
// matter to an untrusted chain.
fwCerts long_chain(int n)
{
    PkeyPtr key = read_key(test_key("ec"));
    fwCerts chain(0);
    for (int i = 0; i < n; ++i) {
        X509 *x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), i + 1);
        std::string subject = "L" + std::to_string(i);
        std::string issuer = "L" + std::to_string(i + 1);
        auto set_cn = [](X509_NAME *name, const std::string &cn) {
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
        };
        set_cn(X509_get_subject_name(x), subject);
        set_cn(X509_get_issuer_name(x), issuer);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400);
        X509_set_pubkey(x, key.get());
        for (auto [nid, value] : {std::pair<int, const char *>{NID_basic_constraints, "CA:TRUE"},
                                  {NID_info_access, "caIssuers;URI:http://ca.example.test/x.crt"}}) {
            X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
        X509_sign(x, key.get(), EVP_sha256());
        unsigned char *der = nullptr;
        int len = i2d_X509(x, &der);
        chain.Add(new fwCert(der, static_cast<unsigned>(len)));
        OPENSSL_free(der);
        X509_free(x);
    }
    return chain;
}

// 120 levels, none trusted: the search ends at level 100 and fetches
// nothing.
TEST(AnchorTrustDecision, LongChainStopsAtLevelOneHundredWithoutFetching)
{
    fwCerts chain = long_chain(120);
    TrustingHolder trusting({"root"}, 2);
    fwCert_add_fetcher(count_fetch, 0);
    g_fetches = 0;
    fwCerts out(0);
    EXPECT_EQ(trusting.holder->IsChainTrusted(chain, out), nullptr);
    EXPECT_EQ(g_fetches, 0);
    EXPECT_EQ(out.Count(), 0);

    // The same chain cut to 50 reaches its top and fetches, a few at most.
    fwCerts short_chain(0);
    for (int i = 0; i < 50; ++i) {
        fwSavePKobj(chain.Get(i));
        short_chain.Add(chain.Get(i));
    }
    EXPECT_EQ(trusting.holder->IsChainTrusted(short_chain, out), nullptr);
    EXPECT_GT(g_fetches, 0);
    EXPECT_LE(g_fetches, 4);
    fwCert_free_fetchers();
}

} // namespace
