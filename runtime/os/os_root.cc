/*
 * Holds the roots for "/proc" and "/etc" look-ups in function-local strings, built on first use so
 * that other files' static initializers find them ready. A null setter argument restores the
 * default. A returned pointer stays valid until that root is set again.
 */
#include "runtime/os/internal/os_root.h"

#include <string>

static std::string &proc_root()
{
    static std::string root = "/proc";
    return root;
}

static std::string &etc_root()
{
    static std::string root = "/etc";
    return root;
}

const char *hv__proc_root()
{
    return proc_root().c_str();
}

const char *hv__etc_root()
{
    return etc_root().c_str();
}

void hv__set_proc_root(const char *dir)
{
    proc_root() = dir != nullptr ? dir : "/proc";
}

void hv__set_etc_root(const char *dir)
{
    etc_root() = dir != nullptr ? dir : "/etc";
}
