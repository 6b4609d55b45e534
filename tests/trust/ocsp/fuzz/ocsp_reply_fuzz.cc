// Processes arbitrary OCSP replies. The input starts with a two-byte
// length (big-endian) of a chain buffer: the certificate asked about, its
// issuer and, optionally, a certificate the root CA names as its OCSP
// server; the rest is the reply. Processing must end without fault with 0,
// -991 or a failure code, and a good answer must hand back its thisUpdate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/debug/debug.h"
#include "cert/x509/fwCerts.h"
#include "support/fuzz_quiet.h"
#include "trust/holder/fwOcspServer.h"
#include "trust/holder/fwPKObjects.h"
#include "trust/holder/fwRootCA.h"
#include "trust/ocsp/hvOcsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    size_t chain_len = static_cast<size_t>(data[0]) << 8 | data[1];
    if (chain_len > size - 2)
        return 0;
    fwCerts *certs = fwCerts_buf2Certs(reinterpret_cast<const char *>(data + 2), static_cast<int>(chain_len));
    if (!certs)
        return 0;
    fwCert *cert = certs->Get(0), *issuer = certs->Get(1);
    if (!cert || !issuer) {
        fwCerts_Free(certs);
        return 0;
    }
    auto *servers = new fwPKObjects;
    if (fwCert *own = certs->Get(2)) {
        auto *server = new fwOcspServer("responder", "", own);
        servers->Add(server);
        fwFreePKobj(server);
    }
    auto *root =
        new fwRootCA(new fwRootCA_imp("root", issuer, 0, 0, 255, nullptr, 0, nullptr, 0, 0, servers));
    fwCerts requested(1);
    fwSaveSigned(cert);
    requested.Add(cert);

    const unsigned char *reply = data + 2 + chain_len;
    long *this_update = nullptr, *next_update = nullptr;
    int rc = hvOcsp_processReply(reply, static_cast<int>(size - 2 - chain_len), &requested, root, issuer,
                                 nullptr, 0, nullptr, &this_update, &next_update);
    if (rc > 0 || (rc == 0 && !this_update))
        abort();
    delete this_update;
    delete next_update;
    fwFreePKobj(root);
    fwCerts_Free(certs);
    return 0;
}
