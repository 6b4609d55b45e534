// What a key kind does not override: the operation is not supported, with a
// debug line naming the kind.
#include "crypto/pk/fwPubKey.h"
#include "crypto/pk/internal/pk_debug.h"

// Default for a kind without encryption: logs the kind's ClassName and returns FW_PK_UNSUPPORTED,
// as do the other logging defaults below. EncryptA calls this and drops the result, so its
// callback still hears -1.
int fwPubKey_imp_vc::Encrypt(fwPKop_type, const unsigned char *, int, unsigned char *, int)
{
    PK_DEBUG("Encrypt not implemeted for %s", ClassName());
    return FW_PK_UNSUPPORTED;
}

int fwPubKey_imp_vc::Decrypt(fwPKop_type, const unsigned char *, int, unsigned char *, int)
{
    PK_DEBUG("Decrypt not implemeted for %s", ClassName());
    return FW_PK_UNSUPPORTED;
}

int fwPubKey_imp_vc::Sign(fwPKop_type, fw_md_type, const unsigned char *, int, unsigned char *, int)
{
    PK_DEBUG("Sign not implemeted for %s", ClassName());
    return FW_PK_UNSUPPORTED;
}

int fwPubKey_imp_vc::SignSetup()
{
    PK_DEBUG("SignSetup not implemented for %s", ClassName());
    return FW_PK_UNSUPPORTED;
}

int fwPubKey_imp_vc::Verify(fwPKop_type, fw_md_type, const unsigned char *, int, const unsigned char *, int)
{
    PK_DEBUG("Verify not implemeted for %s", ClassName());
    return FW_PK_UNSUPPORTED;
}

// The asynchronous defaults return a bare -1 with no debug line and never call the callback, so
// nothing is reported later.
int fwPubKey_imp_vc::SignA(fwPKop_type, fw_md_type, const unsigned char *, int, fwPubKeyCB, void *, fwd_env *)
{
    return -1;
}

int fwPubKey_imp_vc::DeriveA(fwPKop_type, const unsigned char *, int, fwPubKeyCB, void *, fwd_env *)
{
    return -1;
}

int fwPubKey_imp_vc::Derive(fwPKop_type, const unsigned char *, int, unsigned char *, int)
{
    PK_DEBUG("Derive not implemeted for %s", ClassName());
    return FW_PK_UNSUPPORTED;
}

int fwPubKey_imp_vc::Export(fwPK_Format, void *, int)
{
    PK_DEBUG("Export not implemeted for %s", ClassName());
    return FW_PK_UNSUPPORTED;
}

int fwPubKey_imp_vc::GetLen(fwPK_Len_Type)
{
    PK_DEBUG("GetLen not implemeted for %s", ClassName());
    return FW_PK_UNSUPPORTED;
}

// With no ID the pointer is null and IdLen gives 0.
const unsigned char *fwPubKey_imp_vc::ID()
{
    return nullptr;
}

int fwPubKey_imp_vc::IdLen()
{
    return 0;
}

// Here the line names a fixed function rather than ClassName, and the result is -1 rather than
// FW_PK_UNSUPPORTED.
int fwPubKey_imp_vc::Remove()
{
    PK_DEBUG("%s: Not implemented", "fwPubKey_imp::Remove");
    return -1;
}

// Herror returns nothing; the debug line is all it does.
void fwPubKey_imp_vc::Herror()
{
    PK_DEBUG("Herror not implemeted for %s", ClassName());
}
