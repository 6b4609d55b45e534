// Certificate and CRL extensions: the handle every typed extension derives
// from, and the tables that turn the ASN.1 Extension of an object into a
// typed extension and back.
#pragma once

#include <cstdio>

#include <openssl/x509.h>

#include "base/util/stream.h"
#include "cert/asn1/fwasn_basic.h"

// What every extension implementation does: name itself and print.
class fwExtension_imp {
public:
    virtual ~fwExtension_imp() = default;
    // The display name, a static text.
    virtual const char *ExtName() const = 0;
    virtual void Herror() const = 0;
    virtual void Fprint(FILE *file, int indent) const = 0;
    virtual void Sprint(FwStream *stream, int indent) const = 0;
};

// The handle: owns its implementation, deletes it when it goes.
class fwExtension {
public:
    explicit fwExtension(fwExtension_imp *imp) : imp_(imp) {}
    fwExtension(const fwExtension &) = delete;
    fwExtension &operator=(const fwExtension &) = delete;
    virtual ~fwExtension() { delete imp_; }

    const char *ExtName() const { return imp_->ExtName(); }
    void Herror() const { imp_->Herror(); }
    void Fprint(FILE *file, int indent) const { imp_->Fprint(file, indent); }
    void Sprint(FwStream *stream, int indent) const { imp_->Sprint(stream, indent); }

protected:
    fwExtension_imp *imp_;
};

// A parse routine: a new extension object from the ASN.1 Extension, or
// null; handled says whether the object carries everything the extension
// asked.
using fwExtParseFunc = fwExtension *(*)(X509_EXTENSION *ext, int &handled);
// A compose routine: a new ASN.1 Extension of the object, or null.
using fwExtComposeFunc = X509_EXTENSION *(*)(const fwExtension *obj, int critical);

// Table rows; a row with a null OID ends a table.
struct fwExtParser {
    const fwAsnOid *oid;
    fwExtParseFunc parse;
};
struct fwExtComposer {
    const fwAsnOid *oid;
    fwExtComposeFunc compose;
};

// The certificate tables. They live as long as the process.
const fwExtParser *Get_ExtParserTable();
const fwExtComposer *Get_ExtComposerTable();

// The marker of extensions that are recognised and ignored; called, it
// writes an error line and gives null.
fwExtension *fwParseNoParse(X509_EXTENSION *ext, int &handled);

// The DER of value as extnValue of out, with extnID oid and the critical
// BOOLEAN only when critical is not 0; 0, or -1 for a null out or a value
// that does not encode.
int fwComposeExtension(const fwAsnType &value, const fwAsnOid &oid, int critical, X509_EXTENSION *out);
// Decodes the whole extnValue of ext into value; 0 or -1.
int fwParseExtension(fwAsnType &value, const X509_EXTENSION *ext);
