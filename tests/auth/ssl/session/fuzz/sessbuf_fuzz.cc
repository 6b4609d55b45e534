// Reads arbitrary bytes as a session buffer: a record comes back only from
// a buffer whose layout checks passed, and writing it gives a buffer that
// reads back to the same bytes.
//
// A buffer that carries a chain is read a second time with a key holder
// made from that chain: its first certificate as the own key's, its last as
// the root CA, and the digest in a copy of the input set to that key's. So
// the chain's certificates reach decoding and anchoring too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "auth/ssl/session/hvxssl_session.h"
#include "auth/ssl/session/internal/ssl_sessbuf.h"
#include "base/debug/debug.h"
#include "cert/x509/fwCerts.h"
#include "crypto/pk/fwPKobj.h"
#include "support/fuzz_quiet.h"
#include "trust/holder/fwSWKeyHolder.h"

using Bytes = std::vector<unsigned char>;

static Bytes to_buf(const hvxSSLsession *record)
{
    int len = hvxSSLsession_ToBuf(record, nullptr);
    if (len <= 0)
        abort();
    Bytes out(static_cast<size_t>(len));
    if (hvxSSLsession_ToBuf(record, out.data()) != len)
        abort();
    return out;
}

// A record read back writes a buffer that reads back to the same bytes.
static void check_round_trip(hvxSSLsession *record, fwKeyHolder *holder)
{
    Bytes first = to_buf(record);
    hvxSSLsession *again = hvxSSLsession_FromBuf(first.data(), static_cast<int>(first.size()), holder);
    if (!again || to_buf(again) != first)
        abort();
    hvxSSLsession_Free(again);
}

// The second reading, with a key holder made from the buffer's chain.
static void read_with_chain_holder(const uint8_t *data, size_t size, const hvxssl__sessbuf &parsed)
{
    fwCertsPtr certs(
        fwCerts_buf2Certs(reinterpret_cast<const char *>(parsed.chain), static_cast<int>(parsed.chain_len)));
    if (!certs || certs->Count() == 0 || !certs->Get(0) || !certs->Get(certs->Top()))
        return;
    fwCerts own_chain(0);
    // The list takes the shared reference over.
    own_chain.Add(fwSharePKobj(certs->Get(0)).release());
    fwPKobjPtr<fwRootCA> ca(
        new fwRootCA("root", certs->Get(certs->Top()), 0, 0, 255, nullptr, 0, nullptr, 0));
    fwPKobjPtr<fwCertifiedKey> key(new fwCertifiedKey("own", &own_chain, ca.get(), nullptr, 255, nullptr, 0));
    fwPKobjPtr<fwKeyHolder> holder(fwKeyHolder_New());
    holder->AddCA(ca.get());
    holder->AddCertKey(key.get());
    hvxSSLsession *probe = hvxSSLsession_Save(hvxSSLsession_New());
    if (hvxSSLsession_SetMD(probe, key.get()) == 0) {
        Bytes input(data, data + size);
        memcpy(&input[12], probe->md, HVXSSL_SESSION_MD_LEN);
        hvxSSLsession *record =
            hvxSSLsession_FromBuf(input.data(), static_cast<int>(input.size()), holder.get());
        if (record) {
            if (record->is_new != 0 || !hvxSSLsession_GetRootCA(record) || !hvxSSL_GetPeerCertChain(record))
                abort();
            check_round_trip(record, holder.get());
        }
        hvxSSLsession_Free(record);
    }
    hvxSSLsession_Free(probe);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    hvxssl__sessbuf parsed;
    bool well_formed = hvxssl__sessbuf_parse(data, size, &parsed) == HVXSSL_SESSBUF_OK;
    if (well_formed && parsed.chain)
        read_with_chain_holder(data, size, parsed);
    hvxSSLsession *record = hvxSSLsession_FromBuf(data, static_cast<int>(size), nullptr);
    if (!record)
        return 0;
    if (!well_formed || parsed.chain || record->references != 1 || record->is_new != 1)
        abort();
    check_round_trip(record, nullptr);
    hvxSSLsession_Free(record);
    return 0;
}
