// Start-up checks of the files and names the methods of an identity use,
// each giving the reason a method would otherwise fail with much later (or
// not say at all).
#include "glue/identity/sic_id_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "auth/sslca/sslca_sicname.h"
#include "base/util/fileutil.h"
#include "base/util/hvBinBuf.h"
#include "base/util/regular_file.h"
#include "base/util/secret_bytes.h"
#include "cert/dn/dn_flat.h"
#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "cert/x509/fwCerts.h"
#include "glue/identity/internal/sic_id_internal.h"
#include "glue/internal/sic_glue_internal.h"
#include "session/env/nexal_env.h"
#include "session/env/nexal_env_record.h"
#include "sic/methods/sic_method_table.h"
#include "sic/methods/sic_methods.h"
#include "sic/putkey/sic_setfile.h"
#include "trust/holder/fwCertifiedKey.h"
#include "trust/p12/fwPKCS12.h"
#include "trust/p12/fwPKCS12File.h"

namespace {

// The longest SIC name the identities keep.
constexpr size_t kSicNameMax = 255;

// -1 with the reason, and who's debug line.
int refuse(const char *who, const std::string &reason, std::string *why)
{
    GLUE_DEBUG("%s: %s", who, reason.c_str());
    if (why)
        *why = reason;
    return -1;
}

// The library's path of a file name into path; false when it does not fit.
bool resolve(_NexalEnv *env, const char *file, std::string *path)
{
    // Without an environment, a blank one resolves the name: its library
    // directory is fixed on first use as a new environment's is.
    _NexalEnv blank{};
    char buf[512];
    const bool ok = nexal_filename(env ? env : &blank, file, buf, sizeof buf) != nullptr;
    free(blank.dir);
    if (path)
        *path = ok ? buf : file;
    return ok;
}

} // namespace

int nexal_check_sic_name(const char *sic_name, std::string *why)
{
    static const char who[] = "nexal_check_sic_name";
    if (!sic_glue__given(sic_name))
        return refuse(who, "no SIC name", why);
    if (strlen(sic_name) > kSicNameMax)
        return refuse(who, "longer than " + std::to_string(kSicNameMax) + " characters", why);
    if (!fwDN_IsLegalDN(sic_name))
        return refuse(who, "not a distinguished name", why);
    // Identities are told apart from peers by the name without its CN.
    char rest[kSicNameMax + 1];
    if (fwDN_remove_CN(sic_name, rest, sizeof rest) != 0)
        return refuse(who, "a CN alone: the library matches names without their CN, so it needs more (O=...)",
                      why);
    return 0;
}

// The reader's refusals that an administrator mends by making the file
// again, with what to make it with: a file under another name's password
// (most often one written for another end or an earlier name, which the
// library cannot tell from a wrong password), and a PKCS#12 file of
// algorithms the reader does not take (the default of newer openssl tools:
// a SHA-256 MAC, AES keys).
static std::string with_advice(const std::string &said, const char *sic_name)
{
    if (said.rfind("The password you have typed is incorrect", 0) == 0)
        return said + " The file's password is the one its SIC name gives: nexal_certfile --password-for '" +
               sic_name +
               "' prints it; the file may have been written for another SIC name than nexal_sic_name";
    if (said.rfind("Unexpected digest len", 0) == 0 || said.rfind("Failed to decrypt PKCS#12 key", 0) == 0)
        return said +
               ": the file must have a SHA-1 MAC and 3DES or RC2 keys, as nexal_certfile and openssl " +
               "pkcs12 -export -legacy write it";
    return said;
}

