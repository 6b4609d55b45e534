/*
 * Keeps a 256-bit processor mask as eight 32-bit words and converts it to and from the system
 * cpu_set_t, a comma-separated hex text, and the kernel's per-interrupt smp_affinity files. The
 * processor count is read once and cached in num_cpus. Every conversion between a mask and a
 * cpu_set_t stops at that count, so processors at or above it are dropped. The interrupt files
 * live under hv__proc_root and list their words most significant first; that order is reversed so
 * words[0] holds processors 0 to 31. A few helpers trim text lines and count their words.
 */
#include "runtime/os/affinity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/util/strutil.h"
#include "runtime/os/internal/affinity_cpus.h"
#include "runtime/os/internal/os_root.h"
#include "runtime/os/internal/rt_debug.h"

// -1 until the count is first read; the setter can store any value, and the getter then returns it
// unchecked.
static int num_cpus = -1;

void hv_isa_cpu_zero(hv_cpumask_t *mask)
{
    if (mask != nullptr)
        memset(mask, 0, sizeof(*mask));
}

static bool in_mask_range(int n)
{
    return n >= 0 && n < HV_AFFINITY_MAX_CPUS;
}

// Processor 37, for example, is word 1, bit 5; numbers outside 0 to 255 are ignored.
void hv_isa_cpu_set(int n, hv_cpumask_t *mask)
{
    if (mask != nullptr && in_mask_range(n))
        mask->words[n / 32] |= 1u << (n % 32);
}

void hv_isa_cpu_clr(int n, hv_cpumask_t *mask)
{
    if (mask != nullptr && in_mask_range(n))
        mask->words[n / 32] &= ~(1u << (n % 32));
}

int hv_isa_cpu_isset(int n, const hv_cpumask_t *mask)
{
    if (mask == nullptr || !in_mask_range(n))
        return 0;
    return (mask->words[n / 32] >> (n % 32)) & 1u;
}

int hv_affinity_get_num_of_processors()
{
    if (num_cpus >= 0)
        return num_cpus;
    // The error() calls with status 1 end the process, so every caller of this getter can end it
    // on first use.
    int n = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    if (n < 1)
        error(1, 0, "Can't find number of CPUs\n");
    if (n > 255)
        error(1, 0, "System has %d processors - more than supported\n", n);
    RT_DEBUG(0, "Number of system CPUs %d\n", n);
    num_cpus = n;
    return num_cpus;
}

void hv_affinity_set_num_of_processors(int n)
{
    num_cpus = n;
}

int hv_affinity__known_num_of_processors()
{
    return num_cpus;
}

int hv_affinity_is_cpu_valid(int n)
{
    return n >= 0 && n < hv_affinity_get_num_of_processors() ? 1 : 0;
}

int hv_affinity_binarray_to_cpu_set(const int *flags, int count, cpu_set_t *set)
{
    if (flags == nullptr || set == nullptr)
        return -1;
    CPU_ZERO(set);
    // Flags past CPU_SETSIZE are ignored, and a count of zero or less leaves the set empty.
    for (int i = 0; i < count && i < CPU_SETSIZE; ++i) {
        if (flags[i] != 0)
            CPU_SET(i, set);
    }
    return 0;
}

int hv_irq_smp_affinity_to_cpu_set(const hv_cpumask_t *mask, cpu_set_t *set)
{
    if (mask == nullptr || set == nullptr)
        return -1;
    CPU_ZERO(set);
    int n = hv_affinity_get_num_of_processors();
    for (int i = 0; i < n; ++i) {
        if (hv_isa_cpu_isset(i, mask))
            CPU_SET(i, set);
    }
    return 0;
}

int hv_irq_smp_affinity_from_cpu_set(const cpu_set_t *set, hv_cpumask_t *mask)
{
    if (mask == nullptr || set == nullptr)
        return -1;
    hv_isa_cpu_zero(mask);
    int n = hv_affinity_get_num_of_processors();
    for (int i = 0; i < n; ++i) {
        if (CPU_ISSET(i, set))
            hv_isa_cpu_set(i, mask);
    }
    return 0;
}

int hv_sched_getaffinity(pid_t pid, cpu_set_t *set)
{
    if (set == nullptr)
        return -1;
    cpu_set_t all;
    // Any failure of sched_getaffinity gives -1, not only a missing process.
    if (sched_getaffinity(pid, sizeof(all), &all) != 0) {
        error(0, 0, "%s: Process %d does not exist", "hv_sched_getaffinity", static_cast<int>(pid));
        return -1;
    }
    CPU_ZERO(set);
    int n = hv_affinity_get_num_of_processors();
    for (int i = 0; i < n; ++i) {
        if (CPU_ISSET(i, &all))
            CPU_SET(i, set);
    }
    return 0;
}

int hv_sched_setaffinity(pid_t pid, const cpu_set_t *set)
{
    if (set == nullptr)
        return -1;
    return sched_setaffinity(pid, sizeof(*set), set);
}

// Writes words[0] first, each as eight hex digits, joined by commas: only processor 0 gives
// "00000001,00000000,...". Output is cut to size-1 characters, and a size of zero or less writes
// nothing and still returns 0.
int hv_irq_smp_affinity_to_str(const hv_cpumask_t *mask, char *buffer, int size)
{
    if (mask == nullptr || buffer == nullptr)
        return -1;
    if (size <= 0)
        return 0;
    char text[HV_AFFINITY_TEXT_LEN + 1];
    int len = 0;
    for (int i = 0; i < 8; ++i) {
        len += snprintf(text + len, sizeof(text) - static_cast<size_t>(len), i == 0 ? "%08x" : ",%08x",
                        mask->words[i]);
    }
    snprintf(buffer, static_cast<size_t>(size), "%s", text);
    return 0;
}

