// The printouts of a CRL and of raw CRL buffers.
#include <string>

#include "cert/asntext/asn_int.h"
#include "cert/asntext/asn_oid_text.h"
#include "cert/crl/fwCRL.h"
#include "cert/crl/internal/crl_internal.h"
#include "cert/time/asn_time.h"
#include "cert/x509/internal/x509_internal.h"

namespace {

std::string time_text(long t)
{
    char text[64];
    fwCtime_no_nl(t, text);
    return std::string(text) + " Local Time";
}

} // namespace

void fwCRL::Sprint(FwStream *stream, fwCertHerrorDetails level, int indent) const
{
    if (!stream)
        return;
    std::string p = fwx509__prefix(indent);
    const fwCRL_imp *self = imp();
    // The unhandled extension and the extension list appear only at fwCERT_ALL_FIELDS or above.
    if (level >= fwCERT_ALL_FIELDS && UnhandledCritExt())
        stream->Puts(
            (p + "Unhandled critical extension " + AsnOid2fwString(*UnhandledCritExt()).getstr() + "\n")
                .c_str());
    const char *issuer = self->issuer ? self->issuer->GetStr() : nullptr;
    stream->Puts((p + "Issuer: " + (issuer ? issuer : "") + "\n").c_str());
    // Times of 0 or less are left out, including the -1 of a CRL without nextUpdate.
    if (self->this_update > 0)
        stream->Puts((p + "This update: " + time_text(self->this_update) + "\n").c_str());
    if (self->next_update > 0)
        stream->Puts((p + "Next update: " + time_text(self->next_update) + "\n").c_str());
    if (level >= fwCERT_ALL_FIELDS)
        self->extensions.Sprint(stream, indent);
    // Revoked entries appear only at exactly fwCERT_WITH_KEY, one serial line and one date line
    // each, in table key order.
    if (level != fwCERT_WITH_KEY || !self->table)
        return;
    for (const auto &[key, revoked] : *self->table) {
        stream->Puts((p + "Certificate #" + fwAsnInt_2_string(revoked.serial.get()).getstr() + "\n").c_str());
        stream->Puts((p + "\tRevoked at " + time_text(revoked.entry.revoked) + "\n").c_str());
    }
}

void fwCRL::Fprint(FILE *file, fwCertHerrorDetails level, int indent) const
{
    FwStream stream;
    Sprint(&stream, level, indent);
    // A null file prints to standard output.
    fputs(stream.GetBuf(), file ? file : stdout);
}

void fwCRL::Herror(fwCertHerrorDetails level) const
{
    // Nothing is built while the debug gate is closed.
    if (!herror__gate())
        return;
    FwStream stream;
    Sprint(&stream, level, 0);
    CRL_DEBUG("%s", stream.GetBuf());
}

void fwCert_Sprint_CRLbuf(FwStream *stream, const char *buffer, int length, int indent)
{
    if (!stream)
        return;
    // A zero length writes "empty buf", with the indent capped at 79 and no newline, and the CRL
    // is still built and printed; a negative length is passed as 0.
    if (length == 0)
        stream->Puts((fwx509__prefix(indent > 79 ? 79 : indent) + "empty buf").c_str());
    // The CRL lives only for this printout and is released with crl.
    fwPKobjPtr<fwCRL> crl(
        new fwCRL(reinterpret_cast<const unsigned char *>(buffer), length > 0 ? length : 0));
    crl->Sprint(stream, fwCERT_WITH_KEY, indent);
}

void fwCert_Fprint_CRLbuf(FILE *file, const char *buffer, int length, int indent)
{
    FwStream stream;
    fwCert_Sprint_CRLbuf(&stream, buffer, length, indent);
    fputs(stream.GetBuf(), file ? file : stdout);
}
