/*
 * Runs file operations on names built from the product directory. Each operation builds its names
 * through Name, which appends an optional suffix to the result of hvfile_filename_ctx and records
 * whether both steps fit in 1024 bytes. A name that fails to build ends the operation with its
 * failure value before any system call. The operations without _ctx use the calling thread's
 * current context, and the fw_ functions forward unchanged to the hvfile_ ones.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/debug/debug_gate.h"
#include "base/util/strutil.h"
#include "runtime/os/os_vs_ctx.h"
#include "runtime/product/hvfile.h"

namespace {

// A built name with its suffix, in the 1024 bytes every operation allows.
struct Name {
    char text[1024];
    // False when the base name could not be built or the suffix made it overflow; text is then not
    // to be used.
    bool ok;
    Name(const char *subdir, const char *name, const char *suffix, uint32_t ctx)
    {
        char base[sizeof text];
        // With base "/opt/fw/conf/rules" and suffix ".bak", text becomes "/opt/fw/conf/rules.bak".
        ok = hvfile_filename_ctx(subdir, name, base, sizeof base, ctx) != nullptr &&
             HvSnprintf(text, sizeof text, "%s%s", base, suffix != nullptr ? suffix : "") >= 0;
    }
};

// Read afresh on each call, so each Name is built for the context current at that moment.
uint32_t current()
{
    return hv_get_current_ctx_id();
}

} // namespace

int hvfile_exists_ctx(const char *subdir, const char *name, const char *suffix, uint32_t ctx)
{
    Name n(subdir, name, suffix, ctx);
    if (!n.ok)
        return 0;
    // An access interrupted by a signal is reported as existing; a failure gives 0 only when errno
    // is something other than EINTR.
    return access(n.text, F_OK) == 0 || errno == EINTR ? 1 : 0;
}

int hvfile_exists(const char *subdir, const char *name, const char *suffix)
{
    return hvfile_exists_ctx(subdir, name, suffix, current());
}

int hvfile_unlink_ctx(const char *subdir, const char *name, const char *suffix, int verbose, uint32_t ctx)
{
    Name n(subdir, name, suffix, ctx);
    if (!n.ok)
        return -1;
    // A file that is already gone counts as removed, so unlinking twice succeeds.
    if (unlink(n.text) == 0 || errno == ENOENT)
        return 0;
    if (verbose)
        TD_ERROR_LINE(-1, "hvfile_unlink: failed to unlink %s", n.text);
    return -1;
}

int hvfile_unlink(const char *subdir, const char *name, const char *suffix, int verbose)
{
    return hvfile_unlink_ctx(subdir, name, suffix, verbose, current());
}

FILE *hvfile_openfile_ctx(const char *name, const char *subdir, const char *mode, int verbose, uint32_t ctx)
{
    if (name == nullptr)
        return nullptr;
    Name n(subdir, name, nullptr, ctx);
    // Files of the library are not handed on to the programs it starts.
    std::string how = std::string(mode != nullptr ? mode : "r") + "e";
    FILE *fp = n.ok ? fopen(n.text, how.c_str()) : nullptr;
    // The message names the file as the caller gave it, not the built path.
    if (fp == nullptr && verbose)
        TD_ERROR_LINE(-1, "Failed to open file '%s'", name);
    return fp;
}

FILE *hvfile_openfile(const char *name, const char *subdir, const char *mode)
{
    return hvfile_openfile_ctx(name, subdir, mode, 0, current());
}

static int move_or_copy(bool move, const Name &from, const Name &to, int verbose)
{
    // Both names must build before anything is renamed or copied. The result is that of
    // hvfile_rename or hvfile_copy.
    if (!from.ok || !to.ok)
        return -1;
    return move ? hvfile_rename(from.text, to.text, verbose) : hvfile_copy(from.text, to.text, verbose);
}

int hvfile_mvfile(const char *subdir, const char *name, const char *old_suffix, const char *new_suffix,
                  int verbose)
{
    // Same directory, different suffixes: ("conf", "rules", ".new", nullptr) renames rules.new to
    // rules within conf.
    return move_or_copy(true, Name(subdir, name, old_suffix, current()),
                        Name(subdir, name, new_suffix, current()), verbose);
}

int hvfile_cpfile(const char *subdir, const char *name, const char *old_suffix, const char *new_suffix,
                  int verbose)
{
    return move_or_copy(false, Name(subdir, name, old_suffix, current()),
                        Name(subdir, name, new_suffix, current()), verbose);
}

int hvfile_mvfiled(const char *name, const char *old_subdir, const char *new_subdir, int verbose)
{
    // Same name, different directories: the file keeps its name and goes from old_subdir to
    // new_subdir.
    return move_or_copy(true, Name(old_subdir, name, nullptr, current()),
                        Name(new_subdir, name, nullptr, current()), verbose);
}

int hvfile_cpfiled(const char *name, const char *old_subdir, const char *new_subdir, int verbose)
{
    return move_or_copy(false, Name(old_subdir, name, nullptr, current()),
                        Name(new_subdir, name, nullptr, current()), verbose);
}

int fw_exists_ctx(const char *subdir, const char *name, const char *suffix, uint32_t ctx)
{
    return hvfile_exists_ctx(subdir, name, suffix, ctx);
}

int fw_exists(const char *subdir, const char *name, const char *suffix)
{
    return hvfile_exists(subdir, name, suffix);
}

int fw_unlink_ctx(const char *subdir, const char *name, const char *suffix, int verbose, uint32_t ctx)
{
    return hvfile_unlink_ctx(subdir, name, suffix, verbose, ctx);
}

int fw_unlink(const char *subdir, const char *name, const char *suffix, int verbose)
{
    return hvfile_unlink(subdir, name, suffix, verbose);
}

int fw_mvfiled(const char *name, const char *old_subdir, const char *new_subdir, int verbose)
{
    return hvfile_mvfiled(name, old_subdir, new_subdir, verbose);
}

int fw_cpfiled(const char *name, const char *old_subdir, const char *new_subdir, int verbose)
{
    return hvfile_cpfiled(name, old_subdir, new_subdir, verbose);
}

int fw_mvfile(const char *subdir, const char *name, const char *old_suffix, const char *new_suffix,
              int verbose)
{
    return hvfile_mvfile(subdir, name, old_suffix, new_suffix, verbose);
}

int fw_cpfile(const char *subdir, const char *name, const char *old_suffix, const char *new_suffix,
              int verbose)
{
    return hvfile_cpfile(subdir, name, old_suffix, new_suffix, verbose);
}

FILE *fwopenfile_ctx(const char *name, const char *subdir, const char *mode, int verbose, uint32_t ctx)
{
    return hvfile_openfile_ctx(name, subdir, mode, verbose, ctx);
}

FILE *fwopenfile(const char *name, const char *subdir, const char *mode)
{
    return hvfile_openfile(name, subdir, mode);
}
