// The CRL list's printouts.
#include "cert/crl/fwCRLs.h"
#include "cert/crl/internal/crl_internal.h"
#include "cert/x509/internal/x509_internal.h"

// A null file prints to stdout. The header gives Count(), while the loop walks all Size() slots
// and skips any slot whose Get returns null. Each CRL is printed one indent deeper and followed by
// a blank line.
void fwCRLs::Fprint(FILE *file, const char *title, fwCertHerrorDetails level, int indent) const
{
    FILE *out = file ? file : stdout;
    std::string p = fwx509__prefix(indent);
    if (title)
        fprintf(out, "%s%s: %d X509 CRLs\n", p.c_str(), title, Count());
    else
        fprintf(out, "%s%d X509 CRLs\n", p.c_str(), Count());
    for (int i = 0; i < Size(); ++i) {
        if (const fwCRL *crl = Get(i)) {
            crl->Fprint(out, level, indent + 1);
            fputs("\n", out);
        }
    }
}

void fwCRLs::Herror(const char *title, fwCertHerrorDetails level) const
{
    // When the gate is closed nothing is logged at all, neither the header nor any CRL.
    if (!herror__gate())
        return;
    if (title)
        CRL_DEBUG("%s: %d X509 CRLs", title, Count());
    else
        CRL_DEBUG("%d X509 CRLs", Count());
    for (int i = 0; i < Size(); ++i)
        if (const fwCRL *crl = Get(i))
            crl->Herror(level);
}
