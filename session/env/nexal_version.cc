/*
 * Reports fixed version constants. The full text is formatted once and kept in a function-local
 * static, so the pointer handed out stays valid for the life of the process.
 */
#include "session/env/nexal_version.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static const int sdk_version = 6000;
static const int sdk_patch = 1;
static const char sdk_build[] = "591000005";
static const char sdk_name[] = "Nexal SDK 6.0";
static const char sdk_release[] = "6.0";

static std::string format_full_text()
{
    char text[96];
    // With the constants above this gives "Nexal SDK 6.0 patch=1 build=591000005 6.0", which fits
    // the 96 bytes.
    snprintf(text, sizeof text, "%s patch=%d build=%s %s", sdk_name, sdk_patch, sdk_build, sdk_release);
    return text;
}

// Built once, on first use.
static const char *full_text()
{
    static const std::string text = format_full_text();
    return text.c_str();
}

void nexal_get_sdk_version(int *version, int *patch, int *build, const char **name, const char **full)
{
    if (version)
        *version = sdk_version;
    if (patch)
        *patch = sdk_patch;
    // The build is kept as text and converted on each call; 591000005 fits in an int.
    if (build)
        *build = atoi(sdk_build);
    if (name)
        *name = sdk_name;
    if (full)
        *full = full_text();
}
