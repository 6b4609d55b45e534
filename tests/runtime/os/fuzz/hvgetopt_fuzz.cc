// Runs hvgetopt over an argument vector built from arbitrary bytes: the
// first NUL-ended piece is the option letters, each further piece one
// argument (the first of them the program name). Every call must move the
// index forward within the vector and answer with a letter it was given,
// '?' or -1, and the whole walk must end within one call per argument.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "runtime/os/os_getopt.h"
#include "support/fuzz_quiet.h"

static void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The letter of an option argument as hvgetopt answers it.
static int letter_of(const char *option)
{
    return static_cast<unsigned char>(option[1]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    std::string bytes(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> pieces;
    for (size_t at = 0; at <= bytes.size();) {
        size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            end = bytes.size();
        pieces.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    const std::string letters = pieces[0];
    std::vector<char *> argv;
    for (size_t i = 1; i < pieces.size(); ++i)
        argv.push_back(pieces[i].data());
    int argc = int(argv.size());
    argv.push_back(nullptr);

    // The print switch comes from the input's length, so both ways are tried.
    int print = int(size & 1);
    int index = 1;
    for (int calls = 0;; ++calls) {
        if (calls > argc)
            fail("hvgetopt did not reach the end of the arguments");
        char *optarg = reinterpret_cast<char *>(1);
        int before = index;
        int c = hvgetopt(argc, argv.data(), letters.c_str(), print, &optarg, &index);
        if (c == -1)
            break;
        if (index <= before || index > argc)
            fail("the index did not move forward within the arguments");
        const char *arg = argv[index - 1];
        // '?' is a refusal, or the letter '?' when the letters hold it.
        if (c == '?' && optarg == nullptr)
            continue;
        const char *entry = c == ':' ? nullptr : std::strchr(letters.c_str(), c);
        if (c == 0 || entry == nullptr)
            fail("hvgetopt answered a letter it was not given");
        if (entry[1] == ':') {
            if (optarg != arg || index < 2 || argv[index - 2][0] != '-' || letter_of(argv[index - 2]) != c)
                fail("an option argument is not the argument after its option");
        } else if (optarg != nullptr || arg[0] != '-' || letter_of(arg) != c) {
            fail("an option without argument is not the argument before the index");
        }
    }
    return 0;
}
