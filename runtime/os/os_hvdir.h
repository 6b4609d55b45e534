// The library directory (HVDIR) and the product's temporary directory, each
// settled once and cached; a failed look-up is retried on the next call.
#pragma once

#include <cstddef>

const char *_hv_get_hvdir();
const char *_get_hv_temp_dir();
size_t set_hv_temp_dir(const char *path);
