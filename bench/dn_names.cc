// A distinguished name of 5 RDNs against the TLS library's X509_NAME, in
// pairs whose ratio one run gives:
//   fwDN from text, fwDN from DER      d2i_X509_NAME
//   DerEncode (first, kept)            i2d_X509_NAME
//   GetStr (first, kept)               X509_NAME_print_ex (RFC 2253)
//   Equal                              X509_NAME_cmp
// A DN makes its DER and text once and keeps them; "first" measures the
// making (what the first request of a DN costs), "kept" a later request.
// X509_NAME keeps the encoding it was decoded from and a canonical form for
// comparisons, both made by d2i.
#include <benchmark/benchmark.h>

#include <openssl/bio.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "cert/der/fwasn_codec.h"
#include "cert/dn/dn_text.h"
#include "cert/dn/fwdn.h"

namespace {

const char kText[] = "CN=gw1.example.com,OU=Firewalls,O=Example Corp,L=Springfield,C=US";
// The same name as another writer might spell it.
const char kOtherSpelling[] = "cn=GW1.Example.com, ou=firewalls, o=Example  Corp, l=springfield, c=us";

std::vector<unsigned char> der_of(const fwDN &dn)
{
    const unsigned char *der = nullptr;
    int len = 0;
    if (dn.DerEncode(&der, &len) != 0)
        return {};
    return std::vector<unsigned char>(der, der + len);
}

X509_NAME *x509_name_of(const std::vector<unsigned char> &der)
{
    const unsigned char *p = der.data();
    return d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size()));
}

void BM_fwDN_parse_text(benchmark::State &state)
{
    for (auto _ : state) {
        fwDN dn(kText);
        benchmark::DoNotOptimize(dn.GetName());
    }
}
BENCHMARK(BM_fwDN_parse_text);

void BM_fwDN_decode_der(benchmark::State &state)
{
    const std::vector<unsigned char> der = der_of(fwDN(kText));
    for (auto _ : state) {
        fwDN dn(der.data(), static_cast<int>(der.size()));
        benchmark::DoNotOptimize(dn.GetName());
    }
}
BENCHMARK(BM_fwDN_decode_der);

void BM_d2i_X509_NAME(benchmark::State &state)
{
    const std::vector<unsigned char> der = der_of(fwDN(kText));
    for (auto _ : state) {
        X509_NAME *name = x509_name_of(der);
        benchmark::DoNotOptimize(name);
        X509_NAME_free(name);
    }
}
BENCHMARK(BM_d2i_X509_NAME);

void BM_fwDN_DerEncode_first(benchmark::State &state)
{
    const fwDN dn(kText);
    for (auto _ : state) {
        hvBinBuf der;
        fwASN_EncodeBuf(*dn.GetName(), der, 1);
        benchmark::DoNotOptimize(der.Data());
    }
}
BENCHMARK(BM_fwDN_DerEncode_first);

void BM_fwDN_DerEncode_kept(benchmark::State &state)
{
    const fwDN dn(kText);
    for (auto _ : state) {
        const unsigned char *der = nullptr;
        int len = 0;
        dn.DerEncode(&der, &len);
        benchmark::DoNotOptimize(der);
    }
}
BENCHMARK(BM_fwDN_DerEncode_kept);

void BM_i2d_X509_NAME(benchmark::State &state)
{
    X509_NAME *name = x509_name_of(der_of(fwDN(kText)));
    unsigned char buf[512];
    for (auto _ : state) {
        unsigned char *p = buf;
        benchmark::DoNotOptimize(i2d_X509_NAME(name, &p));
    }
    X509_NAME_free(name);
}
BENCHMARK(BM_i2d_X509_NAME);

void BM_fwDN_GetStr_first(benchmark::State &state)
{
    const fwDN dn(kText);
    for (auto _ : state) {
        fwString text;
        fwDN_Name2Str(dn.GetName()->get(), text, false);
        benchmark::DoNotOptimize(text.getstr());
    }
}
BENCHMARK(BM_fwDN_GetStr_first);

void BM_fwDN_GetStr_kept(benchmark::State &state)
{
    const fwDN dn(kText);
    for (auto _ : state)
        benchmark::DoNotOptimize(dn.GetStr());
}
BENCHMARK(BM_fwDN_GetStr_kept);

void BM_X509_NAME_print_ex(benchmark::State &state)
{
    X509_NAME *name = x509_name_of(der_of(fwDN(kText)));
    BIO *out = BIO_new(BIO_s_mem());
    for (auto _ : state) {
        (void)BIO_reset(out);
        benchmark::DoNotOptimize(X509_NAME_print_ex(out, name, 0, XN_FLAG_RFC2253));
    }
    BIO_free(out);
    X509_NAME_free(name);
}
BENCHMARK(BM_X509_NAME_print_ex);

void BM_fwDN_Equal(benchmark::State &state)
{
    const fwDN a(kText), b(kOtherSpelling);
    if (a.Equal(b) != 1)
        state.SkipWithError("the two spellings are not equal");
    for (auto _ : state)
        benchmark::DoNotOptimize(a.Equal(b));
}
BENCHMARK(BM_fwDN_Equal);

void BM_X509_NAME_cmp(benchmark::State &state)
{
    X509_NAME *a = x509_name_of(der_of(fwDN(kText)));
    X509_NAME *b = x509_name_of(der_of(fwDN(kOtherSpelling)));
    if (X509_NAME_cmp(a, b) != 0)
        state.SkipWithError("the two spellings are not equal");
    for (auto _ : state)
        benchmark::DoNotOptimize(X509_NAME_cmp(a, b));
    X509_NAME_free(a);
    X509_NAME_free(b);
}
BENCHMARK(BM_X509_NAME_cmp);

} // namespace

BENCHMARK_MAIN();
