// The printouts of a certificate and of raw certificate buffers.
#include <string>

#include "cert/asntext/asn_int.h"
#include "cert/asntext/asn_oid_text.h"
#include "cert/time/asn_time.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/internal/x509_internal.h"

namespace {

// Maps a digest identifier to the text between "RSA with " or "ECDSA with " and the key
// description. For example, SHA-256 with a 2048-bit RSA key prints "Signature Algorithm: RSA with
// SHA-256  Public key: RSA (2048 bits)". An unknown digest adds nothing, so the line reads "RSA
// with RSA (2048 bits)".
const char *digest_text(int md)
{
    switch (md) {
    case FW_MD_MD4:
        return "MD4   Public key: ";
    case FW_MD_MD5:
        return "MD5   Public key: ";
    case FW_MD_SHA1:
        return "SHA-1  Public key: ";
    case FW_MD_SHA256:
        return "SHA-256  Public key: ";
    case FW_MD_SHA384:
        return "SHA-384  Public key: ";
    case FW_MD_SHA512:
        return "SHA-512  Public key: ";
    default:
        return "";
    }
}

std::string time_text(long t)
{
    char text[64];
    fwCtime_no_nl(t, text);
    return std::string(text) + " Local Time";
}

std::string dn_text(const fwDN *dn)
{
    // A null DN and a DN without ASCII text both print as an empty value, such as "Issuer: " with
    // nothing after it.
    const char *text = dn ? dn->GetStr_ascii() : nullptr;
    return text ? text : "";
}

} // namespace

std::string fwx509__prefix(int indent)
{
    // Clamps the tab count to 0..127, so -3 gives no tabs and 200 gives 127.
    return std::string(static_cast<size_t>(indent < 0 ? 0 : indent > 127 ? 127 : indent), '\t');
}

void fwCert::Sprint(FwStream *stream, fwCertHerrorDetails level, int indent)
{
    if (!stream)
        return;
    std::string p = fwx509__prefix(indent);
    // A certificate that failed to decode prints only its error line, with no fields.
    if (!OK()) {
        stream->Puts((p + "Error: " + Error().getstr() + "\n").c_str());
        return;
    }
    const fwCert_imp *self = imp();
    // Level 1 prints only the subject. Levels 2 and 3 add every other field, and only level 3 adds
    // the key's debug description.
    bool all = level >= fwCERT_ALL_FIELDS;
    if (all) {
        stream->Puts((p + "X509 Certificate Version " + std::to_string(self->version) + "\n").c_str());
        if (UnhandledCritExt())
            stream->Puts(
                (p + "Unhandled critical extension " + AsnOid2fwString(*UnhandledCritExt()).getstr() + "\n")
                    .c_str());
        stream->Puts((p + "Serial Number: " + fwAsnInt_2_string(self->serial).getstr() + "\n").c_str());
        stream->Puts((p + "Issuer: " + dn_text(self->issuer) + "\n").c_str());
    }
    stream->Puts((p + "Subject: " + dn_text(self->subject) + "\n").c_str());
    if (!all)
        return;
    stream->Puts((p + "Not valid before: " + time_text(self->not_before) + "\n").c_str());
    stream->Puts((p + "Not valid after:  " + time_text(self->not_after) + "\n").c_str());
    // Any signing algorithm other than ECDSA is labelled RSA, and the key's algorithm is labelled
    // the same way.
    std::string line =
        p + "Signature Algorithm: " + (self->sign_alg == FW_PK_ALG_ECDSA ? "ECDSA with " : "RSA with ") +
        digest_text(self->sign_md);
    fwPubKey *key = PubKey();
    if (!key)
        line += "Unknown";
    else
        line += std::string(key->algorithm() == FW_PK_ALG_ECDSA ? "ECDSA" : "RSA") + " (" +
                std::to_string(key->GetLen(FW_PK_LEN_BITS)) + " bits)";
    stream->Puts((line + "\n").c_str());
    // The key description goes to the debug log, not to the stream, and only when the debug gate
    // is open.
    if (level == fwCERT_WITH_KEY && key && herror__gate()) {
        X509_DEBUG("PubKey:");
        key->Herror();
    }
    self->extensions.Sprint(stream, indent);
}

void fwCert::Fprint(FILE *file, fwCertHerrorDetails level, int indent)
{
    // The whole printout is built in memory and then written with one fputs. A null file means
    // stdout.
    FwStream stream;
    Sprint(&stream, level, indent);
    fputs(stream.GetBuf(), file ? file : stdout);
}

void fwCert::Herror(fwCertHerrorDetails level)
{
    // With the gate closed, nothing is decoded or built.
    if (!herror__gate())
        return;
    FwStream stream;
    Sprint(&stream, level, 0);
    X509_DEBUG("%s", stream.GetBuf());
}

void fwCert_Sprint_certbuf(FwStream *stream, const char *buffer, int length, int indent)
{
    if (!stream)
        return;
    // Only this function's own prefix is capped at 79 tabs. Sprint still gets the uncapped indent
    // and clamps it at 127.
    std::string p = fwx509__prefix(indent > 79 ? 79 : indent);
    // The note has no newline, and decoding is still tried. A negative length is passed as 0.
    if (length == 0)
        stream->Puts((p + "empty buf").c_str());
    fwPKobjPtr<fwCert> cert(
        new fwCert(reinterpret_cast<const unsigned char *>(buffer), length > 0 ? length : 0));
    // A failed decode writes only the error text, with no prefix or newline.
    if (cert->OK())
        cert->Sprint(stream, fwCERT_WITH_KEY, indent);
    else
        stream->Puts(cert->Error().getstr());
}

void fwCert_Fprint_certbuf(FILE *file, const char *buffer, int length, int indent)
{
    FwStream stream;
    fwCert_Sprint_certbuf(&stream, buffer, length, indent);
    fputs(stream.GetBuf(), file ? file : stdout);
}

void fwCert_Herror_buf(const char *buffer, int length)
{
    if (!herror__gate())
        return;
    if (length == 0)
        X509_DEBUG("fwCert_Herror_buf: empty buf");
    fwPKobjPtr<fwCert> cert(
        new fwCert(reinterpret_cast<const unsigned char *>(buffer), length > 0 ? length : 0));
    // A certificate that did not decode logs its error line through Sprint.
    cert->Herror(fwCERT_WITH_KEY);
}
