// The certificate template: its fields, copying, key matching and
// printouts.
#include <string>

#include "base/debug/debug_gate.h"
#include "cert/asntext/asn_int.h"
#include "cert/template/fwCertTemplate.h"
#include "cert/time/asn_time.h"

#define TMPL_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

fwCertTemplate::fwCertTemplate() : imp_(new fwCertTemplate_imp) {}

// Delegates to the default constructor first, so Set works on a fresh, empty implementation; the
// constructor does not pass on what Set returns.
fwCertTemplate::fwCertTemplate(const fwCertTemplate &other) : fwCertTemplate()
{
    Set(other);
}

fwCertTemplate::~fwCertTemplate()
{
    // Clear releases the serial, names, key reference and extensions before the implementation
    // itself is deleted.
    Clear();
    delete imp_;
}

int fwCertTemplate::SerialNum(int &out) const
{
    return fwAsnInt_Get32(imp_->serial, out);
}

void fwCertTemplate::SetSerialNum(unsigned int serial)
{
    // The value is built in a temporary and copied by the pointer overload; if setting the integer
    // fails, the old serial stays as it was.
    fwAsnInt value;
    if (ASN1_INTEGER_set_uint64(value.get(), serial))
        SetSerialNum(&value);
}

void fwCertTemplate::SetSerialNum(const fwAsnInt *serial)
{
    delete imp_->serial;
    // A fwAsnInt that holds no integer counts as no serial, so the field is left null rather than
    // holding a copy of nothing.
    imp_->serial = serial && serial->get() ? new fwAsnInt(serial->get()) : nullptr;
}

void fwCertTemplate::SetIssuer(const fwDN &issuer)
{
    delete imp_->issuer;
    // Each name setter owns its copy: the previous one is deleted and the argument is copied, so
    // the caller keeps its own fwDN.
    imp_->issuer = new fwDN(issuer);
}

void fwCertTemplate::SetSubject(const fwDN &subject)
{
    delete imp_->subject;
    imp_->subject = new fwDN(subject);
}

void fwCertTemplate::ResetSubject()
{
    delete imp_->subject;
    imp_->subject = nullptr;
}

void fwCertTemplate::SetKey(fwPubKey *key)
{
    // Setting the key the template already holds returns early, so its reference is not released
    // and then taken again.
    if (key == imp_->key.get())
        return;
    imp_->key = fwSharePKobj(key);
}

void fwCertTemplate::AddExtension(const fwAsnOid *oid, int critical, fwExtension *object)
{
    imp_->extensions.Add(oid, critical, object);
}

int fwCertTemplate::AddExtensions(const fwExtensionsList &list)
{
    return imp_->extensions.Add(list);
}

void fwCertTemplate::Clear()
{
    // Clearing goes through the setters, so each field is freed the same way it is replaced; -1
    // marks version and both times as unset, which Fprint skips and PrepareTBSCert cannot turn
    // into times.
    SetSerialNum(static_cast<const fwAsnInt *>(nullptr));
    delete imp_->issuer;
    imp_->issuer = nullptr;
    ResetSubject();
    SetKey(nullptr);
    imp_->version = -1;
    imp_->not_before = -1;
    imp_->not_after = -1;
    // Resetting the flag lets MatchCert accept certificates again after the template is reused.
    imp_->key_unreadable = false;
    imp_->extensions.Clear();
}

int fwCertTemplate::Set(const fwCertTemplate &other)
{
    // Copying onto itself returns at once, because Clear would otherwise free the fields before
    // they were read.
    if (&other == this)
        return 0;
    Clear();
    imp_->version = other.imp_->version;
    imp_->not_before = other.imp_->not_before;
    imp_->not_after = other.imp_->not_after;
    SetSerialNum(other.imp_->serial);
    if (other.imp_->issuer)
        SetIssuer(*other.imp_->issuer);
    if (other.imp_->subject) {
        SetSubject(*other.imp_->subject);
        const char *text = imp_->subject->GetStr();
        TMPL_DEBUG("fwCertTemplate_imp::Set: subject %s", text ? text : "");
    } else {
        TMPL_DEBUG("fwCertTemplate_imp::Set: no subject");
    }
    // The key is retained, not duplicated, so both templates share one key object.
    SetKey(other.imp_->key.get());
    imp_->key_unreadable = other.imp_->key_unreadable;
    // The extension copy is the only step whose failure is reported; by then every other field is
    // already copied.
    return imp_->extensions.Set(other.imp_->extensions);
}

