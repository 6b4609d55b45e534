// fwDN: a distinguished name. It holds the X.501 Name (the RDN sequence in
// DER order: the root first), or nothing when the DN is invalid (nothing
// parsed or decoded); a sequence without RDNs is the empty DN. The text
// form, its ASCII form and the DER encoding are made on first request and
// kept until the name changes; threads that share a DN without changing it
// may ask for them at once.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cert/asn1/fwasn_basic.h"
#include "cert/asn1/fwasn_name.h"

class fwDN_imp {
public:
    fwDN_imp();
    explicit fwDN_imp(const char *text);
    fwDN_imp(const unsigned char *der, int len);
    explicit fwDN_imp(const FWASN_NAME *name);
    fwDN_imp(const fwDN_imp &other);
    fwDN_imp &operator=(const fwDN_imp &) = delete;
    ~fwDN_imp();

    int Set(const fwDN_imp &other);
    fwASN_Name *GetName() const { return name_; }
    int Count() const { return name_ ? name_->Count() : 0; }
    const char *GetStr() const;
    const char *GetStr_ascii() const;
    int DerEncode(const unsigned char **out, int *len) const;
    int Equal(const fwDN_imp &other) const;
    int IsSub(const fwDN_imp &other) const;
    int IsContain(const fwAsnOid *oid) const;
    int GetRDN(const fwAsnOid &oid, char *buf, int len) const;
    int RemoveOid(const fwAsnOid *oid);
    int RemoveCN();
    int RemoveSubDN(const fwDN_imp &sub, fwDN_imp &result, int &all_found) const;

private:
    void parse(const char *text);
    void forget();
    template <class Make> bool fill_once(std::atomic<bool> &held, Make make) const;

    fwASN_Name *name_; // owned; null: invalid
    // The forms are made under fill_ by the first reader; a set flag
    // publishes its form to every thread that reads the flag after.
    mutable std::mutex fill_;
    mutable std::string str_, ascii_;
    mutable std::atomic<bool> has_str_, has_ascii_;
    mutable std::vector<unsigned char> der_;
    mutable std::atomic<bool> has_der_;
};

class fwDN {
public:
    // An invalid DN.
    fwDN();
    // The DN of a text; invalid when it does not parse.
    explicit fwDN(const char *text);
    // The DN of a DER Name that takes all len bytes; invalid otherwise.
    fwDN(const unsigned char *der, int len);
    // A copy of a Name; null gives an invalid DN.
    explicit fwDN(const fwASN_Name *name);
    explicit fwDN(const FWASN_NAME *name);
    // Copies the RDN sequence; the cached forms are made again on demand.
    fwDN(const fwDN &other);
    fwDN &operator=(const fwDN &other);
    ~fwDN();

    // Replaces this name by a copy of other's; 0, or -1 (this one invalid
    // too) when other is invalid.
    int Set(const fwDN &other);
    // The Name for embedding; null for an invalid DN.
    fwASN_Name *GetName() const { return imp_->GetName(); }
    int Count() const { return imp_->Count(); }
    fwDN_imp *GetP() const { return imp_; }

    // The text form (ASCII mode: only printable ASCII, else hex), owned by
    // the DN until it changes; null when invalid or a value has no text.
    const char *GetStr() const { return imp_->GetStr(); }
    const char *GetStr_ascii() const { return imp_->GetStr_ascii(); }
    // The DER (owned by the DN); 0, or -1 when invalid, not encodable or
    // longer than 4096 bytes.
    int DerEncode(const unsigned char **out, int *len) const { return imp_->DerEncode(out, len); }

    // 1 when both hold equal names: the same RDNs with equal values (case and
    // runs of blanks of text values aside).
    int Equal(const fwDN &other) const { return imp_->Equal(*other.imp_); }
    bool operator==(const fwDN &other) const { return Equal(other) == 1; }
    bool operator!=(const fwDN &other) const { return Equal(other) != 1; }
    // 1 when other is the root-side part of this name.
    int IsSub(const fwDN &other) const { return imp_->IsSub(*other.imp_); }
    // 0 when an attribute has the OID, else -1.
    int IsContain(const fwAsnOid *oid) const { return imp_->IsContain(oid); }
    // The text of the first attribute with the OID, from the most specific
    // RDN on, into buf when it fits (its length below len); 0 or -1.
    int GetRDN(const fwAsnOid &oid, char *buf, int len) const { return imp_->GetRDN(oid, buf, len); }
    int GetCN(char *buf, int len) const;
    int GetO(char *buf, int len) const;
    int GetOU(char *buf, int len) const;
    // Removes the first RDN from the root side that has the OID; 1 when
    // one was removed.
    int RemoveOid(const fwAsnOid *oid) { return imp_->RemoveOid(oid); }
    // Removes the most specific RDN when it holds a commonName; 1 when it
    // did.
    int RemoveCN() { return imp_->RemoveCN(); }
    // result becomes this name without the first RDN equal to each RDN of
    // sub; all_found says whether every one was found. 0, outputs
    // untouched, for an invalid or empty DN; else 1.
    int RemoveSubDN(const fwDN &sub, fwDN &result, int &all_found) const
    {
        return imp_->RemoveSubDN(*sub.imp_, *result.imp_, all_found);
    }

private:
    fwDN_imp *imp_;
};
