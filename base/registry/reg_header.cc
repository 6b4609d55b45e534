#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/registry/internal/reg_file.h"
#include "base/registry/regdb.h"
#include "base/registry/registry.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "base/util/regular_file.h"

// A registry of a few hundred keys is a few kilobytes; a larger file is not
// one.
static constexpr size_t kRegistryFileMax = size_t(16) << 20;

FILE *registry__open_file(const char *path, std::vector<unsigned char> &bytes, std::string *why,
                          struct stat *st)
{
    return hvfile_open_regular(path, kRegistryFileMax, 0, bytes, why, st);
}

// The number of a "version=<n>" line; false for any other line.
static bool version_line(const char *line, int *out)
{
    static const char kKey[] = "version=";
    if (strncmp(line, kKey, sizeof kKey - 1) != 0)
        return false;
    const char *digits = line + sizeof kKey - 1;
    char *end = nullptr;
    errno = 0;
    long v = strtol(digits, &end, 10);
    if (end == digits || errno != 0 || v < INT_MIN || v > INT_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

int registry_read_header(FILE *fp, int *version)
{
    char line[100];
    bool found = false;
    while (fgets(line, sizeof line, fp) != nullptr) {
        if (line[0] == '!')
            break;
        found = version_line(line, version) || found;
    }
    return found && !ferror(fp) ? 0 : -1;
}

fwset *registry_read_body(FILE *fp)
{
    fwset *set = sio_read(fp);
    // Only a tree of our own layout is taken: a reference to some other set,
    // or a set of another name, would be changed and released as the root.
    if (set != nullptr && (set->getcount() != 0 || strcmp(set->getname(), REGDB_ROOT_NAME) != 0)) {
        fwset_destroy(set);
        return nullptr;
    }
    return set;
}

bool registry__write_header(FILE *fp, int version)
{
    return fprintf(fp, "This line starts the header\nversion=%d\n! This line ends the header\n", version) > 0;
}
