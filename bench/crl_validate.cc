// Full validation with revocation of a three-level chain of 2048-bit RSA
// certificates (leaf, intermediate, root) whose two CRLs list 10,000
// revoked serials each, against the TLS library's chain check with CRL
// checking on every level, in the same run:
//   fwCert_ValCerts with every step, both CRLs in the CRL cache
//   X509_verify_cert with X509_V_FLAG_CRL_CHECK_ALL, both CRLs in the store
// Neither certificate below the root is revoked, so both sides search
// each CRL in full and verify two certificate signatures. The run ends
// with the ratio of the two times.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "trust/crlcache/fwCRLCache.h"
#include "trust/validate/chain_validate.h"

namespace {

constexpr int kEntries = 10000;

// One level of the chain: its key, its certificate and, for a CA, the CRL
// it issued.
struct Level {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    X509_CRL *crl = nullptr;
};

X509_NAME *name_of(const std::string &cn)
{
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Example"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.c_str()),
                               -1, -1, 0);
    return name;
}

// A certificate for a new key under the issuer (self-signed without one),
// a CA's with the key usages a CRL issuer needs.
Level certify(const std::string &cn, const Level *issuer, bool ca, long serial)
{
    Level l;
    l.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    l.cert = X509_new();
    X509_NAME *subject = name_of(cn);
    X509_set_version(l.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(l.cert), serial);
    X509_set_subject_name(l.cert, subject);
    X509_set_issuer_name(l.cert, issuer != nullptr ? X509_get_subject_name(issuer->cert) : subject);
    X509_NAME_free(subject);
    X509_gmtime_adj(X509_getm_notBefore(l.cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(l.cert), 365L * 86400);
    X509_set_pubkey(l.cert, l.key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer != nullptr ? issuer->cert : l.cert, l.cert, nullptr, nullptr, 0);
    const std::pair<int, const char *> exts[] = {
        {NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE"},
        {NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature"},
    };
    for (const auto &[nid, value] : exts) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(l.cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(l.cert, issuer != nullptr ? issuer->key : l.key, EVP_sha256());
    return l;
}

// The CA's CRL of kEntries serials, none of them a certificate of the
// chain, valid from a day ago to a day ahead.
void issue_crl(Level &ca)
{
    ca.crl = X509_CRL_new();
    X509_CRL_set_version(ca.crl, 1);
    X509_CRL_set_issuer_name(ca.crl, X509_get_subject_name(ca.cert));
    ASN1_TIME *when = X509_gmtime_adj(nullptr, -86400);
    X509_CRL_set1_lastUpdate(ca.crl, when);
    for (int i = 0; i < kEntries; ++i) {
        X509_REVOKED *entry = X509_REVOKED_new();
        ASN1_INTEGER *serial = ASN1_INTEGER_new();
        ASN1_INTEGER_set(serial, 1000000 + 7L * i);
        X509_REVOKED_set_serialNumber(entry, serial);
        X509_REVOKED_set_revocationDate(entry, when);
        ASN1_INTEGER_free(serial);
        X509_CRL_add0_revoked(ca.crl, entry);
    }
    X509_gmtime_adj(when, 86400);
    X509_CRL_set1_nextUpdate(ca.crl, when);
    ASN1_TIME_free(when);
    X509_CRL_sort(ca.crl);
    X509_CRL_sign(ca.crl, ca.key, EVP_sha256());
}

template <typename T, typename Decoded> Decoded *decode(T *object, int (*encode)(const T *, unsigned char **))
{
    unsigned char *der = nullptr;
    int len = encode(object, &der);
    auto *out = new Decoded(der, static_cast<unsigned>(len));
    OPENSSL_free(der);
    return out;
}

struct Fixture {
    Level root, inter, leaf;
    fwCerts chain{0};
    fwRootCA *ca = nullptr;
    ValidateParams params;
    X509_STORE *store = X509_STORE_new();
    STACK_OF(X509) *untrusted = sk_X509_new_null();

    Fixture()
        : root(certify("Bench CRL Root", nullptr, true, 1)),
          inter(certify("Bench CRL Inter", &root, true, 2)),
          leaf(certify("leaf.crl.bench.test", &inter, false, 3))
    {
        issue_crl(root);
        issue_crl(inter);
        for (const Level *l : {&leaf, &inter, &root})
            chain.Add(decode<X509, fwCert>(l->cert, i2d_X509));
        ca = new fwRootCA("Bench CRL Root", chain.Get(2), 1, 1, 255, nullptr, 0, nullptr, 86400);
        // Cached as a fetch would leave them: under the issuer's name, the
        // point a certificate without distribution points is looked up by.
        for (const Level *l : {&root, &inter}) {
            fwCRL *crl = decode<X509_CRL, fwCRL>(l->crl, i2d_X509_CRL);
            fwGeneralName point(crl->Issuer());
            fwCRLCache_Put(crl, &point, ca->Name(), params, ca->CrlTimeout());
            fwFreeCRL(crl);
            X509_STORE_add_crl(store, l->crl);
        }
        X509_STORE_add_cert(store, root.cert);
        X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        sk_X509_push(untrusted, inter.cert);
    }
};

Fixture &fixture()
{
    static Fixture *f = new Fixture;
    return *f;
}

void BM_fwCert_ValCerts(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        int level;
        long path_expiry, rev_expiry;
        if (fwCert_ValCerts(f.ca, &f.chain, nullptr, &path_expiry, &rev_expiry, &f.params, nullptr, 0, &level,
                            nullptr, nullptr, 15) != 0)
            state.SkipWithError("the chain did not validate");
    }
}
BENCHMARK(BM_fwCert_ValCerts);

void BM_X509_verify_cert_crl_check_all(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, f.store, f.leaf.cert, f.untrusted);
        if (X509_verify_cert(ctx) != 1)
            state.SkipWithError(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx)));
        X509_STORE_CTX_free(ctx);
    }
}
BENCHMARK(BM_X509_verify_cert_crl_check_all);

// After the console report: our CPU time over the TLS library's, of the
// medians when the run was repeated, else of the single runs.
class CrlRatio : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (median || run.run_type == Run::RT_Iteration))
                (median ? medians_ : singles_)[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        bool repeated = medians_.size() == 2;
        std::map<std::string, double> &cpu = repeated ? medians_ : singles_;
        if (cpu.count("BM_fwCert_ValCerts") == 0 || cpu["BM_X509_verify_cert_crl_check_all"] <= 0)
            return;
        printf("ratio fwCert_ValCerts / X509_verify_cert with CRL_CHECK_ALL (CPU%s): %.3f\n",
               repeated ? ", medians" : "",
               cpu["BM_fwCert_ValCerts"] / cpu["BM_X509_verify_cert_crl_check_all"]);
    }

private:
    std::map<std::string, double> singles_, medians_;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CrlRatio reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
