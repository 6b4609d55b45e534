// The ICA's revocation-list files: a CRL's DER, written the crash-safe way
// and read back into a checked CRL object, under the process's CRL lock.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/debug/debug_gate.h"
#include "base/util/fwString.h"
#include "base/util/regular_file.h"
#include "cert/crl/fwCRL.h"
#include "cert/dn/fwdn.h"
#include "runtime/thread/mt_mutex.h"
#include "sic/ica/internal/ica_internal.h"
#include "sic/ica/sic_ica.h"
#include "sic/putkey/internal/putkey_internal.h"

// A list far beyond any the ICA issues; a larger file is refused before any
// memory is taken for it.
static constexpr size_t crl_file_max = 64 * 1024 * 1024;

namespace {

// Holds the CRL lock for one call.
class CrlLock {
public:
    // Get may return null when the mutex cannot be made; a failed lock also clears mutex_, so
    // held() is false in both cases and the destructor unlocks only what it locked.
    CrlLock() : mutex_(CRL_mutex::Get())
    {
        if (mutex_ && MtMutexLock(mutex_) != 0)
            mutex_ = nullptr;
    }
    ~CrlLock()
    {
        if (mutex_)
            MtMutexUnLock(mutex_);
    }
    // Copying is forbidden so that the lock is released exactly once.
    CrlLock(const CrlLock &) = delete;
    CrlLock &operator=(const CrlLock &) = delete;
    bool held() const { return mutex_ != nullptr; }

private:
    MtMutex *mutex_;
};

// The context handed through sic_replace_file to write_der: the CRL's DER bytes and their length.
struct Der {
    const unsigned char *data;
    unsigned len;
};

// Succeeds only when every byte was written; a short write returns false.
bool write_der(FILE *fp, const void *ctx)
{
    const Der *der = static_cast<const Der *>(ctx);
    return fwrite(der->data, 1, der->len, fp) == der->len;
}

// Reads the whole of a regular file of 1 to crl_file_max bytes into bytes;
// why, when given, says what kept it from being read.
bool read_whole(const char *path, std::vector<unsigned char> &bytes, std::string *why)
{
    std::string reason;
    // errno is read right after the failed call, before the debug lines can change it.
    if (hvfile_read_regular(path, crl_file_max, 0, bytes, &reason) != 0) {
        const int error = errno;
        if (error == EFBIG)
            ICA_DEBUG("fwca_read_crl_file: file too large");
        else if (error == EIO)
            ICA_DEBUG("fwca_read_crl_file: failed to read file: %s", reason.c_str());
        else
            ICA_DEBUG("fwca_read_crl_file: failed to open file: %s", reason.c_str());
        if (why)
            *why = error == ENOENT ? "missing" : reason;
        return false;
    }
    // A file of zero bytes holds no list and is refused here with "empty".
    if (bytes.empty()) {
        ICA_DEBUG("fwca_read_crl_file: failed to rewind file");
        if (why)
            *why = "empty";
        return false;
    }
    return true;
}

} // namespace

int fwca_write_crl_file(const fwCRL *crl, const char *path)
{
    if (!crl || !path || !*path) {
        ICA_DEBUG("fwca_write_crl_file: no crl or file name");
        return -1;
    }
    // The lock is held until return, across reading the CRL's buffer and replacing the file, so
    // readers under the same lock never see a half-written file.
    CrlLock lock;
    if (!lock.held()) {
        ICA_DEBUG("fwca_write_crl_file: failed to create mutex");
        return -1;
    }
    Der der = {crl->GetBuf(), crl->BufLen()};
    if (!der.data || der.len == 0) {
        ICA_DEBUG("fwca_write_crl_file: no crl buf");
        return -1;
    }
    // sic_replace_file gives 0 on success; a failure to open and any other failure both become -1,
    // and only the debug line differs.
    switch (sic_replace_file(path, write_der, &der, nullptr)) {
    case 0:
        return 0;
    case SIC_REPLACE_OPEN_FAILED:
        ICA_DEBUG("fwca_write_crl_file: failed to open file");
        return -1;
    default:
        ICA_DEBUG("fwca_write_crl_file: writing file failed");
        return -1;
    }
}

int fwca_read_crl_file(fwCRL **crl, const char *path)
{
    return fwca_read_crl_file_why(crl, path, nullptr);
}

// Every -1 path stores a reason in why when one is given; on success why is left as it was.
int fwca_read_crl_file_why(fwCRL **crl, const char *path, std::string *why)
{
    if (!crl || !path || !*path) {
        ICA_DEBUG("fwca_read_crl_file: no crl or file name");
        if (why)
            *why = "no file name";
        return -1;
    }
    CrlLock lock;
    if (!lock.held()) {
        ICA_DEBUG("fwca_read_crl_file: failed to create mutex");
        if (why)
            *why = "the lock over the list files cannot be made";
        return -1;
    }
    std::vector<unsigned char> bytes;
    if (!read_whole(path, bytes, why))
        return -1;
    // made owns the new CRL, so a list that fails to decode is destroyed when made goes out of
    // scope, and *crl is left untouched.
    fwPKobjPtr<fwCRL> made(new fwCRL(bytes.data(), static_cast<unsigned>(bytes.size())));
    if (!made->OK()) {
        ICA_DEBUG("fwca_read_crl_file: failed to create crl");
        if (why)
            *why = "does not decode as a revocation list (DER or PEM)";
        return -1;
    }
    *crl = made.release();
    return 0;
}

int fwca_write_crl(const fwCRL *crl, const char *dir)
{
    if (!crl || !dir) {
        ICA_DEBUG("fwca_write_crl: no crl or path");
        return -1;
    }
    // The file is named from the CRL's own issuer, matching the name fwca_read_crl builds from the
    // CA's DN.
    char *name = fwca_create_crl_file_name(dir, crl->Issuer());
    if (!name) {
        ICA_DEBUG("fwca_write_crl: no filename");
        return -1;
    }
    int rc = fwca_write_crl_file(crl, name);
    // The name is freed whatever the write's result.
    free(name);
    return rc;
}

int fwca_read_crl(fwCRL **crl, const char *dir, const fwDN *ca_dn)
{
    if (!crl || !dir || !ca_dn) {
        ICA_DEBUG("fwca_read_crl_file: no crl, path or ca_dn");
        return -1;
    }
    char *name = fwca_create_crl_file_name(dir, ca_dn);
    if (!name) {
        ICA_DEBUG("fwca_read_crl: no filename");
        return -1;
    }
    int rc = fwca_read_crl_file(crl, name);
    free(name);
    return rc;
}

// Tries the conf directory's ICA.crl first, then the per-CA file under dir; without dir only the
// first is tried, and a failed read leaves *crl untouched.
int fwca_read_internal_crl(fwCRL **crl, const char *dir, const fwDN *ca_dn)
{
    fwString mgmt;
    if (fwca_get_crl_filename(mgmt) == 0 && fwca_read_crl_file(crl, mgmt.getstr()) == 0) {
        ICA_DEBUG("fwca_read_internal_crl: read crl successfully");
        return 0;
    }
    ICA_DEBUG("fwca_read_internal_crl: cannot read crl from mgmt file");
    if (dir) {
        ICA_DEBUG("fwca_read_internal_crl: trying to read crl from sic file");
        if (fwca_read_crl(crl, dir, ca_dn) == 0) {
            ICA_DEBUG("fwca_read_internal_crl: read crl successfully");
            return 0;
        }
    }
    ICA_DEBUG("fwca_read_internal_crl: failed");
    return -1;
}
