// The library's version: number, patch, build number, name and full text.
#pragma once

// Each output may be null. The texts are static.
void nexal_get_sdk_version(int *version, int *patch, int *build, const char **name, const char **full_text);
