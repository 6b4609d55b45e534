// The short and long texts of the validation result codes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/util/hvBinBuf.h"
#include "cert/asntext/asn_int.h"
#include "cert/asntext/asn_oid_text.h"
#include "cert/time/asn_time.h"
#include "trust/validate/fwValidationRC.h"

namespace {

// One pairing of a result code with its text; each table ends in {0, nullptr}, which stops
// find_text.
struct ShortText {
    int code;
    const char *text;
};

// Searched in order up to the null text.
const ShortText kShortTexts[] = {
    {fwVALIDATE_ASYNC, "validate certificate async."},
    {fwVALIDATE_BAD_INPUT, "validate bad input."},
    {fwVALIDATE_NOT_YET_VALID, "The certificate is not valid yet."},
    {fwVALIDATE_EXPIRED, "Certificate expired."},
    {fwVALIDATE_UNHANDLED_CRIT_EXT, "Unhandled critical extension."},
    {fwVALIDATE_BLACK_LISTED, "Certificate found in Certificate Black List."},
    {fwVALIDATE_UNTRUSTED, "Certificate Chain is not signed by a Trusted CA."},
    {fwVALIDATE_ISSUER_NOT_CA, "Certificate issuer is not a CA."},
    {fwVALIDATE_PATH_LEN, "The certificate's path length constraint has been exceeded. (err -995)."},
    {fwVALIDATE_INCONSISTENT_CHAIN, "Certificate chain is inconsistent."},
    {fwVALIDATE_BAD_SIGNATURE, "Bad certificate signature."},
    {fwVALIDATE_KEY_USAGE, "Wrong certificate key usage."},
    {fwVALIDATE_REVOKED, "Certificate revoked."},
    {fwVALIDATE_NO_VALID_CRL, "No Valid CRL."},
    {fwVALIDATE_CRL_NOT_RETRIEVED, "Could not retrieve CRL."},
    {fwVALIDATE_CRL_NOT_YET_VALID,
     "CRL is not yet valid. Make sure that the time, daylight saving time and date "
     "on your machine are well configured."},
    {fwVALIDATE_CRL_EXPIRED,
     "CRL has expired. Make sure that:\n- The time, daylight saving time and date on "
     "your machine are well configured.\n- The CA has issued and published a valid CRL."},
    {fwVALIDATE_CRL_FETCH_FAILED, "Failed to fetch CRL. Make sure the security gateway has an outgoing http "
                                  "access, and that the proxy and DNS servers are well configured."},
    {fwVALIDATE_CRL_TOO_BIG, "CRL is too big."},
    {fwVALIDATE_BLOCKING, "Entrust blocking error."},
    {fwVALIDATE_NAME_CONSTRAINTS, "Certificate name constraints failed."},
    {fwVALIDATE_STATUS_UNKNOWN, "validation status unknown."},
    {0, nullptr},
};

// The long texts that name nothing but the code.
const ShortText kFixedLongTexts[] = {
    {fwVALIDATE_BAD_INPUT, "Internal error when handling certificate. "},
    {fwVALIDATE_UNTRUSTED, "Certificate Chain is not signed by a Trusted CA."},
    {fwVALIDATE_INCONSISTENT_CHAIN, "Certificate chain is inconsistent. "},
    {fwVALIDATE_BAD_SIGNATURE, "Certificate is badly signed. "},
    {fwVALIDATE_KEY_USAGE, "Certificate does not contain the required key usage. "},
    {fwVALIDATE_REVOKED, "Certificate is revoked. "},
    {fwVALIDATE_NO_VALID_CRL, "No Valid CRL."},
    {fwVALIDATE_CRL_FETCH_FAILED, "Validation timed out."},
    {fwVALIDATE_NAME_CONSTRAINTS, "Name constraints checking failed."},
    {fwVALIDATE_CRL_NOT_RETRIEVED, "Could not retrieve CRL."},
    {fwVALIDATE_OCSP_DECODE, "Decoding reply failed."},
    {fwVALIDATE_OCSP_UNREACHABLE,
     "Problems connecting to the OCSP server. Make sure the server is up and running."},
    {fwVALIDATE_OCSP_MALFORMED_REQUEST, "OCSP responder returned a 'malformed request' status reply."},
    {fwVALIDATE_OCSP_INTERNAL_ERROR, "The OCSP responder returned an 'internal error' status reply."},
    {fwVALIDATE_OCSP_TRY_LATER, "OCSP responder returned a 'try later' status reply."},
    {fwVALIDATE_OCSP_SIG_REQUIRED, "OCSP responder returned a 'signature required' status reply."},
    {fwVALIDATE_OCSP_UNAUTHORIZED, "OCSP responder returned an 'unauthorized' status reply."},
    {fwVALIDATE_OCSP_CERT_UNKNOWN, "The status of the checked certificate is unknown."},
    {fwVALIDATE_OCSP_NO_URL, "No URL to address the OCSP request to."},
    {fwVALIDATE_OCSP_NOT_PROCESSED, "Failed to process the OCSP response."},
    {fwVALIDATE_OCSP_NO_RESPONDER_CERT, "OCSP response is missing the responder's certificate."},
    {fwVALIDATE_OCSP_TOO_OLD, "OCSP response time obsolete. Response considered unreliable."},
    {fwVALIDATE_INTERNAL, "Internal Error."},
    {fwVALIDATE_OCSP_NOT_POSTED, "Filed to post an OCSP request to the OCSP responder."},
    {fwVALIDATE_ENCODE, "Failed to encode data."},
    {0, nullptr},
};

// Appended after the text of a CRL that is not yet valid.
const char kClockAdvice[] =
    "Make sure that the time, daylight saving time and date on your machine are well configured.";
// Appended after the text of an expired CRL.
const char kCrlExpiredAdvice[] =
    "Make sure that:\n- The time, daylight saving time and date on your machine are "
    "well configured.\n- The CA has issued and published a valid CRL.";

// The longest text built, as the terminated work buffer of 1024 bytes holds.
constexpr size_t kWorkLimit = 1023;

// A linear search that returns the first match, so a code listed twice only ever gives its first
// text; null when the code is absent, which tells message_of to build the text itself.
const char *find_text(const ShortText *table, int code)
{
    for (; table->text; ++table)
        if (table->code == code)
            return table->text;
    return nullptr;
}

// The text fwCtime_no_nl writes for t into a 64-byte buffer, returned as a string.
std::string time_text(long t)
{
    char text[64];
    fwCtime_no_nl(t, text);
    return text;
}

// Two lowercase hex digits per byte of the serial, so bytes 0x0a 0xff give "0aff"; the result is
// empty when the conversion fails, and the message then shows no number.
std::string serial_text(const fwAsnInt *serial)
{
    hvBinBuf bytes;
    if (AsnInt2BinBuf(serial, bytes) < 0)
        return std::string();
    std::string text;
    char pair[3];
    for (uint32_t i = 0; i < bytes.Len(); ++i) {
        snprintf(pair, sizeof pair, "%02x", bytes.Data()[i]);
        text += pair;
    }
    return text;
}

// The text of a code that has none of its own: code 42 gives "Unknown problem. rc = 42 ".
std::string unknown_text(int code)
{
    return "Unknown problem. rc = " + std::to_string(code) + " ";
}

// The message of a code about cert (or none) and crl (or none).
std::string message_of(int code, const fwCert *cert, const fwCRL *crl)
{
    // Success has no message, so an OK code leaves only the subject, if asked for, in the output.
    if (code == fwVALIDATE_OK)
        return std::string();
    // The fixed table is searched before the switch, so a code listed there never reaches the case
    // that builds its text.
    if (const char *fixed = find_text(kFixedLongTexts, code))
        return fixed;
    switch (code) {
    // With no certificate, as for level -1 or no chain, each case falls back to its general text.
    case fwVALIDATE_NOT_YET_VALID:
        if (cert)
            return "Certificate will be valid only from " + time_text(cert->notBefore()) + ". ";
        return "Certificate is not yet valid. ";
    case fwVALIDATE_EXPIRED:
        if (cert)
            return "Certificate has expired in " + time_text(cert->notAfter()) + ". ";
        return "Certificate has expired. ";
    case fwVALIDATE_UNHANDLED_CRIT_EXT:
        // The OID of the unhandled critical extension is shown only when the certificate names
        // one; a null OID string leaves the OID out of the text.
        if (cert && cert->UnhandledCritExt()) {
            fwString oid = AsnOid2fwString(*cert->UnhandledCritExt());
            return "Certificate contains an unkown critical extension - " +
                   std::string(oid.getstr() ? oid.getstr() : "") + ". ";
        }
        return "Certificate contains an unkown critical extension. ";
    // The serial number is shown in hex, as serial_text builds it.
    case fwVALIDATE_BLACK_LISTED:
        if (cert && cert->SerialNum())
            return "Certificate Serial Number found in Black List. Serial Number: " +
                   serial_text(cert->SerialNum()) + ".";
        return "Certificate Serial Number found in Black List. ";
    case fwVALIDATE_ISSUER_NOT_CA:
        // The issuer name is cut to its first 255 characters, so a long distinguished name cannot
        // take up the whole buffer.
        if (cert && cert->Issuer() && cert->Issuer()->GetStr())
            return "Issuer " + std::string(cert->Issuer()->GetStr()).substr(0, 255) + " is not a CA. ";
        return "Issuer in not a CA. ";
    // Here code is always fwVALIDATE_PATH_LEN, so the number at the end is that code's own value.
    case fwVALIDATE_PATH_LEN:
        return "The certificate's path length constraint has been exceeded. Please contact your "
               "administrator "
               "for an updated certificate (err " +
               std::to_string(code) + ").";
    // The CRL's thisUpdate is shown only when the caller passes the CRL; fwCert_ValErrToStr passes
    // none, so its callers get the general text.
    case fwVALIDATE_CRL_NOT_YET_VALID:
        if (crl)
            return "CRL will be valid only from " + time_text(crl->thisUpdate()) + ". " + kClockAdvice;
        return std::string("CRL is not yet valid.") + kClockAdvice;
    case fwVALIDATE_CRL_EXPIRED:
        // A CRL that names no next update has no expiry time to show.
        if (crl && crl->nextUpdate() >= 0)
            return "CRL has expired in " + time_text(crl->nextUpdate()) + ". " + kCrlExpiredAdvice;
        return std::string("CRL has expired.") + kCrlExpiredAdvice;
    // Any code found in neither the fixed table nor this switch gets the text "Unknown problem"
    // with its number.
    default:
        return unknown_text(code);
    }
}

} // namespace

