// Reads arbitrary bytes as a record of the certificate cache and of the
// revocation-list cache on disk. Whatever a record gives back must store
// and read again as the same object with the same expiry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug/debug.h"
#include "cert/dn/fwdn.h"
#include "cert/gn/fwgn.h"
#include "runtime/os/os_hvdir.h"
#include "support/fuzz_quiet.h"
#include "support/process_scratch.h"
#include "trust/diskcache/Cert_Cache_DB.h"
#include "trust/diskcache/CrlDB.h"

// A directory of the run's own (the stores and their lock files), removed
// at exit.
static std::string scratch_dir()
{
    const std::string &work = process_scratch_dir();
    set_hv_temp_dir(work.c_str());
    return work;
}

// Stores obj back with the expiry it came with and checks that it reads
// again unchanged.
template <class Cache, class Obj, class... Name>
static void round_trip(Cache &cache, Obj *obj, long expiry, const Name *...name)
{
    if (cache.Store(name..., obj, expiry) != 0)
        abort();
    long again = 0;
    fwPKobjPtr<Obj> copy = cache.Get(name..., expiry - 1, &again);
    if (copy == nullptr || again != expiry || copy->BufLen() != obj->BufLen() ||
        memcmp(copy->GetBuf(), obj->GetBuf(), obj->BufLen()) != 0)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    fw_set_dbgerrorfunc(quiet, nullptr);
    static const std::string dir = scratch_dir();
    static Cert_Cache_DB certs;
    static CrlDB crls;
    static const fwDN subject("CN=Fuzz CA,O=Example");
    static const fwGeneralName dp(fwGN_URI, "http://ca.example/ICA_CRL0.crl", 30);
    static bool placed = certs.InitPath(dir.c_str()) == 0 && crls.InitPath(dir.c_str()) == 0;
    if (!placed)
        abort();

    char *cert_key = certs.Key(&subject);
    char *crl_key = crls.Key(&dp, nullptr);
    if (size > 0) {
        certs.FDB()->Store(cert_key, data, static_cast<int>(size));
        crls.FDB()->Store(crl_key, data, static_cast<int>(size));
    } else {
        certs.FDB()->Remove(cert_key);
        crls.FDB()->Remove(crl_key);
    }
    free(cert_key);
    free(crl_key);

    long expiry = 0;
    if (fwPKobjPtr<fwCert> cert = certs.Get(&subject, INT32_MIN, &expiry))
        round_trip(certs, cert.get(), expiry, &subject);
    if (fwPKobjPtr<fwCRL> crl = crls.Get(&dp, nullptr, INT32_MIN, &expiry))
        round_trip(crls, crl.get(), expiry, &dp, static_cast<const char *>(nullptr));
    return 0;
}
