/*
 * Wraps the dynamic loader. load() turns a short name into a file name with proc__shlib_name,
 * opens it with every symbol bound at once, and keeps the handle in a SharedLib allocated with
 * malloc. SharedLibGetProc looks symbols up in that handle, and SharedLibClose unloads it and
 * frees the SharedLib. Failures are logged and come back as null or -1.
 */
#include "runtime/proc/shlib.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/proc/internal/proc_launch.h"

std::string proc__shlib_name(const char *name)
{
    std::string actual = name;
    // Each change is skipped when it would pass 1023 characters, so a long name is opened as
    // given. A name holding "/" gets no prefix: "/opt/x" becomes "/opt/x.so".
    if (actual.find(".so") == std::string::npos && actual.size() + 3 <= 1023)
        actual += ".so";
    if (actual.find('/') == std::string::npos && actual.compare(0, 3, "lib") != 0 &&
        actual.size() + 3 <= 1023)
        actual = "lib" + actual;
    return actual;
}

static SharedLib *load(const char *name, int scope)
{
    if (name == nullptr)
        return nullptr;
    TD_ERROR_LINE(0, "WARNING: SharedLibLoad(%s): called from statically-linked code!", name);
    std::string actual = proc__shlib_name(name);
    void *handle = dlopen(actual.c_str(), RTLD_NOW | scope);
    SOLOAD_TOPIC(3, 0, "SharedLibLoad(%s): actual_name=%s, address=%p.", name, actual.c_str(), handle);
    if (handle == nullptr) {
        SOLOAD_TOPIC(1, 0, "dlopen: %s", dlerror());
        return nullptr;
    }
    auto *lib = static_cast<SharedLib *>(malloc(sizeof(SharedLib)));
    if (lib == nullptr) {
        dlclose(handle);
        return nullptr;
    }
    lib->handle = handle;
    return lib;
}

SharedLib *SharedLibLoad(const char *name)
{
    return load(name, RTLD_GLOBAL);
}

SharedLib *SharedLibLoad_local(const char *name)
{
    return load(name, RTLD_LOCAL);
}

void *SharedLibGetProc(SharedLib *lib, const char *symbol)
{
    if (lib == nullptr || symbol == nullptr)
        return nullptr;
    // Clears any earlier error so the check below reports only this lookup, since a null address
    // can also be a symbol's real value.
    dlerror();
    void *address = dlsym(lib->handle, symbol);
    SOLOAD_TOPIC(5, 0, "SharedLibGetProc: libptr: %p procname: %s address=%p", static_cast<void *>(lib),
                 symbol, address);
    if (const char *failure = dlerror())
        SOLOAD_TOPIC(1, 0, "dlsym: %s", failure);
    return address;
}

void *SharedLibGetVar(SharedLib *lib, const char *symbol)
{
    return SharedLibGetProc(lib, symbol);
}

int SharedLibClose(SharedLib *lib)
{
    if (lib == nullptr)
        return -1;
    int rc = dlclose(lib->handle);
    free(lib);
    return rc == 0 ? 0 : -1;
}
