// The fuzz tree's canary: a libFuzzer target whose one fault, a signed
// overflow, lies behind an input a short fuzz run does not come upon. The
// ctest case ubsan_halt_canary runs it over that input and passes only when
// UndefinedBehaviorSanitizer's report ends the run and libFuzzer keeps the
// input, as the tree's -fno-sanitize-recover makes it (CMakeLists.txt):
// without it a fuzz run logs such a report and passes. It is no target of
// scripts/fuzz.sh, which would only find the fault planted here.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The one input that reaches the fault, as the ctest case writes it.
static const char kRareInput[] = "overflow";

// Where the sum goes, so that the compiler keeps it.
static volatile int canary_sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size != sizeof kRareInput - 1 || memcmp(data, kRareInput, size) != 0)
        return 0;
    int total = INT_MAX;
    total += data[0]; // INT_MAX + 'o': a signed overflow
    canary_sink = total;
    return 0;
}
