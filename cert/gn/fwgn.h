// General names (the GeneralName of RFC 5280) reduced to the kinds the
// library handles, and ordered lists of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <openssl/x509v3.h>

#include "base/util/fwString.h"
#include "base/util/stream.h"
#include "cert/asn1/fwasn_basic.h"
#include "cert/dn/fwdn.h"
#include "runtime/net/xaddr.h"

// The kind of a general name: 0 to 6 as the alternatives of GeneralName,
// with iPAddress split by its length; -1 for what the library does not
// handle (x400Address, ediPartyName, registeredID, other names than the
// user principal name, addresses of another length, text holding a NUL
// byte).
typedef int32_t fwGNtype;
enum : fwGNtype {
    fwGN_INVALID = -1,
    fwGN_OTHER_NAME = 0,
    fwGN_EMAIL = 1,
    fwGN_DNS = 2,
    fwGN_DN = 4,
    fwGN_URI = 6,
    fwGN_IP = 7,
    fwGN_IP6 = 8,
};

struct fwGeneralName_imp {
    fwGNtype kind = fwGN_INVALID;
    std::unique_ptr<fwDN> dn;            // kind 4
    uint32_t ipv4 = 0;                   // kind 7, the octets in network order
    in6_addr_hvt ipv6 = {};              // kind 8
    std::string text;                    // kinds 0, 1, 2 and 6
    const fwAsnOid *other_oid = nullptr; // kind 0: a long-lived OID, not owned
};

class fwGeneralName {
public:
    fwGeneralName();
    // Kinds 1, 2 and 6 take len bytes of text; any other kind, or text
    // holding a NUL byte, gives kind -1.
    fwGeneralName(fwGNtype kind, const char *text, int len);
    // An other name (kind 0) that refers to oid, which must outlive it.
    fwGeneralName(const fwAsnOid *oid, const char *text, int len);
    // Kind 7, the address in network order.
    explicit fwGeneralName(unsigned long ipv4);
    explicit fwGeneralName(const in6_addr_hvt &ipv6);
    // Kind 7 or 8 by the record's family, else -1.
    explicit fwGeneralName(const inx_addr_hvt &addr);
    // Kind 4 with a copy of a valid DN, else -1.
    explicit fwGeneralName(const fwDN *dn);
    // From the decoded form.
    explicit fwGeneralName(const GENERAL_NAME *name);
    fwGeneralName(const fwGeneralName &other);
    fwGeneralName &operator=(const fwGeneralName &) = delete;
    ~fwGeneralName();

    fwGNtype GetType() const { return imp_->kind; }
    // The DN of kind 4 (owned by the name), else null.
    const fwDN *GetDN() const { return imp_->kind == fwGN_DN ? imp_->dn.get() : nullptr; }
    uint32_t GetIP() const { return imp_->kind == fwGN_IP ? imp_->ipv4 : 0; }
    in6_addr_hvt GetIP6() const;
    inx_addr_hvt GetIPAddr() const;
    const fwAsnOid *GetOtherOid() const { return imp_->kind == fwGN_OTHER_NAME ? imp_->other_oid : nullptr; }
    fwGeneralName_imp *GetP() const { return imp_; }

    // The name as text: "principalName: <value>" for a UPN, the text, the
    // DN's text, a dotted IPv4 or an IPv6 address; empty for kind -1.
    fwString GetStr() const;
    // 1 when both are of the same kind and equal: texts byte for byte,
    // directory names as DNs compare, other names by the same OID object.
    int Equal(const fwGeneralName *other) const;

    // One line: indent tabs, the kind's label, ": " and the text.
    void Sprint(FwStream *stream, int indent) const;
    void Fprint(FILE *file, int indent) const;
    void Herror() const;

private:
    std::string line(int indent) const;

    fwGeneralName_imp *imp_;
};

class fwGeneralNames {
public:
    fwGeneralNames() = default;
    explicit fwGeneralNames(const GENERAL_NAMES *names);
    fwGeneralNames(const fwGeneralNames &other);
    fwGeneralNames &operator=(const fwGeneralNames &) = delete;

    int Count() const { return static_cast<int>(names_.size()); }
    const fwGeneralName *Get(int i) const;
    // Appends a copy; the new count (a null name adds nothing).
    int Add(const fwGeneralName *name);
    // The names of the decoded list in order, kind -1 included; null
    // empties the list.
    void Set(const GENERAL_NAMES *names);
    // The first name of the kind; for kind 0 the first other name with an
    // equal OID (null without an OID).
    const fwGeneralName *GetFirstOfType(fwGNtype kind, const fwAsnOid *oid) const;
    // 1 when a member is Equal to name.
    int Match(const fwGeneralName *name) const;
    // 1 when the lists share a name.
    int Match(const fwGeneralNames &other) const;
    void Add_IfNotExist(const fwGeneralName *name);
    void Add_IfNotExist(const fwGeneralNames *other);
    // The DER GeneralNames into buf of size bytes; its length, or -1 when a
    // member cannot be expressed (an other name, kind -1) or it does not
    // fit.
    int DerEncode(unsigned char *buf, int size) const;

    // With a title "title:" first, then each member's line.
    void Sprint(FwStream *stream, const char *title, int indent) const;
    void Fprint(FILE *file, const char *title, int indent) const;
    void Herror(const char *title) const;

private:
    std::vector<std::unique_ptr<fwGeneralName>> names_;
};

// The decoded form of a name of kind 1, 2, 4, 6, 7 or 8, owned by the
// caller; null for another kind or when it cannot be made.
GENERAL_NAME *fwGeneralName_ToAsn(const fwGeneralName &name);

// "DN: <subject> " then each name as "<label><text> " (labels "Other Name: ",
// "Email: ", "DNS: ", "DN:", "URI:", "IP: ", none for IPv6 and kind -1),
// into out cut to len - 1 characters.
void fwCert_CertNamesToStr(const fwDN *subject, const fwGeneralNames *names, char *out, int len);
