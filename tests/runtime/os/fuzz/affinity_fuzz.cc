// Feeds arbitrary bytes to the CPU mask readers: as a thread mask file, as an
// interrupt affinity file and as the text form of a mask. Whatever a reader
// accepts must survive being written back: a thread mask rewrite that
// succeeds leaves a file whose lines read back and can be rewritten again
// (a refused one leaves the file untouched), an interrupt file keeps its
// number of words, and a mask text prints to a text of the same mask.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/debug/debug.h"
#include "runtime/os/affinity.h"
#include "runtime/os/internal/os_root.h"
#include "support/fuzz_quiet.h"
#include "support/text_file.h"

static std::string dir;

static void remove_dir()
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The files live in a directory of the target's own, in memory when the
// system offers a memory file system (every rewrite syncs its file).
static void set_up()
{
    fw_seterrorfunc(quiet, nullptr);
    hv_affinity_set_num_of_processors(4);
    std::string base =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string tmpl = base + "/affinity_fuzz_XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    dir = tmpl;
    std::atexit(remove_dir);
    std::filesystem::create_directories(dir + "/irq/0");
    hv__set_proc_root(dir.c_str());
}

static void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

static void thread_masks(const std::string &input, const char *name)
{
    const std::string path = dir + "/threads.conf";
    write_text_file(path, input);
    cpu_set_t first, second, got;
    CPU_ZERO(&first);
    CPU_SET(1, &first);
    CPU_ZERO(&second);
    CPU_SET(0, &second);
    CPU_SET(3, &second);
    if (hv_affinity_set_fwk_thread_affinity_mask(name, &first, path.c_str()) != 0) {
        if (read_text_file(path) != input)
            fail("a refused rewrite changed the thread mask file");
        return;
    }
    if (hv_affinity_get_fwk_thread_affinity_mask(name, &got, path.c_str()) != 0 || !CPU_EQUAL(&got, &first))
        fail("a written thread mask does not read back");
    if (hv_affinity_set_fwk_thread_affinity_mask(name, &second, path.c_str()) != 0)
        fail("a rewritten thread mask file cannot be rewritten again");
    if (hv_affinity_get_fwk_thread_affinity_mask(name, &got, path.c_str()) != 0 || !CPU_EQUAL(&got, &second))
        fail("a second thread mask does not read back");
}

static void interrupt_file(const std::string &input)
{
    write_text_file(dir + "/irq/0/smp_affinity", input);
    hv_cpumask_t mask;
    int words = hv_irq_smp_affinity_get(0, &mask);
    if (words < 1)
        return;
    hv_cpumask_t wanted;
    for (int i = 0; i < 8; ++i)
        wanted.words[i] = 0x01010101u * uint32_t(i + 1);
    if (hv_irq_smp_affinity_set(0, &wanted) != 0)
        fail("a readable interrupt file cannot be written");
    if (hv_irq_smp_affinity_get(0, &mask) != words)
        fail("the interrupt file changed its number of words");
    for (int i = 0; i < 8; ++i)
        if (mask.words[i] != (i < words ? wanted.words[i] : 0))
            fail("the interrupt file does not read back");
}

static void mask_text(const std::string &input)
{
    hv_cpumask_t mask, again;
    if (hv_irq_smp_affinity_from_str(&mask, input.c_str()) != 0)
        return;
    char text[HV_AFFINITY_TEXT_LEN + 1];
    if (hv_irq_smp_affinity_to_str(&mask, text, sizeof text) != 0 ||
        hv_irq_smp_affinity_from_str(&again, text) != 0 || std::memcmp(&mask, &again, sizeof mask) != 0)
        fail("a mask text does not print back to the same mask");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (dir.empty())
        set_up();
    std::string input(reinterpret_cast<const char *>(data), size);
    static const char *const names[] = {"reactor", "other", "a"};
    thread_masks(input, names[size > 0 ? data[0] % 3 : 0]);
    interrupt_file(input);
    mask_text(input);
    return 0;
}