int hv_irq_smp_affinity_from_str(hv_cpumask_t *mask, const char *text)
{
    if (mask == nullptr || text == nullptr)
        return -1;
    hv_cpumask_t m;
    hv_isa_cpu_zero(&m);
    size_t len = strlen(text);
    // On any failure the target mask is zeroed rather than left unchanged.
    for (int i = 0; i < 8; ++i) {
        // A word starts at every ninth character; a text too short for it
        // cannot hold the word.
        if (static_cast<size_t>(i) * 9 >= len || sscanf(text + i * 9, "%8x", &m.words[i]) != 1) {
            hv_isa_cpu_zero(mask);
            printf("Error while reading mask\n");
            return -1;
        }
    }
    const char *problem = nullptr;
    // Processor 255 is refused, and at least one processor below the count must be set; only then
    // is the mask written.
    if (hv_isa_cpu_isset(255, &m)) {
        problem = "Invalid bit set";
    } else {
        bool any = false;
        int n = hv_affinity_get_num_of_processors();
        for (int i = 0; i < n && !any; ++i)
            any = hv_isa_cpu_isset(i, &m) != 0;
        if (!any)
            problem = "No cpu is set";
    }
    if (problem != nullptr) {
        hv_isa_cpu_zero(mask);
        printf("%s\nMask recived was invalid\n", problem);
        return -1;
    }
    *mask = m;
    return 0;
}

static bool irq_path(unsigned irq, char *path, size_t size)
{
    int n = snprintf(path, size, "%s/irq/%u/smp_affinity", hv__proc_root(), irq);
    // Fails when the path would be truncated.
    return n > 0 && static_cast<size_t>(n) < size;
}

// Reads one line of comma-separated hex words, most significant first, into
// mask (the last word holds processors 0 to 31). The number of words, or -1.
static int parse_irq_line(const char *line, hv_cpumask_t *mask)
{
    uint32_t words[8];
    int count = 0;
    const char *p = line;
    for (;;) {
        char *end = nullptr;
        // Each word must start with a hex digit, so an empty field or a ninth word is refused.
        if (count == 8 || !is_hex(static_cast<unsigned char>(*p)))
            return -1;
        unsigned long value = strtoul(p, &end, 16);
        if (end - p > 8)
            return -1;
        words[count++] = static_cast<uint32_t>(value);
        p = end;
        if (*p != ',')
            break;
        ++p;
    }
    if (*p != '\0' && *p != '\n')
        return -1;
    hv_isa_cpu_zero(mask);
    // "ff,0000000f" gives count 2, words[0] = 0xf and words[1] = 0xff, which is processors 0 to 3
    // and 32 to 39.
    for (int i = 0; i < count; ++i)
        mask->words[i] = words[count - 1 - i];
    return count;
}

int hv_irq_smp_affinity_get(unsigned irq, hv_cpumask_t *mask)
{
    char path[200];
    if (mask == nullptr || !irq_path(irq, path, sizeof(path)))
        return -1;
    FILE *f = fopen(path, "re");
    if (f == nullptr)
        return -1;
    char line[128];
    bool ok = fgets(line, sizeof(line), f) != nullptr;
    fclose(f);
    // Success returns the word count, which is positive, not 0.
    return ok ? parse_irq_line(line, mask) : -1;
}

int hv_irq_smp_affinity_set(unsigned irq, const hv_cpumask_t *mask)
{
    char path[200];
    if (mask == nullptr || !irq_path(irq, path, sizeof(path)))
        return -1;
    FILE *f = fopen(path, "r+e");
    if (f == nullptr)
        return -1;
    char line[128];
    hv_cpumask_t current;
    int words = fgets(line, sizeof(line), f) != nullptr ? parse_irq_line(line, &current) : -1;
    // The current line is read first only to learn how many words the file uses; the new line has
    // that many.
    if (words < 1 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return -1;
    }
    std::string text;
    char word[16];
    // With two words this writes mask->words[1], then words[0]; higher words of mask are not
    // written.
    for (int i = words - 1; i >= 0; --i) {
        snprintf(word, sizeof(word), i == words - 1 ? "%08x" : ",%08x", mask->words[i]);
        text += word;
    }
    text += '\n';
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size() && fflush(f) == 0;
    // A regular file must keep no tail of a longer old line; the kernel's
    // file takes the write as a whole and cannot be truncated.
    struct stat st;
    if (ok && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        ok = ftruncate(fileno(f), static_cast<off_t>(text.size())) == 0;
    }
    // 0 only when the write, flush, truncation and close all succeeded.
    return (fclose(f) == 0 && ok) ? 0 : -1;
}

const char *hv_affinity_trim_till_last_slash(const char *text)
{
    if (text == nullptr)
        return nullptr;
    const char *slash = strrchr(text, '/');
    // "/usr/bin/x" gives "x"; the result points into the same string.
    return slash != nullptr ? slash + 1 : text;
}

char *hv_affinity_trim_r(char *text)
{
    if (text == nullptr)
        return nullptr;
    size_t len = strlen(text);
    // Strips trailing newlines and carriage returns in place.
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r'))
        text[--len] = '\0';
    return text;
}

int hv_affinity_word_count(const char *text)
{
    if (text == nullptr)
        return -1;
    int count = 0;
    bool in_word = false;
    for (const char *p = text; *p != '\0'; ++p) {
        // Only space and tab separate words, so "  a b\t" counts 2 and an empty text 0.
        bool blank = *p == ' ' || *p == '\t';
        if (!blank && !in_word)
            ++count;
        in_word = !blank;
    }
    return count;
}
