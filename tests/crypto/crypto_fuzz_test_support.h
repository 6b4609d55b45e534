// The common start of the fuzz targets that read a key or group object from
// a set in the compact binary form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/debug/debug.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwset.h"
#include "support/fuzz_quiet.h"

// Silences the library's lines and decodes the input as a set; null for an
// input larger than any stored object or one that is no set. The caller
// destroys the set.
inline fwset *fuzz_input_set(const uint8_t *data, size_t size)
{
    fw_set_dbgerrorfunc(quiet, nullptr);
    fw_seterrorfunc(quiet, nullptr);
    if (size > 65536)
        return nullptr;
    return DecodeFwset(data, static_cast<int>(size));
}
