/*
 * Scans argv from *optind for the next argument that has a hyphen and a letter, looks the letter
 * up in letters, and moves *optind past it and, when a ':' follows the letter in letters, past its
 * argument too.
 */
#include "runtime/os/os_getopt.h"

#include <cstring>

#include "runtime/os/internal/rt_debug.h"

int hvgetopt(int argc, char *const *argv, const char *letters, int print, char **optarg, int *optind)
{
    const char *prog = (argv != nullptr && argc > 0 && argv[0] != nullptr) ? argv[0] : "";
    int index = optind != nullptr ? *optind : 0;
    // Index 0 is refused, so the caller must start at 1.
    if (argv == nullptr || letters == nullptr || optind == nullptr || index > argc || index < 1) {
        if (print)
            RT_ERROR(0, "%s: invalid optind %d", prog, index);
        return -1;
    }
    if (optarg != nullptr)
        *optarg = nullptr;
    int i = index;
    // With argv {"p","x","-b","v"}, letters "ab:" and index 1, i reaches 2, optarg becomes "v" and
    // *optind 4.
    while (i < argc && (argv[i] == nullptr || argv[i][0] != '-' || argv[i][1] == '\0'))
        ++i;
    if (i >= argc)
        return -1;
    int letter = static_cast<unsigned char>(argv[i][1]);
    // ':' only marks arguments in letters, so it is never accepted as an option.
    const char *entry = letter == ':' ? nullptr : strchr(letters, letter);
    if (entry == nullptr) {
        if (print)
            RT_ERROR(0, "%s: illegal option -- %c", prog, letter);
        *optind = i + 1;
        return '?';
    }
    if (entry[1] == ':') {
        if (i + 1 >= argc) {
            if (print)
                RT_ERROR(0, "%s: option requires an argument -- %c", prog, letter);
            *optind = i + 1;
            return '?';
        }
        if (optarg != nullptr)
            *optarg = argv[i + 1];
        *optind = i + 2;
        return letter;
    }
    *optind = i + 1;
    return letter;
}
