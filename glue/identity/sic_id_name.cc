// The own SIC name of an identity given without one, and the certificate
// it may come from: the identity's certificate file is read and decoded
// once, by the start-up check whose result the start was handed or by the
// identity itself, and its name, its key holder and the definitions of its
// certificate methods all take that one result.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "auth/sslca/sslca_sicname.h"
#include "base/util/regular_file.h"
#include "base/util/secret_bytes.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/identity/sic_id_check.h"
#include "glue/internal/sic_glue_internal.h"
#include "glue/sic_glue.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "session/env/nexal_errno.h"
#include "trust/p12/fwPKCS12.h"
#include "trust/p12/fwPKCS12File.h"

namespace {

const char kReadWho[] = "nexal_read_cert_file";

// The library's path of the file into path; false (errno and line set)
// when the environment or the name is missing or the path does not fit.
bool resolve_cert_file(_NexalEnv *env, const char *file, char (&path)[512])
{
    if (!env || !file) {
        GLUE_DEBUG("%s: Bad parameter(s)", kReadWho);
        nexal_set_errno(NEXAL_ERR_NULL_ARG);
        return false;
    }
    if (!nexal_filename(env, file, path, sizeof path)) {
        GLUE_DEBUG("%s: file name too long", kReadWho);
        nexal_set_errno(NEXAL_ERR_OPEN_FILE);
        return false;
    }
    return true;
}

void say_unread(const char *path, const std::string &why)
{
    TD_ERROR_LINE(0, "%s: could not open file: %s: %s", kReadWho, path, why.c_str());
}

// The file's password derives from the SIC name, which is no secret: the
// file's mode is all that keeps the key in it private.
void warn_if_others_read(const char *path, const struct stat &st)
{
    if (st.st_mode & (S_IRGRP | S_IROTH))
        TD_ADMIN_LINE(0, "%s: warning: %s is readable by group or others", kReadWho, path);
}

// Takes the certificate file the start-up check handed to the start that
// makes this identity, when it is the file at path decoded under the
// password sic_name gives; it is then exactly what the check read.
bool take_handed(_NexalEnv *env, const char *path, const char *sic_name, fwPKCS12File &file)
{
    NexalCheckedCert *handed = env->checked_cert;
    if (!handed || !handed->held() || !sic_name || handed->path != path || handed->sic_name != sic_name)
        return false;
    file = std::move(handed->file);
    return true;
}

// The password of the identity's certificate, as text with its closing 0:
// the one given, else the one its SIC name gives; 0 or -1.
int password_of(const NexalSicId *id, hvBinBuf &out)
{
    if (!id->password_text())
        return sslca_sic_file_password(id->sic_name, "", out);
    out.SetSensitive(1);
    out.Set(reinterpret_cast<const unsigned char *>(id->password_text()),
            static_cast<uint32_t>(strlen(id->password_text()) + 1));
    return 0;
}

// The identity's own file read now, and decoded under its password. False
// when it cannot be read; bytes that do not decode leave no holder.
bool read_own_file(const char *path, const NexalSicId *id, fwPKCS12File &file)
{
    std::string why;
    if (fwpkcs12_load_file(
            path, [id](hvBinBuf &out) { return password_of(id, out); }, file, why) == P12FILE_UNREAD) {
        say_unread(path, why);
        return false;
    }
    return true;
}

} // namespace

int nexal_read_cert_file(_NexalEnv *env, const char *file, hvSecret &bytes)
{
    bytes.clear();
    char path[512];
    if (!resolve_cert_file(env, file, path))
        return -1;
    // The file holds the identity's private key: the holder wipes every
    // byte read when it lets go of them, and when the read fails.
    std::string why;
    struct stat st;
    if (hvfile_read_regular(path, PKCS12_MAX_FILE_BYTES, 0, bytes, &why, &st) != 0) {
        say_unread(path, why);
        return -1;
    }
    warn_if_others_read(path, st);
    return 0;
}

bool sic_id__load_cert(_NexalEnv *env, NexalSicId *id)
{
    fwPKCS12File file;
    if (id->cert_buf) {
        // Decoded already, or a decode that failed refused the identity.
        if (id->key_holder)
            return true;
        hvBinBuf password;
        fwString text;
        if (password_of(id, password) == 0)
            fwpkcs12_decode(id->cert_buf, id->cert_len, reinterpret_cast<const char *>(password.Data()), file,
                            text);
        password.Zero();
    } else {
        if (!id->cert_file)
            return true;
        char path[512];
        if (!resolve_cert_file(env, id->cert_file, path))
            return false;
        struct stat now = {};
        if (id->password_text() || !take_handed(env, path, id->sic_name, file)) {
            if (!read_own_file(path, id, file))
                return false;
            now = file.st;
        } else if (stat(path, &now) != 0) {
            // The warning looks at the file as it is now, whose mode an
            // administrator mends; a file gone since is judged as read.
            now = file.st;
        }
        warn_if_others_read(path, now);
        id->cert_file_bytes = std::move(file.bytes);
        hvSecret &held = id->cert_file_bytes;
        id->cert_len = static_cast<int>(held.size());
        // An empty file still gives a buffer (one zero byte, length 0), so
        // that the certificate's users see it as given and say why it fails,
        // as they do for any other file they cannot use.
        if (held.empty())
            held.reset(1);
        id->cert_buf = held.data();
    }
    // The identity's own reference on what the certificate decoded to.
    id->key_holder.reset(file.holder.release());
    return true;
}

// The own name is the subject of the identity's certificate: that of the
// key holder's default certified key, given or decoded once from the
// certificate with the password.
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
    const bool given = sic_id->key_holder != nullptr;
    if (!given && !sic_id__load_cert(env, sic_id)) {
        GLUE_DEBUG("%s: failed to read cert file", who);
        nexal_set_errno(NEXAL_ERR_SIC_INIT);
        return -1;
    }
    char *name = sic_id->key_holder ? get_sic_name_from_keyholder(sic_id->key_holder.get()) : nullptr;
    if (!name) {
        GLUE_DEBUG(given ? "%s: failed to get sic name from keyholder"
                         : "%s: failed to get SIC name - incorrect password",
                   who);
        nexal_set_errno(NEXAL_ERR_SIC_INIT);
        return -1;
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
