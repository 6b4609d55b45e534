// Path and signature validation of a three-level chain of 2048-bit RSA
// certificates over SHA-256 (leaf, intermediate, root), against the TLS
// library's chain check on the same certificates, in the same run:
//   fwValidateChain with the path and signature steps on the decoded chain
//   X509_verify_cert with the root trusted and the intermediate untrusted
// Both verify two signatures (the root's own is trusted, not checked) and
// read every certificate's dates and CA properties. The run ends with the
// ratio of the two times.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cert/x509/fwCerts.h"
#include "trust/validate/validate_chain.h"

namespace {

struct Issued {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
};

void add_ext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate of a new key, signed by issuer (itself when null).
Issued make(const char *cn, const Issued *issuer, bool ca, long serial)
{
    Issued out;
    out.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    out.cert = X509_new();
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Example"),
                               -1, -1, 0);
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
    X509_set_subject_name(out.cert, name);
    X509_set_issuer_name(out.cert, issuer ? X509_get_subject_name(issuer->cert) : name);
    X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), 30L * 24 * 3600);
    X509_set_pubkey(out.cert, out.key);
    X509 *signer = issuer ? issuer->cert : out.cert;
    add_ext(out.cert, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add_ext(out.cert, signer, NID_key_usage,
            ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    add_ext(out.cert, signer, NID_subject_key_identifier, "hash");
    add_ext(out.cert, signer, NID_authority_key_identifier, "keyid");
    X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256());
    X509_NAME_free(name);
    return out;
}

fwCert *decoded(X509 *cert)
{
    unsigned char *der = nullptr;
    int len = i2d_X509(cert, &der);
    auto *out = new fwCert(der, static_cast<unsigned>(len));
    OPENSSL_free(der);
    return out;
}

struct Fixture {
    Issued root, inter, leaf;
    fwCerts chain{0};
    X509_STORE *store = X509_STORE_new();
    STACK_OF(X509) *untrusted = sk_X509_new_null();

    Fixture()
        : root(make("Bench Root", nullptr, true, 1)), inter(make("Bench Inter", &root, true, 2)),
          leaf(make("leaf.bench.test", &inter, false, 3))
    {
        chain.Add(decoded(leaf.cert));
        chain.Add(decoded(inter.cert));
        chain.Add(decoded(root.cert));
        X509_STORE_add_cert(store, root.cert);
        sk_X509_push(untrusted, inter.cert);
    }
};

Fixture &fixture()
{
    static Fixture *f = new Fixture;
    return *f;
}

void BM_fwValidatePath_and_Signatures(benchmark::State &state)
{
    Fixture &f = fixture();
    fwChainCheck check;
    check.chain = &f.chain;
    check.steps = fwValCerts_PATH | fwValCerts_SIGNATURES;
    for (auto _ : state) {
        if (fwValidateChain(check) != 0)
            state.SkipWithError("the chain did not validate");
    }
}
BENCHMARK(BM_fwValidatePath_and_Signatures);

void BM_X509_verify_cert(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, f.store, f.leaf.cert, f.untrusted);
        if (X509_verify_cert(ctx) != 1)
            state.SkipWithError("X509_verify_cert failed");
        X509_STORE_CTX_free(ctx);
    }
}
BENCHMARK(BM_X509_verify_cert);

// The console report, then the ratio of the library's CPU time to the TLS
// library's: of the medians when the run was repeated, else of the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration)
                times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            else if (run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::map<std::string, double> &times = medians_.size() == 2 ? medians_ : times_;
        auto ours = times.find("BM_fwValidatePath_and_Signatures");
        auto theirs = times.find("BM_X509_verify_cert");
        if (ours != times.end() && theirs != times.end() && theirs->second > 0)
            printf("ratio fwValidatePath+fwValidateSignatures / X509_verify_cert (CPU%s): %.3f\n",
                   &times == &medians_ ? ", medians" : "", ours->second / theirs->second);
    }

private:
    std::map<std::string, double> times_, medians_;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
