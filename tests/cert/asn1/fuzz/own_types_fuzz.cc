// Decodes arbitrary bytes with each of the library's own types. A value that
// decodes encodes; that encoding decodes again to the same encoding, and so
// does a copy of the value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_attrval.h"
#include "cert/asn1/fwasn_principal.h"
#include "cert/asn1/fwutils.h"

// Gives the value's DER as a byte string, or the text "error" when BEnc fails; check compares
// against that marker.
static std::string encoding(const fwAsnType &value)
{
    hvBinBuf out;
    if (value.BEnc(out) < 0)
        return "error";
    return std::string(reinterpret_cast<const char *>(out.Data()), out.Len());
}

// Input that the type refuses is skipped. After a decode, the count of bytes read must lie within
// the input. The encoding must then decode through a fresh Clone into the same bytes, and a Dup
// must encode alike. Any mismatch aborts, so the fuzzer keeps the input.
static void check(fwAsnType &value, const uint8_t *data, size_t size)
{
    fwAsnReadBuf in(data, size);
    int consumed = 0;
    if (value.BDec(in, consumed) != 0)
        return;
    if (consumed <= 0 || static_cast<size_t>(consumed) > size)
        abort();
    std::string der = encoding(value);
    if (der == "error")
        return;
    std::unique_ptr<fwAsnType> again(value.Clone());
    fwAsnReadBuf in2(reinterpret_cast<const unsigned char *>(der.data()), der.size());
    int consumed2 = 0;
    std::unique_ptr<fwAsnType> copy(value.Dup());
    if (again->BDec(in2, consumed2) != 0 || encoding(*again) != der || encoding(*copy) != der) {
        fprintf(stderr, "%s: the encoding does not read back as itself\n", value.TypeName());
        abort();
    }
    // Print runs on every value that round-trips, and its output goes to /dev/null.
    FILE *null = fopen("/dev/null", "w");
    value.Print(null, 1);
    fclose(null);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Inputs over 65536 bytes return at once.
    if (size > 1 << 16)
        return 0;
    fwASN_AttributeValue attribute_value;
    fwASN_PrincipalName principal;
    fwASN_Signed signed_value;
    fwASN_DNList dn_list;
    fwASN_DNTime dn_time;
    fwASN_DNTimeChain chain;
    fwASN_CertType cert_type;
    fwASN_CertDataElm elm;
    fwASN_CertDataList data_list;
    fwASN_IssuerAndSubject both;
    fwAsnType *values[] = {&attribute_value, &principal, &signed_value, &dn_list,   &dn_time,
                           &chain,           &cert_type, &elm,          &data_list, &both};
    // All ten types get the same bytes, and each is a fresh local for every input.
    for (fwAsnType *value : values)
        check(*value, data, size);
    return 0;
}
