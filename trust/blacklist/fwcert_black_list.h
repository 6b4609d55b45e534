// The public handle of a black list of serial numbers, shared by the
// validation settings that name it.
//
// A list is born with a count of 1, the creator's own. Every holder that
// keeps it takes a reference with save and drops it with free; the free
// that brings the count to 0 destroys the list, so the creator's reference
// outlives every holder's until the creator frees it too.
#pragma once

#include "base/util/fwString.h"
#include "cert/asn1/fwasn_basic.h"
#include "cert/x509/fwCert.h"
#include "crypto/pk/fwPKobj.h"

class fwcert_black_list_imp;

class fwcert_black_list {
public:
    // A new, empty list whose CRL table has the given size.
    explicit fwcert_black_list(int size);
    fwcert_black_list(const fwcert_black_list &) = delete;
    fwcert_black_list &operator=(const fwcert_black_list &) = delete;

    // One more reference; the new count, or -2 for a null list.
    static int save(fwcert_black_list *list);
    // One reference less; the new count, after which a count of 0 or less
    // has destroyed the list. 0 for a null list.
    static int free(fwcert_black_list *list);

    int IsExist(const fwCert *cert) const;
    int Add(const fwAsnInt &serial);
    int AddFromString(const fwString &text);
    int Size() const;
    static int Diff(const fwcert_black_list *a, const fwcert_black_list *b);

private:
    ~fwcert_black_list();

    fwPKobjPtr<fwcert_black_list_imp> imp_;
};
