/*
 * Identifies the operating system. uname gives the kernel version and a description, and the
 * release files under the etc root mark an appliance build and supply its own major and minor
 * text. The presence of appliance_config.xml selects HV_OS_ORLA. HvGetOsVer returns one kind bit,
 * which HvOsVer2String maps to a name through kOsNames. The other functions wrap these two or
 * report the uname fields as one string.
 */
#include "runtime/os/os_version.h"

#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/util/regular_file.h"
#include "runtime/os/internal/os_root.h"
#include "runtime/os/internal/rt_debug.h"

// Each entry holds one bit. A look-up matches the whole value, so a value with two bits set finds
// no name.
static const struct {
    uint32_t bit;
    const char *name;
} kOsNames[] = {
    {0x1, "Windows NT"},
    {0x2, "Windows 2000"},
    {0x4, "Windows 95"},
    {0x8, "Windows 95B"},
    {0x10, "Windows 98"},
    {0x20, "Windows 98 Second Edition"},
    {0x40, "Windows Millenium"},
    {0x80, "Windows 3.11"},
    {0x100, "Solaris"},
    {0x200, "HP-UX"},
    {0x400, "VELT"},
    {0x800, "AIX"},
    {0x1000, "Linux"},
    {0x2000, "Windows XP"},
    {0x4000, "Windows Server 2003"},
    {0x8000, "Linux30"},
    {0x10000, "Brantholm"},
    {0x20000, "Brantholm Pro"},
    {0x40000, "Windows Vista"},
    {0x80000, "Windows Server 2008"},
    {0x100000, "Linux50"},
    {0x200000, "Windows 7"},
    {0x400000, "Windows Server 2008 R2"},
    {0x800000, "Orla"},
    {0x1000000, "Windows 8"},
    {0x2000000, "Windows Server 2012"},
    {0x4000000, "Windows Server 2012 R2"},
    {0x8000000, "Windows 8.1"},
};

// A release file is a few lines; a larger one is not one.
static constexpr size_t kReleaseFileMax = 64 * 1024;

static std::string etc_file(const char *name)
{
    return std::string(hv__etc_root()) + "/" + name;
}

static bool file_exists(const char *name)
{
    return access(etc_file(name).c_str(), F_OK) == 0;
}

int IsOrla()
{
    return file_exists("appliance_config.xml") ? 1 : 0;
}

namespace {
// Holds the values gathered from the release files. has_release is set once hv-release opens, even
// when cd.ver is absent.
struct ReleaseValues {
    bool has_release = false;
    bool professional = false;
    std::string major;
    std::string minor;
};
} // namespace

// The text after "KEY=": as it stands, or between the opening apostrophe
// and the last one.
static std::string release_value(const char *text)
{
    // "'7 1'" gives "7 1", and an apostrophe without a closing one keeps the rest of the text.
    // Text that does not start with an apostrophe is kept unchanged.
    if (*text != '\'')
        return text;
    const char *inner = text + 1;
    const char *last = strrchr(inner, '\'');
    return last != nullptr ? std::string(inner, last) : std::string(inner);
}

