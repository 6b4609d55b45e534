// The start-up mask of the process and the per-thread mask file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/util/regular_file.h"
#include "runtime/os/affinity.h"
#include "runtime/os/internal/affinity_cpus.h"
#include "runtime/os/internal/os_root.h"
#include "runtime/os/internal/owned_file.h"
#include "runtime/os/internal/rt_debug.h"

static const char kStartup[] = "hv_set_process_vs_affinity";

// The number of processors for the start-up step (the count already known,
// else the system's), which must never end the process: -1 (reported) when
// the count is out of range.
static int startup_num_of_processors()
{
    int n = hv_affinity__known_num_of_processors();
    if (n < 0)
        n = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    if (n < 1) {
        error(0, 0, "Can't find number of CPUs\n");
        return -1;
    }
    if (n > 255) {
        error(0, 0, "System has %d processors - more than supported\n", n);
        return -1;
    }
    hv_affinity_set_num_of_processors(n);
    return n;
}

// The program's file name: the first word of its command line, after the
// last slash.
static bool program_name(std::string *name)
{
    char path[200];
    int pid = static_cast<int>(getpid());
    int n = snprintf(path, sizeof(path), "%s/%d/cmdline", hv__proc_root(), pid);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
        error(0, 0, "%s: Error creating cmdline file path: /proc/%d/cmdline\n", kStartup, pid);
        return false;
    }
    FILE *f = fopen(path, "re");
    if (f == nullptr) {
        error(0, -1, "%s: Error opening cmdline file: %s\n", kStartup, path);
        return false;
    }
    char word[1024];
    size_t got = fread(word, 1, sizeof(word) - 1, f);
    fclose(f);
    word[got] = '\0';
    size_t len = strcspn(word, " \t\n");
    if (len == 0) {
        RT_DEBUG(0, "%s: Error reading cmdline file (%s)\n", kStartup, path);
        return false;
    }
    *name = hv_affinity_trim_till_last_slash(std::string(word, len).c_str());
    return true;
}

// The first word of a mask file, at most 71 characters; false when the
// file holds none or a longer one.
static bool first_word(FILE *f, char *word, size_t size)
{
    char buf[HV_AFFINITY_MASK_MAX + 2];
    if (fscanf(f, "%73s", buf) != 1)
        return false;
    size_t len = strlen(buf);
    if (len >= size)
        return false;
    memcpy(word, buf, len + 1);
    return true;
}

// An affinity file holds one mask; a larger file is not one.
static constexpr size_t kAffinityFileMax = 64 * 1024;

void hv_set_process_vs_affinity(int all_when_missing)
{
    const char *hvdir = getenv("HVDIR");
    if (hvdir == nullptr)
        return;
    if (startup_num_of_processors() < 0)
        return;
    std::string prog;
    if (!program_name(&prog))
        return;
    char path[1024];
    int n = snprintf(path, sizeof(path), "%s/conf/%s%s", hvdir, prog.c_str(), ".affinity.conf");
    if (n < 0 || n > 1022) {
        error(0, 0, "%s: Error creating vs affinity file path: %s/conf/%s%s\n", kStartup, hvdir, prog.c_str(),
              ".affinity.conf");
        return;
    }
    std::vector<unsigned char> bytes;
    std::string why;
    FILE *f = hvfile_open_regular(path, kAffinityFileMax, 0, bytes, &why);
    if (f == nullptr) {
        RT_DEBUG(0, "%s: %s does not exist (%s), moving to vs affinity file\n", kStartup, path, why.c_str());
        n = snprintf(path, sizeof(path), "%s/conf/%s", hvdir, "vs.affinity.conf");
        if (n < 0 || n > 1022) {
            error(0, 0, "%s: Error creating vs affinity file path: %s/conf/%s\n", kStartup, hvdir,
                  "vs.affinity.conf");
            return;
        }
        f = hvfile_open_regular(path, kAffinityFileMax, 0, bytes, &why);
    }
    hv_cpumask_t mask;
    hv_isa_cpu_zero(&mask);
    if (f == nullptr) {
        RT_DEBUG(0, "%s: %s does not exist (%s)\n", kStartup, path, why.c_str());
        if (!all_when_missing)
            return;
        for (int i = 0; i < hv_affinity_get_num_of_processors(); ++i)
            hv_isa_cpu_set(i, &mask);
    } else {
        char word[HV_AFFINITY_MASK_MAX];
        bool have = first_word(f, word, sizeof(word));
        fclose(f);
        if (!have) {
            error(0, 0, "%s: Error corrupt affinity file", kStartup);
            return;
        }
        if (hv_irq_smp_affinity_from_str(&mask, word) != 0) {
            error(0, 0, "%s: Error corrupt affinity mask", kStartup);
            return;
        }
    }
    cpu_set_t set;
    if (hv_irq_smp_affinity_to_cpu_set(&mask, &set) != 0 || hv_sched_setaffinity(0, &set) != 0) {
        error(0, -1, "%s: Error setting affinity, for pid: %u\n", kStartup, static_cast<unsigned>(getpid()));
    }
}

namespace {
struct MaskLine {
    std::string name;
    std::string mask;
};
} // namespace

enum LineResult { LINE_OK, LINE_EMPTY, LINE_BAD };

