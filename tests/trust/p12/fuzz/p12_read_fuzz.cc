// Reads arbitrary bytes as a PKCS#12 file without a password and with
// "abcd": a read that succeeds gives chains of real certificates with a
// valid anchor, and its keys write out and read back again. The same bytes
// go into a key holder: a failed read leaves it empty, and a filled holder
// writes out and reads back into another with as many keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/debug/debug.h"
#include "support/fuzz_quiet.h"
#include "trust/holder/fwKeyHolder.h"
#include "trust/holder/fwSWKeyHolder.h"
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
        for (const auto &cert : key.chain)
            if (!cert)
                abort();
    }
}

static int key_count(fwKeyHolder *holder)
{
    int n = 0;
    fwCertKey_iterator *keys = holder->CertKeys();
    for (; keys->Curr(); keys->Next())
        if (!keys->Curr()->Key())
            abort();
        else
            ++n;
    delete keys;
    return n;
}

static void through_holder(const uint8_t *data, size_t size, const char *password)
{
    fwKeyHolder *holder = fwKeyHolder_New();
    fwString text;
    hvBinBuf buf(data, static_cast<uint32_t>(size));
    if (fwPKCS12_2KeyHolder(buf, password, holder, text) != 0) {
        if (text.length() == 0 || key_count(holder) != 0 || holder->HasRootCAs())
            abort();
        fwFreePKobj(holder);
        return;
    }
    hvBinBuf out;
    fwKeyHolder *again = fwKeyHolder_New();
    if (fwKeyHolder_2PKCS12(out, "abcd", PKCS12_ENC_3DES, 1, holder, text) != 0 ||
        fwPKCS12_2KeyHolder(out, "abcd", again, text) != 0 || key_count(again) != key_count(holder))
        abort();
    fwFreePKobj(again);
    fwFreePKobj(holder);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    for (const char *password : {static_cast<const char *>(nullptr), "abcd"}) {
        through_holder(data, size, password);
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
