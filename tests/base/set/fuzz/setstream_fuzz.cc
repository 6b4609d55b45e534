// Reads the same bytes as a string and from a stream: both readers must give
// the same set (compared by its full text) and the same errors. The string
// reader ends at a NUL byte, so the input is cut at the first one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/debug/debug.h"
#include "base/set/fwset.h"
#include "base/set/sio.h"
#include "support/fuzz_quiet.h"

struct Outcome {
    std::string text; // the set written with every attribute, or "<null>"
    int code;
    std::vector<std::string> errors;
};

static Outcome outcome(fwset *set)
{
    Outcome o;
    const char *written = set ? sio_swrite_ul(nullptr, 0, set) : nullptr;
    o.text = set ? (written ? written : "<unwritable>") : "<null>";
    fwset_destroy(set);
    o.code = sio_errno();
    for (char **e = sio_errors(); e && *e; ++e)
        o.errors.push_back(*e);
    return o;
}

static void fail(const char *what, const std::string &input, const Outcome &str, const Outcome &stream)
{
    fprintf(stderr,
            "string and stream readers differ in %s on:\n%s\nstring: %s(code %d)\nstream: %s(code %d)\n",
            what, input.c_str(), str.text.c_str(), str.code, stream.text.c_str(), stream.code);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    std::string input(reinterpret_cast<const char *>(data),
                      strnlen(reinterpret_cast<const char *>(data), size));
    if (input.empty())
        return 0;
    sio_setfile(nullptr);
    Outcome str = outcome(sio_sread(input.c_str()));
    FILE *fp = fmemopen(input.data(), input.size(), "r");
    if (!fp)
        return 0;
    Outcome stream = outcome(sio_read(fp));
    fclose(fp);
    if (str.text != stream.text)
        fail("the set", input, str, stream);
    if (str.code != stream.code || str.errors != stream.errors)
        fail("the errors", input, str, stream);
    return 0;
}
