// The storage of a black list of serial numbers: the revoked entries of a
// local CRL that is built but never signed, so that the CRL's serial lookup
// answers whether a certificate is banned.
#pragma once

#include "base/util/fwString.h"
#include "cert/crl/fwCRL_Encoder.h"
#include "cert/x509/fwCert.h"

class fwcert_black_list_imp : public fwCRL_Encoder {
public:
    // The CRL is made with size as its table size; the count starts at 1.
    explicit fwcert_black_list_imp(int size);

    // Change the count (no lock) and return the new one.
    int IncRef() { return ++refcount_; }
    int DecRef() { return --refcount_; }

    // 1 when the certificate's serial number is listed, else 0.
    int IsExist(const fwCert *cert) const;
    // Lists the serial with now as its time: 1 added, 0 listed already (its
    // first time stays), -1 for no serial.
    int Add(const fwAsnInt &serial);
    // Lists the serial written as hexadecimal text, most significant byte
    // first and read as an unsigned number: 0 added (or listed already), -1
    // with the list unchanged.
    int AddFromString(const fwString &text);
    int Size() const { return GetSize(); }
    // Comparing lists is not offered: always 0.
    static int Diff(const fwcert_black_list_imp *a, const fwcert_black_list_imp *b);

private:
    // Plain: owned by the thread that sets, copies and frees the validation settings holding the list.
    int refcount_ = 1;
};

// Decodes exactly 2 * len hexadecimal digits (either case, no sign, blank or
// separator) into len bytes of bin: 0, or -1 with bin unchanged. A len of 0
// with an empty text gives 0.
int fwcert_hex_to_bin(const char *hexstr, unsigned char *bin, int len);
