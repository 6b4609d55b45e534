// The signed-object handle: its bytes, error state and references.
#include <cstring>

#include "base/debug/debug_gate.h"
#include "cert/sign/x509_sign.h"
#include "cert/signed/fwSigned.h"

#define SIGNED_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

fwSigned_imp::~fwSigned_imp()
{
    delete unhandled_crit_ext;
    delete[] der;
}

fwSigned::fwSigned() : fwPKobj(new fwSigned_imp) {}

fwSigned::fwSigned(fwSigned_imp *imp) : fwPKobj(imp) {}

fwSigned::fwSigned(const unsigned char *data, unsigned len) : fwPKobj(new fwSigned_imp)
{
    SetBuf(data, len);
}

int fwSigned::SetBuf(const unsigned char *data, unsigned len)
{
    if (!data || len == 0) {
        SIGNED_DEBUG("fwSigned::fwSigned: Empty data");
        SetError("Empty data");
        return -1;
    }
    delete[] imp()->der;
    imp()->der = new unsigned char[len];
    memcpy(imp()->der, data, len);
    imp()->der_len = len;
    return 0;
}

void fwSigned::SetError(const fwString &text)
{
    imp()->error = text;
    imp()->ok = 0;
}

void fwSigned::SetUnhandledExt(const fwAsnOid *oid)
{
    delete imp()->unhandled_crit_ext;
    imp()->unhandled_crit_ext = oid ? static_cast<fwAsnOid *>(oid->Dup()) : nullptr;
}

int fwSigned::VerifySig(fwPubKey *key)
{
    return fw_VerifySigned(key, reinterpret_cast<const char *>(imp()->der), static_cast<int>(imp()->der_len));
}

void fwSaveSigned(fwSigned *obj)
{
    fwSavePKobj(obj);
}

// The signed objects' named release: releasing is its job, so it drops the
// reference by hand, through the counted objects' own release.
void fwFreeSigned(fwSigned *obj)
{
    fwFreePKobj(obj);
}
