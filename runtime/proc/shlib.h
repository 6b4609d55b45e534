// Shared libraries loaded at run time and their symbols.
#pragma once

struct SharedLib {
    void *handle;
};

// Loads a library with its symbols bound at once, visible to later loads
// (SharedLibLoad) or private (SharedLibLoad_local). A name without ".so"
// gets it appended, and then one without "/" that does not begin with "lib"
// gets "lib" in front: "crypto" opens "libcrypto.so".
SharedLib *SharedLibLoad(const char *name);
SharedLib *SharedLibLoad_local(const char *name);
void *SharedLibGetProc(SharedLib *lib, const char *symbol);
void *SharedLibGetVar(SharedLib *lib, const char *symbol);
// Unloads and frees the handle; -1 when unloading failed (freed either way).
int SharedLibClose(SharedLib *lib);
