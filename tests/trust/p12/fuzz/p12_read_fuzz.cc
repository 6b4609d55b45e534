// Reads arbitrary bytes as a PKCS#12 file without a password and with
// "abcd": a read that succeeds gives chains of real certificates with a
// valid anchor, and its keys write out and read back again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/debug/debug.h"
#include "support/fuzz_quiet.h"
#include "trust/p12/fwPKCS12.h"
#include "trust/p12/internal/p12_contents.h"

static void check(const p12__contents &contents)
{
    for (const p12__cert &entry : contents.certs)
        if (!entry.cert || !entry.cert->OK())
            abort();
    for (const p12__key &key : contents.keys) {
        if (!key.key || (key.chain.empty() != (key.anchor < 0)) ||
            key.anchor >= static_cast<int>(contents.certs.size()))
            abort();
        for (const fwCert *cert : key.chain)
            if (!cert)
                abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    for (const char *password : {static_cast<const char *>(nullptr), "abcd"}) {
        p12__contents contents;
        fwString text;
        if (p12__read(data, size, password, contents, text) != 0) {
            if (text.length() == 0)
                abort();
            continue;
        }
        check(contents);
        hvBinBuf out;
        if (p12__write(contents, "abcd", PKCS12_ENC_3DES, 1, out, text) != 0)
            abort();
        p12__contents again;
        if (p12__read(out.Data(), out.Len(), "abcd", again, text) != 0 ||
            again.keys.size() != contents.keys.size())
            abort();
        check(again);
    }
    return 0;
}
