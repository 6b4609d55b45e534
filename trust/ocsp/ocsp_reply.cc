// Processing an OCSP reply: the response's status and kind, its version,
// the responder, the signature, the nonce, the coverage of the request and
// the status of each certificate asked about.
#include <openssl/err.h>

#include <cstring>
#include <memory>
#include <vector>

#include "cert/time/asn_time.h"
#include "crypto/util/ossl_owner.h"
#include "trust/ocsp/hvOcsp.h"
#include "trust/ocsp/internal/ocsp_internal.h"

int convertResponseStatuse(int status)
{
    switch (status) {
    case OCSP_RESPONSE_STATUS_SUCCESSFUL:
        return 0;
    case OCSP_RESPONSE_STATUS_MALFORMEDREQUEST:
        return -981;
    case OCSP_RESPONSE_STATUS_INTERNALERROR:
        return -980;
    case OCSP_RESPONSE_STATUS_TRYLATER:
        return -979;
    case OCSP_RESPONSE_STATUS_SIGREQUIRED:
        return -978;
    case OCSP_RESPONSE_STATUS_UNAUTHORIZED:
        return -977;
    default: // 4 is unassigned
        return -966;
    }
}

// The BasicOCSPResponse of a successful response: 0, -966 for a response
// without one or of another type, -983 when it does not decode.
static int basic_response(OCSP_RESPONSE *resp, OsslPtr<OCSP_BASICRESP> &basic)
{
    ERR_clear_error();
    basic.reset(OCSP_response_get1_basic(resp));
    if (basic)
        return 0;
    // The response's fields are opaque; the library says which check failed
    // only through its error queue.
    int reason = ERR_GET_REASON(ERR_peek_last_error());
    ERR_clear_error();
    if (reason == OCSP_R_NO_RESPONSE_DATA) {
        OCSP_FAIL("%s: invalid response", __func__);
        return -966;
    }
    if (reason == OCSP_R_NOT_BASIC_RESPONSE) {
        OCSP_FAIL("%s: only fwASN_id_pkix_ocsp_basic response type is supported", __func__);
        return -966;
    }
    OCSP_FAIL("%s: failed to decode the response", __func__);
    return -983;
}

// The version is read from the DER of tbsResponseData, whose fields the
// library does not show: an optional [0] EXPLICIT INTEGER first.
static int isResponseVersionSupported(OCSP_BASICRESP *basic)
{
    const OCSP_RESPDATA *data = OCSP_resp_get0_respdata(basic);
    unsigned char *encoded = nullptr;
    int len = data ? i2d_OCSP_RESPDATA(data, &encoded) : -1;
    OsslBytes<unsigned char> der(encoded);
    if (len <= 0) {
        ERR_clear_error();
        OCSP_FAIL("%s: Response version is not supported", __func__);
        return -966;
    }
    const unsigned char *p = der.get();
    long n = 0, inner = 0;
    int tag = 0, cls = 0;
    bool supported = false;
    if (!(ASN1_get_object(&p, &n, &tag, &cls, len) & 0x80)) {
        const unsigned char *end = p + n;
        if (n == 0 || *p != (V_ASN1_CONTEXT_SPECIFIC | V_ASN1_CONSTRUCTED)) {
            OCSP_TRACE("%s: Version information is missing:", __func__);
            supported = true;
        } else if (!(ASN1_get_object(&p, &inner, &tag, &cls, end - p) & 0x80)) {
            OsslPtr<ASN1_INTEGER> version(d2i_ASN1_INTEGER(nullptr, &p, inner));
            supported = version && ASN1_INTEGER_get(version.get()) == 0;
        }
    }
    ERR_clear_error();
    if (!supported) {
        OCSP_FAIL("%s: Response version is not supported", __func__);
        return -966;
    }
    return 0;
}

// A nonce sent must come back unchanged when the response carries one.
static int checkNonce(OCSP_BASICRESP *basic, const hvBinBuf *nonce)
{
    if (!nonce || nonce->IsEmpty() || OCSP_BASICRESP_get_ext_count(basic) <= 0)
        return 0;
    int at = OCSP_BASICRESP_get_ext_by_NID(basic, NID_id_pkix_OCSP_Nonce, -1);
    if (at < 0)
        return 0;
    const ASN1_OCTET_STRING *value = X509_EXTENSION_get_data(OCSP_BASICRESP_get_ext(basic, at));
    if (value && static_cast<uint32_t>(ASN1_STRING_length(value)) == nonce->Len() &&
        memcmp(ASN1_STRING_get0_data(value), nonce->Data(), nonce->Len()) == 0) {
        OCSP_TRACE("Nonce is equal to the one that was sent");
        return 0;
    }
    OCSP_FAIL("%s: Nonce differs than the one sent in the request", __func__);
    return -966;
}