int fwCertTemplate::MatchCert(fwCert *cert) const
{
    // An unreadable requested key fails every match, a null certificate included, before the
    // no-key case could accept it.
    if (imp_->key_unreadable) {
        TMPL_DEBUG("%s: the requested key could not be read.", "fwCertTemplate_imp::MatchCert");
        return -1;
    }
    // A template without a key matches any certificate, even a null one.
    if (!imp_->key)
        return 0;
    fwPubKey *theirs = cert ? cert->PubKey() : nullptr;
    if (!theirs) {
        TMPL_DEBUG("%s: No key in the certificate.", "fwCertTemplate_imp::MatchCert");
        return -1;
    }
    // Only a result of exactly 1 counts as equal; any other value from fwPubKey_Equal is a
    // mismatch.
    if (fwPubKey_Equal(imp_->key.get(), theirs) != 1) {
        TMPL_DEBUG("%s: key in the certificate is different than in the request.",
                   "fwCertTemplate_imp::MatchCert");
        return -1;
    }
    return 0;
}

namespace {

std::string time_text(long t)
{
    // fwCtime_no_nl writes at most 28 bytes, so 64 leaves room.
    char text[64];
    fwCtime_no_nl(t, text);
    return std::string(text) + " Local Time";
}

// The field lines of a printout, each without its prefix and line end.
std::vector<std::string> field_lines(const fwCertTemplate_imp &t)
{
    std::vector<std::string> lines;
    // Version 0 and the unset -1 are left out, while the serial line is always printed, even when
    // there is no serial.
    if (t.version > 0)
        lines.push_back("Version " + std::to_string(t.version));
    lines.push_back(std::string("Serial Number: ") + fwAsnInt_2_string(t.serial).getstr());
    if (t.issuer && t.issuer->GetStr())
        lines.push_back(std::string("Issuer: ") + t.issuer->GetStr());
    if (t.subject && t.subject->GetStr())
        lines.push_back(std::string("Subject: ") + t.subject->GetStr());
    // Times of 0 or below are not printed: -1 marks them as unset.
    if (t.not_before > 0)
        lines.push_back("Not Before: " + time_text(t.not_before));
    if (t.not_after > 0)
        lines.push_back("Not After: " + time_text(t.not_after));
    return lines;
}

} // namespace

void fwCertTemplate::Fprint(FILE *file, const char *title, int indent) const
{
    FILE *out = file ? file : stdout;
    // One tab for each indent level, clamped to 0 through 79 tabs; for example, indent 2 puts two
    // tabs before each line.
    std::string p(static_cast<size_t>(indent < 0 ? 0 : indent > 79 ? 79 : indent), '\t');
    if (title)
        fprintf(out, "%s%s:\n", p.c_str(), title);
    for (const std::string &line : field_lines(*imp_))
        fprintf(out, "%s%s\n", p.c_str(), line.c_str());
    if (!imp_->key)
        fprintf(out, "%sDoes not have keys.\n", p.c_str());
    else if (imp_->key->Flags() & FW_PK_FLAG_PRIVATE)
        fprintf(out, "%sHas private and public keys.", p.c_str());
    else
        fprintf(out, "%sHas only public key.", p.c_str());
    // The extensions get the raw indent rather than the tab prefix.
    imp_->extensions.Fprint(out, indent);
}

void fwCertTemplate::Herror(const char *title) const
{
    // With the debug gate closed, nothing is built or logged, so field_lines is not run.
    if (!herror__gate())
        return;
    TMPL_DEBUG("%s:", title ? title : "Certificate Template");
    for (const std::string &line : field_lines(*imp_))
        TMPL_DEBUG("%s", line.c_str());
    TMPL_DEBUG("Key: ");
    if (imp_->key)
        imp_->key->Herror();
    imp_->extensions.Herror();
}
