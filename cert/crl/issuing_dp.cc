// The issuing distribution point: the typed extension, its parse and
// compose routines, and the CRL tables.
#include <cstring>

#include "cert/asn1/fwasn_oids.h"
#include "cert/crl/fwCRL.h"
#include "cert/crl/internal/crl_internal.h"
#include "cert/ext/internal/ext_internal.h"
#include "crypto/util/ossl_owner.h"

class fwIssuingDP_imp : public fwExtension_imp {
public:
    explicit fwIssuingDP_imp(fwCRL_contents c) : contents(c) {}
    const char *ExtName() const override { return "Issuing distribution points"; }
    void Herror() const override { fwext__herror(*this); }
    void Fprint(FILE *file, int indent) const override { fwext__fprint(*this, file, indent); }
    // A null stream prints nothing. For fwCRL_ALL no contents line is written, so only the names
    // follow the prefix lines.
    void Sprint(FwStream *stream, int indent) const override
    {
        if (!stream)
            return;
        std::string q = fwext__prefix(indent, 91);
        if (contents == fwCRL_CA_ONLY)
            stream->Puts((q + "Is ARL\n").c_str());
        else if (contents == fwCRL_USERS_ONLY)
            stream->Puts((q + "Only contains users\n").c_str());
        names.Sprint(stream, nullptr, indent);
    }

    fwCRL_contents contents;
    fwGeneralNames names;
};

// Each name of names is added one by one; a null names leaves the list empty.
fwIssuingDP::fwIssuingDP(fwCRL_contents contents, const fwGeneralNames *names)
    : fwExtension(new fwIssuingDP_imp(contents))
{
    for (int i = 0; names && i < names->Count(); ++i)
        imp()->names.Add(names->Get(i));
}

fwIssuingDP::fwIssuingDP(fwCRL_contents contents, const GENERAL_NAMES *names)
    : fwExtension(new fwIssuingDP_imp(contents))
{
    imp()->names.Set(names);
}

fwIssuingDP_imp *fwIssuingDP::imp() const
{
    return static_cast<fwIssuingDP_imp *>(imp_);
}

fwCRL_contents fwIssuingDP::Type() const
{
    return imp()->contents;
}

const fwGeneralNames *fwIssuingDP::DP() const
{
    return &imp()->names;
}

// Only directory names and URIs are converted. Any other kind is logged and skipped, so the result
// can hold fewer names than DP(). A null out appends nothing.
void fwIssuingDP::AsnNames(GENERAL_NAMES *out) const
{
    const fwGeneralNames &names = imp()->names;
    for (int i = 0; out && i < names.Count(); ++i) {
        const fwGeneralName *name = names.Get(i);
        if (name->GetType() != fwGN_DN && name->GetType() != fwGN_URI) {
            CRL_DEBUG("fwIssuingDP_imp::AsnNames: Unsupported fwGNtype: %d",
                      static_cast<int>(name->GetType()));
            continue;
        }
        OsslPtr<GENERAL_NAME> gn(fwGeneralName_ToAsn(*name));
        // The OsslPtr keeps ownership until the push succeeds. If the push fails, the converted
        // name is freed when gn goes out of scope rather than leaking.
        if (gn && sk_GENERAL_NAME_push(out, gn.get()))
            gn.release(); // the list holds it now
    }
}

fwIssuingDP *fwIssuingDP_new(fwCRL_contents contents, const fwGeneralNames *names)
{
    return new fwIssuingDP(contents, names);
}

void fwIssuingDP_delete(fwIssuingDP *dp)
{
    delete dp;
}

namespace {

fwExtension *parse_issuing_dp(X509_EXTENSION *ext, int &handled)
{
    // handled is set before any check, so the extension counts as handled even when parsing fails
    // and null is returned.
    handled = 1;
    fwext__IssuingDistPoint value;
    if (fwParseExtension(value, ext) != 0)
        return nullptr;
    const ISSUING_DIST_POINT *idp = value.get();
    // Only the fullName form of the distribution point name (OpenSSL type 0) is supported. Reason
    // subsets, indirect CRLs and relative names all make the parse fail.
    if (idp->onlysomereasons || idp->indirectCRL || (idp->distpoint && idp->distpoint->type != 0)) {
        CRL_DEBUG("fwParseIssuingDP: unsupported options");
        return nullptr;
    }
    // If both flags are set, onlyuser wins and the CRL is taken as users only.
    fwCRL_contents contents = idp->onlyuser ? fwCRL_USERS_ONLY : idp->onlyCA ? fwCRL_CA_ONLY : fwCRL_ALL;
    return new fwIssuingDP(contents, idp->distpoint ? idp->distpoint->name.fullname : nullptr);
}

X509_EXTENSION *compose_issuing_dp(const fwExtension *obj, int critical)
{
    const auto *dp = dynamic_cast<const fwIssuingDP *>(obj);
    // Both the dynamic type and the extension name must match before anything is composed.
    if (!dp || strcmp(obj->ExtName(), "Issuing distribution points") != 0) {
        CRL_DEBUG("%s: wrong extension received %s", "fwComposeIssuingDP",
                  obj ? obj->ExtName() : "(invalid extension)");
        return nullptr;
    }
    fwext__IssuingDistPoint value;
    // Each allocation depends on the one before it. If DIST_POINT_NAME_new fails, full and ext
    // stay null and the check below returns null.
    value->distpoint = DIST_POINT_NAME_new();
    GENERAL_NAMES *full = value->distpoint ? GENERAL_NAMES_new() : nullptr;
    OsslPtr<X509_EXTENSION> ext(full ? X509_EXTENSION_new() : nullptr);
    if (full) {
        value->distpoint->type = 0;
        value->distpoint->name.fullname = full;
        // The names are appended after the list is already attached to value, so they belong to
        // value from the start.
        dp->AsnNames(full);
    }
    // TRUE is encoded as 0xff, the only DER form of it.
    value->onlyCA = dp->Type() == fwCRL_CA_ONLY ? 0xff : 0;
    value->onlyuser = dp->Type() == fwCRL_USERS_ONLY ? 0xff : 0;
    if (!ext ||
        fwComposeExtension(value, fwext__oid(NID_issuing_distribution_point), critical, ext.get()) != 0) {
        CRL_DEBUG("fwComposeCRLdp: Failed to compose extension");
        return nullptr;
    }
    return ext.release();
}

} // namespace

// The table ends with a null pair. The obsolete identifier is mapped to fwParseNoParse, which
// recognises it without building an object, and the composer table has no entry for it.
const fwExtParser *Get_CRLExtParserTable()
{
    static const fwExtParser table[] = {
        {&fwext__oid(NID_issuing_distribution_point), parse_issuing_dp},
        {&id_ce_issuingDistributionPoint_obsolete(), fwParseNoParse},
        {nullptr, nullptr},
    };
    return table;
}

const fwExtComposer *Get_CRLExtComposerTable()
{
    static const fwExtComposer table[] = {
        {&fwext__oid(NID_issuing_distribution_point), compose_issuing_dp},
        {nullptr, nullptr},
    };
    return table;
}
