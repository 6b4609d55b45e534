/*
 * Builds product file names. Every public builder hands build() a base directory, read from
 * hvdir_get or from the registry. build() then picks between the name alone, subdirectory plus
 * name, or base plus subdirectory plus name. Callers without a buffer of their own get the static
 * fw_filename buffer or a buffer for their thread.
 */
#include <string>

#include "base/util/fileutil.h"
#include "base/util/strutil.h"
#include "runtime/os/os_vs_ctx.h"
#include "runtime/product/hvfile.h"
#include "runtime/product/hvprodis.h"
#include "runtime/thread/tls.h"

// The name builder all builders share.
static char *build(const char *subdir, const char *name, char *buf, size_t size, uint32_t ctx,
                   const char *base)
{
    if (buf == nullptr || name == nullptr || size == 0)
        return nullptr;
    if (is_path(name) || subdir == nullptr || std::string(subdir) == ".")
        return HvSnprintf(buf, size, "%s", name) < 0 ? nullptr : buf;
    if (is_path(subdir))
        return HvSnprintf(buf, size, "%s%c%s", subdir, '/', name) < 0 ? nullptr : buf;
    // Reached only for a relative subdirectory. A base that could not be read makes the build fail
    // rather than fall back to a relative name.
    if (base == nullptr)
        return nullptr;
    char ctx_base[1024];
    // The base is rewritten for the given context only when hv_is_qrd is true or the calling
    // thread is outside the global context. A failed rewrite fails the build.
    if (hv_is_qrd() || hv_get_current_ctx_id() != HV_GLOBAL_CTX_ID) {
        if (change_base_dir_according_to_ctx(ctx_base, sizeof ctx_base, base, ctx) != 0)
            return nullptr;
        base = ctx_base;
    }
    return HvSnprintf(buf, size, "%s%c%s%c%s", base, '/', subdir, '/', name) < 0 ? nullptr : buf;
}

char *hvfile_filename_ctx(const char *subdir, const char *name, char *buf, size_t size, uint32_t ctx)
{
    return build(subdir, name, buf, size, ctx, hvdir_get());
}

char *hvfile_filename(const char *subdir, const char *name, char *buf, size_t size)
{
    return hvfile_filename_ctx(subdir, name, buf, size, hv_get_current_ctx_id());
}

char *hvprod_filename(const char *product, const char *subdir, const char *name, char *buf, size_t size)
{
    return build(subdir, name, buf, size, hv_get_current_ctx_id(), HVPRODIS_GetProdDir(product));
}

char *rozizeru_filename_ctx(const char *subdir, const char *name, char *buf, size_t size, uint32_t ctx)
{
    return build(subdir, name, buf, size, ctx, HVPRODIS_GetHvdir());
}

char *rozizeru_filename(const char *subdir, const char *name, char *buf, size_t size)
{
    return rozizeru_filename_ctx(subdir, name, buf, size, hv_get_current_ctx_id());
}

char *fw_filename_ctx(const char *subdir, const char *name, uint32_t ctx)
{
    static char buf[1024];
    return hvfile_filename_ctx(subdir, name, buf, sizeof buf, ctx);
}

char *fw_filename(const char *subdir, const char *name)
{
    return fw_filename_ctx(subdir, name, hv_get_current_ctx_id());
}

char *fw_filenameMT(const char *subdir, const char *name)
{
    static TlsKey *key;
    auto *buf = static_cast<char *>(__get_TlsVal(&key, 1024, nullptr));
    return buf != nullptr ? hvfile_filename(subdir, name, buf, 1024) : nullptr;
}

char *rozizeru_temp_filename(char *buf, size_t size)
{
    char dir[1024];
    // The empty name leaves a trailing "/" on dir. The buffer must hold dir plus more than one
    // character, and the directory must exist before a file is made there.
    if (rozizeru_filename("tmp", "", dir, sizeof dir) == nullptr || size <= std::string(dir).size() + 1 ||
        !hvIsDir(dir))
        return nullptr;
    return hvGetTempName(buf, size, dir);
}
