// The own SIC name of an identity given without one, and the certificate
// file it may come from.
#include <cstdio>
#include <cstdlib>

#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"

int nexal_read_cert_file(_NexalEnv *env, const char *file, unsigned char **buf, int *len)
{
    static const char who[] = "nexal_read_cert_file";
    if (!env || !file || !buf || !len) {
        GLUE_DEBUG("%s: Bad parameter(s)", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    char path[512];
    if (!nexal_filename(env, file, path, sizeof path)) {
        GLUE_DEBUG("%s: file name too long", who);
        nexal_set_errno(NEXAL_ERR_OPEN_FILE);
        return -1;
    }
    FILE *in = fopen(path, "rb");
    if (!in) {
        GLUE_DEBUG("%s: could not open file: %s", who, path);
        return -1;
    }
    long size = -1;
    if (fseek(in, 0, SEEK_END) == 0)
        size = ftell(in);
    unsigned char *bytes = nullptr;
    if (size >= 0 && size < 0x7fffffff && fseek(in, 0, SEEK_SET) == 0)
        bytes = static_cast<unsigned char *>(malloc(size > 0 ? size : 1));
    if (!bytes) {
        fclose(in);
        GLUE_DEBUG("%s: could not malloc", who);
        return -1;
    }
    size_t got = fread(bytes, 1, size, in);
    fclose(in);
    if (got != static_cast<size_t>(size)) {
        free(bytes);
        GLUE_DEBUG("%s: could not open file: %s", who, path);
        return -1;
    }
    *buf = bytes;
    *len = static_cast<int>(size);
    return 0;
}

// A name can come only from a certificate: the subject of the key holder's
// certified key, or of the PKCS#12 bytes opened with the password. This
// build has no reader of either, so asking for one fails plainly.
int nexal_get_sic_name(_NexalEnv *env, NexalSicId *sic_id)
{
    static const char who[] = "nexal_get_sic_name";
    if (!env || !sic_id) {
        GLUE_DEBUG("%s: NULL env or sic id", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (sic_id->sic_name || (!sic_id->key_holder && !sic_id->password))
        return 0;
    if (sic_id->key_holder) {
        GLUE_DEBUG("%s: failed to get sic name from keyholder", who);
        nexal_set_errno(NEXAL_ERR_SIC_INIT);
        return -1;
    }
    if (sic_id->cert_file && !sic_id->cert_buf) {
        if (nexal_read_cert_file(env, sic_id->cert_file, &sic_id->cert_buf, &sic_id->cert_len) != 0) {
            GLUE_DEBUG("%s: failed to read cert file", who);
            return -1;
        }
        sic_id->cert_buf_owned = 1;
    }
    GLUE_DEBUG("%s: no PKCS#12 reader in this build", who);
    nexal_set_errno(NEXAL_ERR_SIC_INIT);
    return -1;
}
