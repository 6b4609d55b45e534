// Anchors and judges arbitrary sets of certificates. The first byte says
// how many of the certificates that follow (a chain buffer) a key holder
// trusts as root CAs, the rest are the received chain in the order given;
// the holder's one key carries all of them as its chain. Anchoring, the
// trust decision and the principal-name query must end without fault, and
// a root CA they name must be one of the holder's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/debug/debug.h"
#include "cert/x509/fwCerts.h"
#include "support/fuzz_quiet.h"
#include "trust/anchor/chain_order.h"
#include "trust/anchor/fix_chain.h"
#include "trust/holder/fwSWKeyHolder.h"

static void check_known(fwKeyHolder *holder, fwRootCA *ca)
{
    if (ca && holder->CAByName(ca->Name()) == nullptr && holder->CAByDN(ca->DN()) == nullptr)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    int trusted = data[0] % 4;
    fwCerts *certs = fwCerts_buf2Certs(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    if (!certs)
        return 0;
    fwKeyHolder *holder = fwKeyHolder_New();
    fwCerts chain(0);
    fwRootCA *first_ca = nullptr;
    for (int i = 0; i <= certs->Top(); ++i) {
        fwCert *cert = certs->Get(i);
        if (i < trusted) {
            auto *ca = new fwRootCA(nullptr, cert, 0, 0, 255, nullptr, 0, nullptr, 0);
            holder->AddCA(ca);
            first_ca = first_ca ? first_ca : ca;
            fwFreePKobj(ca);
        } else {
            fwSavePKobj(cert);
            chain.Add(cert);
        }
    }
    auto *key = new fwCertifiedKey("k", certs, first_ca, nullptr, 255, nullptr, 0);
    holder->AddCertKey(key);
    fwFreePKobj(key);

    fwCerts out(0);
    check_known(holder, holder->IsChainTrusted(chain, out));
    fwCerts sorted(0);
    fwCerts_Sort(&chain, &sorted);
    fwCerts anchored(chain);
    check_known(holder, fwCert_FixChain(anchored, *holder));
    char name[32];
    fwCerts queried(chain);
    if (queried.Count() > 0)
        fwCert_IsMsEnterprise(&queried, holder, name, sizeof(name));

    fwFreePKobj(holder);
    fwCerts_Free(certs);
    return 0;
}
