// Revocation lists kept on disk by distribution point, each record with its
// own expiry: "<base>/CrlCache_1/rec_<key>", the key the MD5 of the
// point's text, a caller's suffix and a NUL as hexadecimal text, last byte
// first. Records as in Cert_Cache_DB, with the list's DER.
#pragma once

#include <mutex>

#include "cert/crl/fwCRL.h"
#include "cert/gn/fwgn.h"
#include "crypto/pk/fwPKobj.h"
#include "trust/store/FileDB.h"

class CrlDB {
public:
    CrlDB() = default;
    ~CrlDB();
    CrlDB(const CrlDB &) = delete;
    CrlDB &operator=(const CrlDB &) = delete;

    // As in Cert_Cache_DB, with "CrlCache" for "CertCache".
    int InitPath(const char *base);
    void Init();
    FileDB *FDB();

    // A null suffix counts as empty.
    char *Key(const fwGeneralName *dp, const char *suffix);
    fwPKobjPtr<fwCRL> Get(const fwGeneralName *dp, const char *suffix, long now, long *expiry);
    int Store(const fwGeneralName *dp, const char *suffix, fwCRL *crl, long expiry);
    int Remove(const fwGeneralName *dp, const char *suffix);
    void GarbageCollector();
    void Destroy();

private:
    char *name_ = nullptr;
    FileDB *fdb_ = nullptr;
    std::mutex open_;
};