// Success has its own text outside the table, and a code not in kShortTexts gives the general
// error text rather than null, so the result can always be printed.
const char *fwValidationRC_GetString(int code)
{
    if (code == fwVALIDATE_OK)
        return "validate certificate OK.";
    const char *text = find_text(kShortTexts, code);
    return text ? text : "validation general error";
}

// The long text of code for the certificate at level in chain, with crl used by the CRL date
// messages; a nonzero subject appends the certificate's subject name directly after the message.
void fwCert_ValErrToStr_ex(const fwCerts *chain, const fwCRL *crl, int code, int level, char *out, int outlen,
                           int subject)
{
    // Nothing is written to a null or zero-length buffer, since there is no room even for the
    // terminator.
    if (!out || outlen <= 0)
        return;
    // A negative level means no certificate: the messages take their general forms and no subject
    // is appended.
    const fwCert *cert = chain && level >= 0 ? chain->Get(level) : nullptr;
    std::string text = message_of(code, cert, crl);
    const fwDN *name = cert ? cert->Subject() : nullptr;
    if (subject && name && name->GetStr())
        text += name->GetStr();
    // The copy is capped at both outlen - 1 and kWorkLimit and is always terminated: outlen 10
    // with a 40-character text keeps 9 characters plus the terminator.
    size_t keep = std::min(text.size(), std::min(kWorkLimit, static_cast<size_t>(outlen - 1)));
    memcpy(out, text.data(), keep);
    out[keep] = '\0';
}

// The form fwValidateChain uses for its caller's text: no CRL, so the CRL messages take their
// general forms, and the subject name always appended.
void fwCert_ValErrToStr(const fwCerts *chain, int code, int level, char *out, int outlen)
{
    fwCert_ValErrToStr_ex(chain, nullptr, code, level, out, outlen, 1);
}

// True only for the revoked code; other revocation failures, such as no valid CRL, do not count as
// revoked.
bool isCertificateRevoked(int code)
{
    return code == fwVALIDATE_REVOKED;
}
