// Reads arbitrary bytes as the daemon's configuration file, through a file
// in memory, and checks what any key read holds.
#include <algorithm>
#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "app/config/ConfigManager.h"
#include "app/config/ConfigRefusal.h"
#include "app/config/NEXALConfigFile.h"

using Tarnwick::ConfigManager;
using Tarnwick::NEXALConfigFile;

// A few short keys that mutations reach, beside the keys the daemon reads.
static const char *const shortKeys[] = {"a", "k", "\""};

// A value or key as the reader leaves it: no line end, no comment, and
// nothing that strip removes at either end.
static bool Clean(const std::string &text)
{
    if (text.find_first_of("\r\n#") != std::string::npos)
        return false;
    return text.empty() || NEXALConfigFile::strip(text) == text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The reader reports bad lines on standard error, which at thousands of
    // runs a second would flood the fuzzer's log. libFuzzer keeps its own
    // handle and the sanitizers write to the descriptor, so pointing the
    // stream variable elsewhere silences only the reader.
    static FILE *const quiet = std::fopen("/dev/null", "w");
    if (quiet != nullptr)
        stderr = quiet;

    static const int fd = memfd_create("config", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();

    NEXALConfigFile config;
    const int result = config.Open(path);
    if (result != (size <= NEXALConfigFile::MaxFileSize ? 0 : -1))
        std::abort();
    std::vector<const char *> keys(ConfigManager::KnownKeys().begin(), ConfigManager::KnownKeys().end());
    keys.insert(keys.end(), std::begin(shortKeys), std::end(shortKeys));
    for (const char *key : keys) {
        const std::string value = config.GetProperty(key);
        if (!config.HasProperty(key) && !value.empty())
            std::abort();
        if (!Clean(value))
            std::abort();
        NEXALConfigFile::ConvertAuthTypeStringToConst(value);
        Tarnwick::AddressMistake(value, "port_key");
        // A value of digits and dots is refused exactly when the system's
        // strict parser does not take it as a dotted IPv4 address.
        const bool digitsAndDots =
            !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos;
        in_addr parsed{};
        const bool dotted = inet_pton(AF_INET, value.c_str(), &parsed) == 1;
        if (Tarnwick::DottedAddressMistake(value).empty() != (!digitsAndDots || dotted))
            std::abort();
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (result == 0 && config.StartsWithByteOrderMark() != text.starts_with("\xEF\xBB\xBF"))
        std::abort();
    // A UTF-16 or UTF-32 mark at the start is named; a file with neither a
    // mark nor a NUL (UTF-8, ASCII), or shorter than one UTF-16 character,
    // is never taken for a wide encoding; and nothing of a wide file is
    // read.
    const bool marked = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
                        text.starts_with(std::string_view("\0\0\xFE\xFF", 4));
    const bool wide = !config.WideEncoding().empty();
    if (result == 0 &&
        ((marked && !wide) || (!marked && wide && (size < 2 || text.find('\0') == std::string::npos)) ||
         (wide && !config.Keys().empty())))
        std::abort();
    // Each repeated key was read, from the first of two or more lines in
    // file order.
    for (const NEXALConfigFile::RepeatedKey &repeated : config.RepeatedKeys()) {
        if (!config.HasProperty(repeated.key) || repeated.lines.size() < 2 ||
            !std::is_sorted(repeated.lines.begin(), repeated.lines.end()) ||
            std::adjacent_find(repeated.lines.begin(), repeated.lines.end()) != repeated.lines.end())
            std::abort();
    }
    const std::string stripped = NEXALConfigFile::strip(text);
    if (NEXALConfigFile::strip(stripped) != stripped || stripped.find_first_of("\r\n") != std::string::npos)
        std::abort();
    return 0;
}
