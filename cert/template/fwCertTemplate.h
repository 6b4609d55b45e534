// The contents of a certificate still to be issued, and issuing it: the
// template builds the TBSCertificate, which is signed into a DER
// certificate.
#pragma once

#include <cstdio>

#include "base/util/hvBinBuf.h"
#include "cert/asn1/fwasn_type.h"
#include "cert/dn/fwdn.h"
#include "cert/ext/fwExtensionsList.h"
#include "cert/template/crmf_template.h"
#include "cert/template/tbs_certificate.h"
#include "cert/x509/fwCert.h"
#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPubKey.h"

struct fwCertTemplate_imp {
    int version = -1; // counted from 1; -1 unset
    fwAsnInt *serial = nullptr;
    fwDN *issuer = nullptr;
    fwDN *subject = nullptr;
    long not_before = -1;
    long not_after = -1;
    fwPKobjPtr<fwPubKey> key;
    fwExtensionsList extensions;
    // A request named a key that could not be read: no certificate
    // matches it.
    bool key_unreadable = false;
};

class fwCertTemplate {
public:
    fwCertTemplate();
    fwCertTemplate(const fwCertTemplate &other);
    fwCertTemplate &operator=(const fwCertTemplate &) = delete;
    ~fwCertTemplate();

    int Version() const { return imp_->version; }
    const fwAsnInt *SerialNum() const { return imp_->serial; }
    // 0 with the serial as a 32-bit value; -1 without one or for more than
    // four content octets.
    int SerialNum(int &out) const;
    const fwDN *Issuer() const { return imp_->issuer; }
    const fwDN *Subject() const { return imp_->subject; }
    long notBefore() const { return imp_->not_before; }
    long notAfter() const { return imp_->not_after; }
    fwPubKey *PubKey() const { return imp_->key.get(); }
    const fwExtensionsList &Extensions() const { return imp_->extensions; }
    fwExtension *GetExt(const fwAsnOid *oid) const { return imp_->extensions.Find(oid); }

    void SetVersion(int version) { imp_->version = version; }
    void SetNotBefore(long when) { imp_->not_before = when; }
    void SetNotAfter(long when) { imp_->not_after = when; }
    void SetSerialNum(unsigned int serial);
    // A copy, long serials with their bytes; null removes the serial.
    void SetSerialNum(const fwAsnInt *serial);
    void SetIssuer(const fwDN &issuer);
    void SetSubject(const fwDN &subject);
    void ResetSubject();
    // Retains the new key and releases the old one.
    void SetKey(fwPubKey *key);
    void AddExtension(const fwAsnOid *oid, int critical, fwExtension *object);
    // Deep copies of the list's extensions; 0 or -1.
    int AddExtensions(const fwExtensionsList &list);

    // Releases everything and resets the fields, extensions included, so
    // that a reused template never issues what an earlier one asked.
    void Clear();
    // A copy of other; the key is shared. 0, or -1 when the extensions did
    // not all copy.
    int Set(const fwCertTemplate &other);

    // Clears the template, then takes version, serial, subject, key,
    // validity and extensions of a CRMF CertTemplate (never its issuer or
    // signing algorithm); 0, or -1 when an extension was not handled.
    int Set(const fwASN_CertTemplate &crmf);
    // Fills a CRMF CertTemplate with the fields that are set; 0 or -1.
    int Prepare_fwASN_CertTemplate(fwASN_CertTemplate &crmf, const fwAsnOid *signature) const;

    // Fills tbs with the fields and the signature algorithm; 0 or -1.
    int PrepareTBSCert(const fwAsnOid *signature, fwASN_TBSCertificate &tbs) const;
    // 0 when the certificate carries the template's key or the template has
    // none; -1 otherwise.
    int MatchCert(fwCert *cert) const;

    void Fprint(FILE *file, const char *title, int indent) const;
    void Herror(const char *title) const;
    void Herror() const { Herror("Certificate Template"); }

    fwCertTemplate_imp *GetP() const { return imp_; }

private:
    fwCertTemplate_imp *imp_;
};

// Issues the certificate of the template signed with key over digest; 0
// with the DER in out, or -1.
int fwSignCertificate(fwCertTemplate &tmpl, fwPubKey &key, fw_md_type digest, hvBinBuf &out);
// The same certificate with a signature that does not verify.
int InvalidSignCertificate(fwCertTemplate &tmpl, fwPubKey &key, fw_md_type digest, hvBinBuf &out);
