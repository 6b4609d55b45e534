/*
 * Reads a CRL number from a distribution point's name in two ways: from a common name pulled out
 * of a DN string, or from the last path element of a URI. Both check the length and the "ICA_CRL"
 * prefix, then hand the rest to the shared digit parser.
 */
#include "trust/diskcache/fwca_crl_number.h"

#include <cstring>
#include <string>

#include "base/debug/debug_gate.h"
#include "cert/dn/dn_flat.h"

#define CRLNUM_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

static const char kIcaCrl[] = "ICA_CRL";
static const size_t kIcaCrlLen = sizeof(kIcaCrl) - 1;
// At most this many characters follow "ICA_CRL".
static const size_t kMaxNumberLen = 5;

// The number of the n characters after "ICA_CRL": exactly "0" is 0, else
// the leading decimal digits (no sign, no blanks) must give a number above 0.
static int crl_number_of(const char *func, const char *digits, size_t n, const char *whole, int *number)
{
    // Only a lone "0" is zero; "00" reaches the loop, gives 0 and is rejected.
    if (n == 1 && digits[0] == '0') {
        *number = 0;
        return 0;
    }
    int value = 0;
    // Five digits at most, so the value cannot overflow.
    for (size_t i = 0; i < n && digits[i] >= '0' && digits[i] <= '9'; ++i)
        value = value * 10 + (digits[i] - '0');
    // Parsing stops at the first non-digit, so "ICA_CRL7a" gives 7, while "ICA_CRL", "ICA_CRLx"
    // and "ICA_CRL00" all give 0 and fail.
    if (value <= 0) {
        CRLNUM_DEBUG("%s: illegal crl_number in \"%s\"", func, whole);
        return -1;
    }
    *number = value;
    return 0;
}

int fwca_DN_to_crl_number(const char *dn, int *number)
{
    static const char func[] = "fwca_DN_to_crl_number";
    if (dn == nullptr || number == nullptr) {
        CRLNUM_DEBUG("%s: No DN provided", func);
        return -1;
    }
    // Room for nineteen characters and a NUL, more than the twelve a valid name can have.
    char cn[20];
    if (fwDN_CN_from_string(dn, cn, sizeof(cn)) != 0) {
        CRLNUM_DEBUG("%s: Couldn't get CRL file name from %s", func, dn);
        return -1;
    }
    size_t len = strlen(cn);
    if (len < kIcaCrlLen) {
        CRLNUM_DEBUG("%s: CRL filename lacks number", func);
        return -1;
    }
    if (len > kIcaCrlLen + kMaxNumberLen) {
        CRLNUM_DEBUG("%s: number space is too large in \"%s\"", func, cn);
        return -1;
    }
    if (strncmp(cn, kIcaCrl, kIcaCrlLen) != 0) {
        CRLNUM_DEBUG("%s: illegal string \"%s\"", func, cn);
        return -1;
    }
    return crl_number_of(func, cn + kIcaCrlLen, len - kIcaCrlLen, cn, number);
}

int fwca_URI_to_crl_number(const char *uri, int *number)
{
    static const char func[] = "fwca_URI_to_crl_number";
    if (uri == nullptr || number == nullptr) {
        CRLNUM_DEBUG("%s: No URI provided", func);
        return -1;
    }
    const char *dot = strrchr(uri, '.');
    if (dot == nullptr) {
        CRLNUM_DEBUG("%s: no dot at \"%s\"", func, uri);
        return -1;
    }
    const char *slash = strrchr(uri, '/');
    if (slash == nullptr) {
        CRLNUM_DEBUG("%s: no slash in \"%s\"", func, uri);
        return -1;
    }
    if (slash > dot) {
        CRLNUM_DEBUG("%s: slash must be before dot in \"%s\"", func, uri);
        return -1;
    }
    const char *name = slash + 1;
    // name runs from after the last slash to the last dot, so "x/ICA_CRL12.crl" gives the nine
    // characters "ICA_CRL12" and the number 12.
    size_t len = static_cast<size_t>(dot - name);
    // Unlike the DN path, a bare "ICA_CRL" fails here already, because at least one character must
    // follow it.
    if (len < kIcaCrlLen + 1) {
        CRLNUM_DEBUG("%s: \"%s\" lacks \"%s\" or number", func, uri, kIcaCrl);
        return -1;
    }
    if (len > kIcaCrlLen + kMaxNumberLen) {
        CRLNUM_DEBUG("%s: number space is too large in \"%s\"", func, uri);
        return -1;
    }
    if (strncmp(name, kIcaCrl, kIcaCrlLen) != 0) {
        CRLNUM_DEBUG("%s: illegal string \"%s\"", func, uri);
        return -1;
    }
    return crl_number_of(func, name + kIcaCrlLen, len - kIcaCrlLen, uri, number);
}
