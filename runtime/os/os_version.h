// Operating-system identification: the kind of system (one bit each), its
// version and a description, from uname and the appliance release files.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    HV_OS_BRANTHOLM = 0x10000,
    HV_OS_BRANTHOLM_PRO = 0x20000,
    HV_OS_LINUX50 = 0x100000,
    HV_OS_ORLA = 0x800000,
    HV_OS_FIXED_FIELD = 10238976,
};

struct HvOsVer {
    uint32_t kind;
    uint32_t major;
    uint32_t minor;
    uint32_t fixed[3];
    char description[256];
};

uint32_t HvGetOsVer(HvOsVer *record);
const char *HvOsVer2String(const uint32_t *kind);
const char *HvOsName();
int HvGetOsVerIs9x();
int HvGetOsVerString(char *buffer, int size);
int IsOrla();