// The SingleResponse of each requested certificate, in the order asked,
// found once for both the check that all are there and the reading of
// their statuses; -973 when one is missing.
static int responseMatchRequestedCerts(OCSP_BASICRESP *basic, const fwCerts *requested, const fwCert *issuer,
                                       std::vector<OCSP_SINGLERESP *> *singles)
{
    if (requested->Count() > OCSP_resp_count(basic)) {
        OCSP_FAIL("%s: The response doesn't include all inquired certs", __func__);
        return -973;
    }
    for (int i = 0; i <= requested->Top(); ++i) {
        fwCert *cert = requested->Get(i);
        if (!cert)
            continue;
        OCSP_SINGLERESP *single = hvOcsp__response_for(basic, cert, issuer);
        if (!single) {
            OCSP_FAIL("%s: Response is missing information for cert %p", __func__, static_cast<void *>(cert));
            return -973;
        }
        singles->push_back(single);
    }
    return 0;
}

// Replaces *out with a new value of t.
static void put_time(long **out, long t)
{
    if (!out)
        return;
    delete *out;
    *out = new long(t);
}

static int getCertRevocationStatus(OCSP_SINGLERESP *single, long **this_update, long **next_update)
{
    ASN1_GENERALIZEDTIME *revoked_at = nullptr, *this_upd = nullptr, *next_upd = nullptr;
    int reason = 0;
    int status = OCSP_single_get0_status(single, &reason, &revoked_at, &this_upd, &next_upd);
    long t = fwASN_Time2time(this_upd);
    char text[28];
    fwCtime_no_nl(t, text);
    OCSP_TRACE("%s: this update: %s", __func__, text);
    put_time(this_update, t);
    if (next_upd)
        put_time(next_update, fwASN_Time2time(next_upd));
    else
        OCSP_TRACE("%s: next update info is not available", __func__);
    switch (status) {
    case V_OCSP_CERTSTATUS_GOOD:
        OCSP_TRACE("%s: The certificate is valid", __func__);
        return 0;
    case V_OCSP_CERTSTATUS_REVOKED:
        OCSP_FAIL("%s: The certificate is revoked", __func__);
        return -991;
    case V_OCSP_CERTSTATUS_UNKNOWN:
        OCSP_FAIL("%s: The certificate status is unknown", __func__);
        return -975;
    default:
        OCSP_FAIL("%s: unknown certificate status %d", __func__, status);
        return -966;
    }
}

// The status of the requested certificates, from the last to the first,
// up to the first that is not good.
static int parseResponse(OCSP_BASICRESP *basic, const std::vector<OCSP_SINGLERESP *> &singles,
                         long **this_update, long **next_update)
{
    if (!OCSP_resp_get0_respdata(basic)) {
        OCSP_FAIL("%s: Malformed response. Missing fwASN_ResponseData", __func__);
        return -973;
    }
    int rc = 0;
    for (auto it = singles.rbegin(); it != singles.rend() && rc == 0; ++it)
        rc = getCertRevocationStatus(*it, this_update, next_update);
    return rc;
}

static int process(const unsigned char *reply, int len, fwCerts *requested, fwRootCA *root, fwCert *issuer,
                   const hvBinBuf *nonce, long **this_update, long **next_update)
{
    if (!reply || len <= 0) {
        OCSP_FAIL("%s: Invalid input, no reply data", __func__);
        return -1000;
    }
    // A reply that answers for nothing must not read as good.
    if (!issuer || !requested || requested->Count() == 0) {
        OCSP_FAIL("%s: Invalid input, no issuer or no requested certificate", __func__);
        return -1000;
    }
    const unsigned char *p = reply;
    OsslPtr<OCSP_RESPONSE> resp(d2i_OCSP_RESPONSE(nullptr, &p, len));
    if (!resp || p != reply + len) {
        ERR_clear_error();
        OCSP_FAIL("%s: failed to decode the fwASN_OCSPResponse", __func__);
        return -983;
    }
    int rc = convertResponseStatuse(OCSP_response_status(resp.get()));
    if (rc != 0) {
        OCSP_FAIL("%s: got bad reply status rsponse, %d", __func__, rc);
        return rc;
    }
    OsslPtr<OCSP_BASICRESP> basic;
    if ((rc = basic_response(resp.get(), basic)) != 0 || (rc = isResponseVersionSupported(basic.get())) != 0)
        return rc;

    fwPKobjPtr<fwCert> responder;
    bool self_signed = false;
    if ((rc = hvOcsp__responder_cert(basic.get(), issuer, responder, &self_signed)) != 0)
        return rc;
    std::vector<OCSP_SINGLERESP *> singles;
    if ((rc = hvOcsp__verify_signature(basic.get(), responder.get())) != 0 ||
        (rc = checkNonce(basic.get(), nonce)) != 0 ||
        (rc = responseMatchRequestedCerts(basic.get(), requested, issuer, &singles)) != 0 ||
        (rc = hvOcsp__validate_responder(responder.get(), self_signed, root, issuer)) != 0)
        return rc;
    return parseResponse(basic.get(), singles, this_update, next_update);
}

int hvOcsp_processReply(const unsigned char *reply, int len, fwCerts *requested, fwRootCA *root,
                        fwCert *issuer, const hvBinBuf *nonce, int, fwCerts *, long **this_update,
                        long **next_update)
{
    OCSP_TRACE("%s: Entering", __func__);
    int rc = process(reply, len, requested, root, issuer, nonce, this_update, next_update);
    OCSP_TRACE("hvOcsp_processReply: returning rc %d", rc);
    return rc > 0 ? 0 : rc;
}