int nexal_check_cert_file(_NexalEnv *env, const char *file, const char *sic_name, std::string *path,
                          std::string *why, NexalOwnCert *own, NexalCheckedCert *checked)
{
    static const char who[] = "nexal_check_cert_file";
    // What a refused file would hand on is nothing, not an earlier file.
    if (checked)
        *checked = NexalCheckedCert();
    std::string resolved;
    if (!sic_glue__given(file))
        return refuse(who, "no certificate file", why);
    if (!resolve(env, file, &resolved)) {
        if (path)
            *path = file;
        return refuse(who, "file name too long", why);
    }
    if (path)
        *path = resolved;
    if (!sic_glue__given(sic_name))
        return refuse(who, "no SIC name to derive the file's password from", why);
    // The password of the file comes from the SIC name, as the certificate
    // methods derive it.
    fwPKCS12File cert;
    std::string said;
    switch (fwpkcs12_load_file(
        resolved.c_str(), [sic_name](hvBinBuf &out) { return sslca_sic_file_password(sic_name, "", out); },
        cert, said)) {
    case P12FILE_UNREAD:
        return refuse(who, said, why);
    case P12FILE_NO_PASSWORD:
        return refuse(who, "no password for the SIC name", why);
    case P12FILE_UNDECODED: {
        // The reader's text may run on with advice for a typed password; a
        // start-up line takes its first line.
        const std::string first = said.substr(0, said.find('\n'));
        if (first.empty())
            return refuse(who, "not a PKCS#12 file", why);
        return refuse(who, with_advice(first.substr(0, first.find_last_not_of(' ') + 1), sic_name), why);
    }
    default:
        break;
    }
    const fwCertifiedKey *key = fwpkcs12_default_key(cert);
    if (!key || key->Chain().Count() == 0)
        return refuse(who, "holds no private key with its certificate", why);
    if (own) {
        const fwCert *cert = key->Chain().Get(0);
        const char *subject = cert && cert->Subject() ? cert->Subject()->GetStr() : nullptr;
        own->subject = subject ? subject : "";
        own->not_before = cert ? cert->notBefore() : 0;
        own->not_after = cert ? cert->notAfter() : 0;
    }
    // The start the caller hands this to takes what was read and decoded
    // here instead of reading and decoding it again.
    if (checked)
        *checked = NexalCheckedCert{std::move(resolved), sic_name, std::move(cert)};
    return 0;
}

int nexal_check_ca_sha1(const char *text, std::string *why)
{
    unsigned char sha1[20];
    if (!sic_id__parse_ca_sha1(text, sha1))
        return refuse("nexal_check_ca_sha1", sic_id__ca_sha1_refusal, why);
    return 0;
}

int nexal_check_local_dir(const char *dir, std::string *why)
{
    std::string reason;
    if (sicLocalCheckDir(dir, &reason) != 0)
        return refuse("nexal_check_local_dir", reason, why);
    return 0;
}

// The put-key file of a method as the library resolves its name: 0, or -1
// refused for who when the method has none (path left empty) or its path is
// too long (path holding the bare name).
static int putkey_file_path(_NexalEnv *env, const char *who, const char *method, std::string *path,
                            std::string *why)
{
    // The keys file the method's definitions open, from its row.
    const SicMethodRow *row = sic_method_row(method);
    const char *name = row ? row->putkey_file : nullptr;
    if (!name)
        return refuse(who, "no put-key file for this method", why);
    if (!resolve(env, name, path))
        return refuse(who, "file name too long", why);
    return 0;
}

int nexal_check_putkey_file(_NexalEnv *env, const char *method, std::string *path, std::string *why)
{
    static const char who[] = "nexal_check_putkey_file";
    std::string resolved;
    const int found = putkey_file_path(env, who, method, &resolved, why);
    if (path && !resolved.empty())
        *path = resolved;
    if (found != 0)
        return -1;
    // The file holds passwords and keys: what is read is wiped as it goes.
    hvSecret bytes;
    std::string reason;
    if (hvfile_read_regular(resolved.c_str(), SIC_PUTKEY_FILE_MAX, 0, bytes, &reason) != 0)
        return refuse(who, reason, why);
    return 0;
}

int nexal_check_putkey_dir(_NexalEnv *env, const char *method, std::string *dir, std::string *why)
{
    static const char who[] = "nexal_check_putkey_dir";
    std::string file;
    if (putkey_file_path(env, who, method, &file, why) != 0)
        return -1;
    // The buffers hold the whole path or ".", so each part always fits.
    std::vector<char> directory(file.size() + 2), name(file.size() + 2);
    hvDirName(file.c_str(), directory.data(), directory.size());
    hvBaseName(file.c_str(), name.data(), name.size());
    if (dir)
        *dir = directory.data();
    // A file of a unique name beside the put-key file, made exclusively as
    // the method's own writes are, and removed at once.
    std::string probe = std::string(directory.data()) + "/." + name.data() + ".check.XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return refuse(who, strerror(errno), why);
    close(fd);
    unlink(probe.c_str());
    return 0;
}
