// The own SIC name of an identity given without one, and the certificate
// file it may come from.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "auth/sslca/sslca_sicname.h"
#include "base/util/regular_file.h"
#include "base/util/secret_bytes.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "trust/p12/fwPKCS12.h"

int nexal_read_cert_file(_NexalEnv *env, const char *file, hvSecret &bytes)
{
    static const char who[] = "nexal_read_cert_file";
    bytes.clear();
    if (!env || !file) {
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
    // The file holds the identity's private key: the holder wipes every
    // byte read when it lets go of them, and when the read fails.
    std::string why;
    struct stat st;
    if (hvfile_read_regular(path, PKCS12_MAX_FILE_BYTES, 0, bytes, &why, &st) != 0) {
        TD_ERROR_LINE(0, "%s: could not open file: %s: %s", who, path, why.c_str());
        return -1;
    }
    // The file's password derives from the SIC name, which is no secret:
    // the file's mode is all that keeps the key in it private.
    if (st.st_mode & (S_IRGRP | S_IROTH))
        TD_ERROR_LINE(0, "%s: warning: %s is readable by group or others", who, path);
    return 0;
}

bool sic_id__read_cert_file(_NexalEnv *env, NexalSicId *sic_id)
{
    hvSecret &held = sic_id->cert_file_bytes;
    if (nexal_read_cert_file(env, sic_id->cert_file, held) != 0)
        return false;
    sic_id->cert_len = static_cast<int>(held.size());
    // An empty file still gives a buffer (one zero byte, length 0), so that
    // the certificate's users try it and say why it fails, as they do for
    // any other file they cannot use.
    if (held.empty())
        held.reset(1);
    sic_id->cert_buf = held.data();
    return true;
}

// The own name is the subject of the identity's certificate: that of the
// key holder's default certified key, or that of the PKCS#12 bytes (read
// from the certificate file when needed) opened with the password.
int nexal_get_sic_name(_NexalEnv *env, NexalSicId *sic_id)
{
    static const char who[] = "nexal_get_sic_name";
    if (!env || !sic_id) {
        GLUE_DEBUG("%s: NULL env or sic id", who);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return -1;
    }
    if (sic_id->sic_name || (!sic_id->key_holder && sic_id->password.empty()))
        return 0;
    char *name = nullptr;
    if (sic_id->key_holder) {
        name = get_sic_name_from_keyholder(sic_id->key_holder);
        if (!name) {
            GLUE_DEBUG("%s: failed to get sic name from keyholder", who);
            nexal_set_errno(NEXAL_ERR_SIC_INIT);
            return -1;
        }
    } else {
        if (sic_id->cert_file && !sic_id->cert_buf && !sic_id__read_cert_file(env, sic_id)) {
            GLUE_DEBUG("%s: failed to read cert file", who);
            nexal_set_errno(NEXAL_ERR_SIC_INIT);
            return -1;
        }
        name = get_sic_name_from_pkcs12buf_C(sic_id->cert_buf, sic_id->cert_len, sic_id->password_text());
        if (!name) {
            GLUE_DEBUG("%s: failed to get SIC name - incorrect password", who);
            nexal_set_errno(NEXAL_ERR_SIC_INIT);
            return -1;
        }
    }
    sic_id->sic_name = strdup(name);
    free_sic_name(name);
    if (!sic_id->sic_name) {
        GLUE_DEBUG("%s: failed to strdup sic name", who);
        nexal_set_errno(NEXAL_ERR_MALLOC);
        return -1;
    }
    return 0;
}
