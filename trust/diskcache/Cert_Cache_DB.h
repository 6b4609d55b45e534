// CA certificates kept on disk by subject name, each record with its own
// expiry: "<base>/CertCache_1/rec_<key>", the key the MD5 of the subject's
// text and its NUL as hexadecimal text, last byte first. A record is the
// expiry (4 bytes, little-endian, signed seconds since 1970) and the
// certificate's DER. An expired record is never returned; GarbageCollector
// removes it.
#pragma once

#include <mutex>

#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "crypto/pk/fwPKobj.h"
#include "trust/store/FileDB.h"

class Cert_Cache_DB {
public:
    Cert_Cache_DB() = default;
    // Closes the store; its directory stays.
    ~Cert_Cache_DB();
    Cert_Cache_DB(const Cert_Cache_DB &) = delete;
    Cert_Cache_DB &operator=(const Cert_Cache_DB &) = delete;

    // Moves the cache below base (closing a store opened elsewhere); the
    // store opens at the next use. 0, or -1 for a null base.
    int InitPath(const char *base);
    // Opens the store when none is open, of the class FDB_ENV_LOCK_TYPE
    // chooses: "NO_LOCK" FileDB, "LOCK_WRITE" FileDB_WriteSafe, anything
    // else or nothing FileDB_Safe. Without a path nothing opens.
    void Init();
    FileDB *FDB();

    // The record key of a subject (the caller frees it with free), or null
    // when the name has no text.
    char *Key(const fwDN *subject);
    // The certificate stored for the subject while now is below its expiry,
    // with one reference for the caller and the expiry in *expiry; null
    // otherwise.
    fwPKobjPtr<fwCert> Get(const fwDN *subject, long now, long *expiry);
    // Stores the certificate's DER with the expiry, clamped to the signed
    // 32-bit range, in place of the subject's record; the store's result.
    int Store(const fwDN *subject, fwCert *cert, long expiry);
    int Remove(const fwDN *subject);
    // Removes every record that is unreadable, short or expired, holding the
    // store's lock for the whole walk.
    void GarbageCollector();
    // Removes every record and the directory; the next use makes it again.
    void Destroy();

private:
    char *name_ = nullptr;
    FileDB *fdb_ = nullptr;
    std::mutex open_; // one store however many threads use the cache first
};