static ReleaseValues read_release_files()
{
    ReleaseValues v;
    std::vector<unsigned char> bytes;
    // hv-release is only tested for whether hvfile_open_regular opens it; nothing in it is parsed
    // here.
    FILE *f = hvfile_open_regular(etc_file("hv-release").c_str(), kReleaseFileMax, 0, bytes, nullptr);
    if (f == nullptr)
        return v;
    fclose(f);
    v.has_release = true;
    f = hvfile_open_regular(etc_file("cd.ver").c_str(), kReleaseFileMax, 0, bytes, nullptr);
    if (f == nullptr)
        return v;
    char line[127]; // 126 characters and the terminator
    while (fgets(line, sizeof(line), f) != nullptr) {
        size_t len = strlen(line);
        // A line of 126 characters or more arrives without its newline, so whole sends it to the
        // skip loop below. A line of exactly 126 characters plus its newline leaves only the
        // newline to skip.
        bool whole = len == 0 || line[len - 1] == '\n';
        // Cuts at the first carriage return or newline, so lines with CRLF endings still match.
        line[strcspn(line, "\r\n")] = '\0';
        if (strncmp(line, "SU_Major=", 9) == 0) {
            v.major = release_value(line + 9);
        } else if (strncmp(line, "SU_Minor=", 9) == 0) {
            v.minor = release_value(line + 9);
        } else if (strcasecmp(line, "BPRO=1") == 0) {
            v.professional = true;
        }
        // The rest of an over-long line is dropped, not read as a line of its own.
        int c = 0;
        while (!whole && (c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    fclose(f);
    return v;
}

static void set_fixed(HvOsVer *r)
{
    for (uint32_t &field : r->fixed)
        field = HV_OS_FIXED_FIELD;
}

uint32_t HvGetOsVer(HvOsVer *record)
{
    HvOsVer local;
    // With a null record, the kind is still computed into a local copy.
    HvOsVer *r = record != nullptr ? record : &local;
    memset(r, 0, sizeof(*r));
    set_fixed(r);
    struct utsname uts;
    if (uname(&uts) != 0) {
        RT_TOPIC("sysinfo", -1, "HvGetOsVer: failed to get OS version");
        return 0;
    }
    int major = 0, minor = 0;
    // A release such as "5.15.0-91" gives major 5 and minor 15. An unparsable release leaves both
    // at 0.
    sscanf(uts.release, "%d.%d", &major, &minor);
    r->major = static_cast<uint32_t>(major);
    r->minor = static_cast<uint32_t>(minor);
    snprintf(r->description, sizeof(r->description), "%s %s %s", uts.release, uts.version, uts.machine);
    ReleaseValues v = read_release_files();
    if (v.has_release) {
        snprintf(r->description, sizeof(r->description), "%s %s", v.major.c_str(), v.minor.c_str());
        set_fixed(r);
        // "7 1" has length 3, so major and minor become HV_OS_FIXED_FIELD. With only one value ("7
        // ", length 2) or none (" ", length 1), the kernel numbers stay.
        if (strlen(r->description) > 2) {
            r->major = HV_OS_FIXED_FIELD;
            r->minor = HV_OS_FIXED_FIELD;
        }
    }
    // Precedence: appliance_config.xml wins over the release files, which win over the default.
    if (IsOrla()) {
        r->kind = HV_OS_ORLA;
    } else if (v.has_release) {
        r->kind = v.professional ? HV_OS_BRANTHOLM_PRO : HV_OS_BRANTHOLM;
    } else {
        r->kind = HV_OS_LINUX50;
    }
    return r->kind;
}

const char *HvOsVer2String(const uint32_t *kind)
{
    if (kind != nullptr) {
        for (const auto &entry : kOsNames) {
            if (entry.bit == *kind)
                return entry.name;
        }
    }
    return "Unknown OS";
}

const char *HvOsName()
{
    uint32_t kind = HvGetOsVer(nullptr);
    return HvOsVer2String(&kind);
}

int HvGetOsVerIs9x()
{
    // HvGetOsVer returns only kinds outside this mask, or 0 when uname fails, so the result is 0.
    return (HvGetOsVer(nullptr) & (0x4 | 0x8 | 0x10 | 0x20 | 0x40)) != 0;
}

int HvGetOsVerString(char *buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        RT_TOPIC("sysinfo", 0, "HvGetOsVerString: bad argument");
        return 0;
    }
    struct utsname uts;
    if (uname(&uts) != 0) {
        RT_TOPIC("sysinfo", -1, "HvGetOsVerString: failed to get OS version");
        return 0;
    }
    char text[8192];
    int n = snprintf(text, sizeof(text), "%s %s %s %s", uts.sysname, uts.release, uts.version, uts.machine);
    // The text must fit with its terminator. With size 20, a 20-character text is refused and a
    // 19-character one is copied.
    if (n < 0 || n >= static_cast<int>(sizeof(text)) || n >= size) {
        RT_TOPIC("sysinfo", 0, "HvGetOsVerString: buffer too small");
        return 0;
    }
    memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return 1;
}