// Reads one line of a thread mask file into `line`: a name of at most 9
// characters and a mask text of at most 72, separated by blanks or tabs.
static LineResult parse_mask_line(char *text, const char *path, MaskLine *line)
{
    hv_affinity_trim_r(text);
    if (strlen(text) > HV_AFFINITY_LINE_MAX) {
        error(0, 0, "Error buffer too small for %s line size\n", path);
        return LINE_BAD;
    }
    int words = hv_affinity_word_count(text);
    if (words == 0)
        return LINE_EMPTY;
    if (words != 2) {
        error(0, 0, "Error parsing file word count is different than two: %s\n", text);
        return LINE_BAD;
    }
    const char *p = text + strspn(text, " \t");
    size_t name_len = strcspn(p, " \t");
    const char *m = p + name_len + strspn(p + name_len, " \t");
    size_t mask_len = strcspn(m, " \t");
    if (name_len > HV_AFFINITY_NAME_MAX || mask_len > HV_AFFINITY_MASK_MAX) {
        error(0, 0, "Corrupted instance affinity file\n");
        return LINE_BAD;
    }
    line->name.assign(p, name_len);
    line->mask.assign(m, mask_len);
    return LINE_OK;
}

// The writer's check of a line it is about to write: the reader must take
// it back as the same name and mask, so that a rewrite never leaves a line
// that makes every later read and rewrite of the file fail.
static bool reads_back(const MaskLine &line, const char *path)
{
    std::string written = line.name + " " + line.mask;
    // What the reader takes of the line in one piece.
    char text[HV_AFFINITY_LINE_MAX + 2];
    size_t n = std::min(written.size(), sizeof(text) - 1);
    memcpy(text, written.data(), n);
    text[n] = '\0';
    MaskLine again;
    if (parse_mask_line(text, path, &again) != LINE_OK)
        return false;
    if (again.name == line.name && again.mask == line.mask)
        return true;
    error(0, 0, "Corrupted instance affinity file\n");
    return false;
}

// Opens an existing thread mask file for reading, never through a link.
static FILE *open_mask_file(const char *path)
{
    int fd = hv__open_owned_file(path, O_RDONLY, 0);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "r");
    if (f == nullptr)
        close(fd);
    return f;
}

int hv_affinity_get_fwk_thread_affinity_mask(const char *name, cpu_set_t *set, const char *path)
{
    if (name == nullptr || set == nullptr || path == nullptr)
        return -1;
    if (name[0] == '\0') {
        error(0, 0, "Error in thread name\n");
        return -1;
    }
    FILE *f = open_mask_file(path);
    if (f == nullptr) {
        RT_DEBUG(-1, "Error opening file %s\n", path);
        return -1;
    }
    char text[HV_AFFINITY_LINE_MAX + 2];
    int result = -1;
    bool done = false;
    while (!done && fgets(text, sizeof(text), f) != nullptr) {
        MaskLine line;
        LineResult r = parse_mask_line(text, path, &line);
        if (r == LINE_BAD)
            break;
        if (r == LINE_EMPTY || line.name != name)
            continue;
        done = true;
        hv_cpumask_t mask;
        if (hv_irq_smp_affinity_from_str(&mask, line.mask.c_str()) == 0 &&
            hv_irq_smp_affinity_to_cpu_set(&mask, set) == 0) {
            result = 0;
        } else {
            error(0, 0, "instance key was not found or instance value is corrupt\n");
        }
    }
    if (!done && !ferror(f) && feof(f))
        RT_DEBUG(0, "instance key was not found or instance value is corrupt\n");
    fclose(f);
    return result;
}

int hv_affinity_set_fwk_thread_affinity_mask(const char *name, const cpu_set_t *set, const char *path)
{
    if (name == nullptr || set == nullptr || path == nullptr)
        return -1;
    // A name that could not be read back as the first word of its line is
    // refused rather than written.
    size_t name_len = strlen(name);
    if (name_len == 0 || name_len > HV_AFFINITY_NAME_MAX || strpbrk(name, " \t\r\n") != nullptr) {
        error(0, 0, "Error in thread name\n");
        return -1;
    }
    hv_cpumask_t mask;
    char mask_text[HV_AFFINITY_TEXT_LEN + 1];
    if (hv_irq_smp_affinity_from_cpu_set(set, &mask) != 0 ||
        hv_irq_smp_affinity_to_str(&mask, mask_text, sizeof(mask_text)) != 0) {
        error(0, 0, "Error converting mask to string\n");
        return -1;
    }
    if (!reads_back(MaskLine{name, mask_text}, path))
        return -1;
    if (strlen(path) + 4 > 1023) {
        error(0, 0, "Error writing aff tmp file name\n");
        return -1;
    }
    int fd = hv__open_owned_file(path, O_RDONLY | O_CREAT, 0644);
    if (fd < 0) {
        error(0, -1, "Error creating empty file %s\n", path);
        return -1;
    }
    struct stat st;
    FILE *f = fstat(fd, &st) == 0 ? fdopen(fd, "r") : nullptr;
    if (f == nullptr) {
        close(fd);
        RT_DEBUG(-1, "Error opening file %s\n", path);
        return -1;
    }
    // The new content is built whole and then replaces the file in one step,
    // so an aborted rewrite leaves the old file as it was.
    std::string content;
    bool found = false;
    bool bad = false;
    char text[HV_AFFINITY_LINE_MAX + 2];
    while (!bad && fgets(text, sizeof(text), f) != nullptr) {
        MaskLine line;
        LineResult r = parse_mask_line(text, path, &line);
        if (r == LINE_BAD)
            bad = true;
        if (r != LINE_OK)
            continue;
        if (line.name == name) {
            line.mask = mask_text;
            found = true;
        } else if (!reads_back(line, path)) {
            bad = true;
            continue;
        }
        content += line.name + " " + line.mask + "\n";
    }
    fclose(f);
    if (bad)
        return -1;
    if (!found)
        content += std::string(name) + " " + mask_text + "\n";
    if (hv__replace_file(path, content, st.st_mode & 07777) != 0) {
        error(0, -1, "error renaming %s to %s\n", (std::string(path) + ".XXXXXX").c_str(), path);
        return -1;
    }
    return 0;
}
