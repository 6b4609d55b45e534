// Reads arbitrary bytes as a CRMF CertTemplate into a template: what was
// read prepares back into a CertTemplate unless an extension cannot be
// composed.
#include <cstddef>
#include <cstdint>

#include "base/debug/debug.h"
#include "cert/der/fwasn_codec.h"
#include "cert/template/fwCertTemplate.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    fw_seterrorfunc(quiet, nullptr);
    fwASN_CertTemplate crmf;
    if (fwASN_DecodeBuf(crmf, reinterpret_cast<const char *>(data), static_cast<int>(size)) != 0)
        return 0;
    fwCertTemplate tmpl;
    tmpl.Set(crmf);
    fwASN_CertTemplate again;
    tmpl.Prepare_fwASN_CertTemplate(again, nullptr);
    tmpl.MatchCert(nullptr);
    return 0;
}
