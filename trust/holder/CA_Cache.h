// The two in-memory caches of a software key holder, both keyed by the
// text of a CA's subject name: the root-CA cache and the intermediate-CA
// cache. Each cached value holds one reference, dropped when the entry is
// replaced, evicted, expires or is deleted, and when the cache goes.
#pragma once

#include "base/container/Cache.h"
#include "base/util/fwString.h"
#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "trust/holder/fwRootCA.h"

// The cache key: an owned copy of the subject name's text, without its NUL.
// Two names are the same key only when their texts are equal byte for byte.
class CA_Identity {
public:
    explicit CA_Identity(const fwDN &subject);
    ~CA_Identity();
    CA_Identity(const CA_Identity &) = delete;
    CA_Identity &operator=(const CA_Identity &) = delete;

    bool IsValid() const { return valid_; }
    const unsigned char *Bytes() const { return bytes_; }
    int Length() const { return length_; }

private:
    unsigned char *bytes_ = nullptr;
    int length_ = 0;
    bool valid_ = false;
    fwString text_;
};

unsigned int CA_Identity_hash(const void *key, intptr_t arg);
// 0 only for equal lengths and bytes; -1 when either key is null.
int CA_Identity_cmp(const void *stored, const void *searched, intptr_t arg);
void CA_Identity_free(void *key);

class RootCA_Cache {
public:
    // Entries expire after default_timeout seconds; 0: never.
    RootCA_Cache(int capacity, int default_timeout);

    // 0; -1 for a null root CA or one without DN; -2 when its name has no
    // text. Replaces an entry of the same name.
    int Add(fwRootCA *ca);
    // Borrowed, or null.
    fwRootCA *Get(const fwDN &dn);
    // 0 (also when nothing was stored); -2 when the name has no text.
    int Delete(const fwDN &dn);
    // -1 for a null root CA or one without DN, else Delete of its DN.
    int Delete(const fwRootCA *ca);
    int Count() { return cache_.NumElem(); }

    static void RootCA_data_free(void *value);

private:
    Cache cache_;
};

class CA_Cert_Cache {
public:
    // Entries expire after default_timeout seconds; 0: never.
    CA_Cert_Cache(int capacity, int default_timeout);
    virtual ~CA_Cert_Cache() = default;
    CA_Cert_Cache(const CA_Cert_Cache &) = delete;
    CA_Cert_Cache &operator=(const CA_Cert_Cache &) = delete;

    // 0; -1 for a null certificate or one without subject; -2 when the
    // subject has no text. Replaces an entry of the same subject.
    virtual int add_CA_cert(fwCert *cert);
    // Removes the entry of the certificate's subject, whichever certificate
    // it holds.
    virtual void delete_CA_cert(const fwCert *cert);
    // Borrowed, or null; an expired entry is removed.
    virtual fwCert *get_CA_cert(const fwDN &dn);
    int Count() { return cache_.NumElem(); }

    static void CA_cert_data_free(void *value);

private:
    Cache cache_;
};
