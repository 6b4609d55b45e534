// The password of the own SIC certificate file, derived at run time from the
// SIC name and never stored.
#include <cstring>

#include "base/debug/debug_gate.h"
#include "base/util/fwString.h"
#include "base/util/hvBinBuf.h"
#include "base/util/secret_bytes.h"
#include "cert/dn/fwdn.h"
#include "crypto/md/hv_md.h"
#include "crypto/util/ugly_code.h"
#include "sic/ica/internal/ica_internal.h"
#include "sic/ica/sic_ica.h"

static const char *const me = "get_my_fwca_password";

// Characters of the hex text that form the password.
static const int password_chars = 8;

int get_my_fwca_password(const fwString &name, hvBinBuf &out)
{
    if (!name.getstr() || name.length() == 0) {
        ICA_DEBUG("%s: error: name is empty", me);
        return -1;
    }
    fwDN dn(name.getstr());
    const char *normal = dn.GetStr();
    if (!normal || !*normal) {
        ICA_DEBUG("%s: error in name", me);
        return -1;
    }
    hvSecret text(ICA_FIXED_MAX);
    hvSecret code(ICA_FIXED_MAX);
    if (!ica__fixed(ICA_NAME_TEXT, text.chars()) || !ica__fixed(ICA_CODE, code.chars())) {
        ICA_DEBUG("%s: error in the fixed values", me);
        return -1;
    }
    // Every work buffer is sensitive: wiped when it goes.
    hvBinBuf joined;
    joined.SetSensitive(1);
    joined.Append(reinterpret_cast<const unsigned char *>(normal), static_cast<uint32_t>(strlen(normal)));
    joined.Append(text.data(), static_cast<uint32_t>(strlen(text.chars())));
    hvBinBuf digest(20);
    digest.SetSensitive(1);
    int rc = hv_md_hashbuf(joined.Data(), joined.Len(), digest.Data(), digest.Len(), FW_MD_SHA1);
    if (rc != 20) {
        ICA_DEBUG("%s: error digesting", me);
        return -1;
    }
    // The certificate password is obscured as one-time passwords are: mode 0.
    ugly_code(code.data(), digest.Data(), static_cast<int>(digest.Len()), UGLY_CODE_OBSCURE_SECRET);
    static const char upper[] = "0123456789ABCDEF";
    hvBinBuf password(password_chars + 1);
    password.SetSensitive(1);
    for (int i = 0; i < password_chars; ++i) {
        unsigned char byte = digest.Data()[i / 2];
        password.Data()[i] = static_cast<unsigned char>(upper[i % 2 == 0 ? byte >> 4 : byte & 0x0f]);
    }
    password.Data()[password_chars] = '\0';
    out.Set(password);
    return 0;
}
