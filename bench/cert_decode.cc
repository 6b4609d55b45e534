// Certificate decoding against the TLS library's own decoder, and a serial
// look-up in a CRL of 100,000 entries against the library's look-up in
// the same CRL. Run both pairs in one run and compare their times.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <vector>

#include "cert/crl/fwCRL.h"
#include "cert/x509/fwCert.h"

namespace {

// Generates one EC P-256 key on the first call and returns that same pointer afterwards, so key
// generation happens once per process and stays out of every timed loop; the leaf and the CRL are
// both signed with it.
EVP_PKEY *bench_key()
{
    static EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    return key;
}

// Copies the len bytes of a buffer the TLS library allocated into a vector and frees the buffer; a
// failed encoding (len of zero or less) gives an empty vector.
std::vector<unsigned char> der_of(int len, unsigned char *der)
{
    std::vector<unsigned char> bytes(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return bytes;
}

// A self-signed leaf with the extensions a server certificate carries.
const std::vector<unsigned char> &leaf_der()
{
    // Built once by a lambda run on the first call, so both decode benchmarks parse the very same
    // encoding.
    static const std::vector<unsigned char> der = [] {
        X509 *x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 0x1234);
        X509_NAME *name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("bench.test"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("Example"), -1, -1, 0);
        // The issuer name is the subject name and the same key signs it below, which makes the
        // certificate self-signed.
        X509_set_issuer_name(x, name);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        // Valid from now until 86400 seconds (one day) later.
        X509_gmtime_adj(X509_getm_notAfter(x), 86400);
        X509_set_pubkey(x, bench_key());
        X509V3_CTX ctx;
        // Issuer and subject are both x, so extensions that refer to the issuer resolve against
        // the certificate itself.
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        for (auto [nid, value] :
             {std::pair{NID_basic_constraints, "critical,CA:FALSE"},
              std::pair{NID_key_usage, "digitalSignature"}, std::pair{NID_ext_key_usage, "serverAuth"},
              std::pair{NID_subject_alt_name, "DNS:bench.test,DNS:www.bench.test"},
              std::pair{NID_crl_distribution_points, "URI:http://crl.bench.test/a.crl"}}) {
            X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(x, ext, -1);
            // X509_add_ext keeps its own copy, so the extension built here is freed straight away.
            X509_EXTENSION_free(ext);
        }
        // Signed only after every field and extension is set, because the signature covers the
        // encoding as it stands at this point.
        X509_sign(x, bench_key(), EVP_sha256());
        unsigned char *out = nullptr;
        // With out set to null, i2d allocates the buffer itself; der_of then copies it and frees
        // it.
        int len = i2d_X509(x, &out);
        X509_free(x);
        return der_of(len, out);
    }();
    return der;
}

// Number of revoked entries; it also sets the upper end of the serial range that both lookup
// benchmarks cycle through.
const int kEntries = 100000;

// A CRL of serials 1000, 1003, 1006, ...
const std::vector<unsigned char> &crl_der()
{
    static const std::vector<unsigned char> der = [] {
        X509_CRL *crl = X509_CRL_new();
        X509_CRL_set_version(crl, 1);
        X509_NAME *name = X509_NAME_new();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("bench CA"), -1, -1, 0);
        X509_CRL_set_issuer_name(crl, name);
        X509_NAME_free(name);
        // One timestamp is used as the last update and as every entry's revocation date; the
        // setters keep copies, so it is freed after the loop.
        ASN1_TIME *now = ASN1_TIME_set(nullptr, 1893456000);
        X509_CRL_set1_lastUpdate(crl, now);
        for (int i = 0; i < kEntries; ++i) {
            X509_REVOKED *entry = X509_REVOKED_new();
            ASN1_INTEGER *serial = ASN1_INTEGER_new();
            // Entry i gets serial 1000 + 3i: i = 0 gives 1000 and i = 99,999 gives 300,997.
            ASN1_INTEGER_set(serial, 1000 + 3L * i);
            X509_REVOKED_set_serialNumber(entry, serial);
            X509_REVOKED_set_revocationDate(entry, now);
            ASN1_INTEGER_free(serial);
            // add0 hands the entry to the CRL, which frees it together with the CRL.
            X509_CRL_add0_revoked(crl, entry);
        }
        ASN1_TIME_free(now);
        X509_CRL_sign(crl, bench_key(), EVP_sha256());
        unsigned char *out = nullptr;
        int len = i2d_X509_CRL(crl, &out);
        X509_CRL_free(crl);
        return der_of(len, out);
    }();
    return der;
}

void BM_CertDecode_Library(benchmark::State &state)
{
    const std::vector<unsigned char> &der = leaf_der();
    for (auto _ : state) {
        // Each pass decodes the same bytes and then frees the object, so the time covers
        // allocation, parsing and release.
        auto *cert = new fwCert(der.data(), static_cast<unsigned>(der.size()));
        benchmark::DoNotOptimize(cert->OK());
        fwCert_Free(cert);
    }
}
BENCHMARK(BM_CertDecode_Library);

void BM_CertDecode_TlsLibrary(benchmark::State &state)
{
    const std::vector<unsigned char> &der = leaf_der();
    for (auto _ : state) {
        const unsigned char *p = der.data();
        // d2i moves p past the bytes it parsed, so p is set back to the start of the buffer on
        // every pass.
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        benchmark::DoNotOptimize(x);
        X509_free(x);
    }
}
BENCHMARK(BM_CertDecode_TlsLibrary);

// Looks up listed and unlisted serials in turn.
void BM_CrlLookup_Library(benchmark::State &state)
{
    const std::vector<unsigned char> &der = crl_der();
    // The CRL is decoded once, outside the timed loop, so only the lookups are measured.
    fwPKobjPtr<fwCRL> crl(new fwCRL(der.data(), static_cast<unsigned>(der.size())));
    int serial = 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(crl->IsEntryExist(serial));
        // Serials go up by one from 1000 to 301000 and then start again at 1000, so in every three
        // consecutive serials one is listed and two are not.
        serial = serial < 1000 + 3 * kEntries ? serial + 1 : 1000;
    }
}
BENCHMARK(BM_CrlLookup_Library);

void BM_CrlLookup_TlsLibrary(benchmark::State &state)
{
    const std::vector<unsigned char> &der = crl_der();
    const unsigned char *p = der.data();
    X509_CRL *crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    // A single integer is reused and given a new value on each pass, so the timed loop makes no
    // allocation.
    ASN1_INTEGER *serial = ASN1_INTEGER_new();
    long value = 1000;
    X509_REVOKED *entry = nullptr;
    X509_CRL_get0_by_serial(crl, &entry, serial); // sorts the list once, outside the loop
    for (auto _ : state) {
        ASN1_INTEGER_set(serial, value);
        benchmark::DoNotOptimize(X509_CRL_get0_by_serial(crl, &entry, serial));
        // Same cycle as BM_CrlLookup_Library, so both sides look up the same sequence of serials.
        value = value < 1000 + 3L * kEntries ? value + 1 : 1000;
    }
    ASN1_INTEGER_free(serial);
    X509_CRL_free(crl);
}
BENCHMARK(BM_CrlLookup_TlsLibrary);

} // namespace

BENCHMARK_MAIN();
