// The fingerprint an identity's asymmetric clients pin the server's CA
// certificate to, read from the configuration when the identity is made.
// Without it such a client takes no CA certificate sent in clear, so a
// value that cannot be read stops the identity rather than leave the
// method quietly unusable.
#include <cstddef>
#include <cstring>

#include "auth/sslca/sslca_def.h"
#include "base/util/strutil.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/internal/sic_glue_internal.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_errno.h"

bool sic_id__parse_ca_sha1(const char *text, unsigned char sha1[20])
{
    if (!text)
        return false;
    // Either form has one fixed length: 40 digits, or 20 pairs with a colon
    // between each two.
    const size_t length = strlen(text);
    const bool colons = length == 59;
    if (!colons && length != 40)
        return false;
    unsigned char read[20];
    const char *at = text;
    for (int i = 0; i < 20; i++) {
        if (colons && i > 0 && *at++ != ':')
            return false;
        const int high = new_get_hexval(static_cast<unsigned char>(at[0]));
        const int low = high < 0 ? -1 : new_get_hexval(static_cast<unsigned char>(at[1]));
        if (low < 0)
            return false;
        read[i] = static_cast<unsigned char>(high << 4 | low);
        at += 2;
    }
    memcpy(sha1, read, sizeof read);
    return true;
}

bool sic_id__server_ca_pin(_NexalEnv *env, SslcaCaPin &pin)
{
    pin = SslcaCaPin{};
    // An absent key is no failure, so the look-up's errno is not kept.
    const int before = nexal_errno;
    const char *value = nexal_get_conf(env, "nexal_sslca_server_ca_sha1", nullptr);
    if (!value) {
        nexal_set_errno(before);
        return true;
    }
    unsigned char sha1[20];
    if (!sic_id__parse_ca_sha1(value, sha1)) {
        TD_ERROR_LINE(0, "nexal_init_sic_id_internal: nexal_sslca_server_ca_sha1 \"%s\" is %s", value,
                      sic_id__ca_sha1_refusal);
        nexal_set_errno(NEXAL_ERR_SIC_INIT);
        return false;
    }
    memcpy(pin.sha1, sha1, sizeof pin.sha1);
    pin.set = true;
    return true;
}
