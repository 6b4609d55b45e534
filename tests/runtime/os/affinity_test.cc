/*
 * Checks the CPU mask helpers against four processors, a count set before each test. It covers the
 * mask bits and their comma-separated text, conversion to and from the system cpu_set_t, the
 * interrupt affinity files and the thread mask file kept as text, and the start-up step that binds
 * a process from mask files. File tests point the proc root into a temporary directory and clear
 * it in TearDown. The start-up cases run in forked children that report their resulting binding
 * through their exit code.
 */
#include "runtime/os/affinity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "base/util/planted_files.h"
#include "runtime/os/internal/os_root.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

// Zeroes the mask first so that only the listed processors end up set.
hv_cpumask_t mask_of(std::initializer_list<int> cpus)
{
    hv_cpumask_t m;
    hv_isa_cpu_zero(&m);
    for (int c : cpus)
        hv_isa_cpu_set(c, &m);
    return m;
}

class Affinity : public testing::Test {
protected:
    // Every validity check below depends on this count: processors 0 to 3 exist, so processor 4
    // and above are refused or dropped.
    void SetUp() override { hv_affinity_set_num_of_processors(4); }
    // Clearing the proc root keeps later tests from reading a temporary directory that has already
    // been removed.
    void TearDown() override { hv__set_proc_root(nullptr); }
};

TEST_F(Affinity, MaskBitsAndTextForm)
{
    // Each word holds 32 processors, so 33 = 32 + 1 lands in word 1 as bit 1, giving words[1] ==
    // 2.
    hv_cpumask_t m = mask_of({0, 33});
    EXPECT_EQ(m.words[0], 1u);
    EXPECT_EQ(m.words[1], 2u);
    EXPECT_EQ(hv_isa_cpu_isset(33, &m), 1);
    hv_isa_cpu_clr(33, &m);
    EXPECT_EQ(hv_isa_cpu_isset(33, &m), 0);
    // Processors 256 and -1 lie outside the eight 32-bit words. The mask is rebuilt on the next
    // lines, so these calls are only exercised, not checked.
    hv_isa_cpu_set(256, &m); // outside the mask: ignored
    hv_isa_cpu_set(-1, &m);

    m = mask_of({0, 33});
    char text[80];
    ASSERT_EQ(hv_irq_smp_affinity_to_str(&m, text, sizeof(text)), 0);
    // The text lists word 0 first, each word as eight hex digits: 8 × 8 digits plus 7 commas gives
    // the 71 characters checked next.
    EXPECT_STREQ(text, "00000001,00000002,00000000,00000000,00000000,00000000,00000000,00000000");
    EXPECT_EQ(strlen(text), 71u);
    char small[10] = "xxxxxxxxx";
    // A short buffer still counts as success: 10 bytes take the first nine characters and a
    // terminating NUL.
    EXPECT_EQ(hv_irq_smp_affinity_to_str(&m, small, 10), 0);
    EXPECT_STREQ(small, "00000001,");
    char none[2] = "x";
    // With size 0 nothing is written, not even the terminator.
    EXPECT_EQ(hv_irq_smp_affinity_to_str(&m, none, 0), 0);
    EXPECT_STREQ(none, "x");
    EXPECT_EQ(hv_irq_smp_affinity_to_str(nullptr, text, 80), -1);
}

TEST_F(Affinity, MaskFromText)
{
    // Row two sets bit 255 in the last word, beyond the four processors. Row three sets only bit
    // 4, so no existing processor remains. Texts with fewer than eight words fail to read.
    struct Case {
        const char *text;
        int rc;
        uint32_t word0;
        const char *said;
    } cases[] = {
        {"00000003,00000000,00000000,00000000,00000000,00000000,00000000,00000000", 0, 3, ""},
        {"00000001,00000000,00000000,00000000,00000000,00000000,00000000,80000000", -1, 0,
         "Invalid bit set\nMask recived was invalid\n"},
        {"00000010,00000000,00000000,00000000,00000000,00000000,00000000,00000000", -1, 0,
         "No cpu is set\nMask recived was invalid\n"},
        {"zz", -1, 0, "Error while reading mask\n"},
        {"00000001", -1, 0, "Error while reading mask\n"},
        {"", -1, 0, "Error while reading mask\n"},
    };
    for (const Case &c : cases) {
        // Processor 7 makes word0 0x80, so the 0 expected on failing rows proves the mask was
        // overwritten rather than left as it was.
        hv_cpumask_t m = mask_of({7});
        // The error messages go to stdout, so they are captured and compared in full.
        testing::internal::CaptureStdout();
        EXPECT_EQ(hv_irq_smp_affinity_from_str(&m, c.text), c.rc) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said) << c.text;
        EXPECT_EQ(m.words[0], c.word0) << c.text;
        if (c.rc != 0) {
            EXPECT_EQ(m.words[7], 0u) << "cleared on failure";
        }
    }
}

TEST_F(Affinity, SystemSetHoldsOnlyExistingProcessors)
{
    // Processors 5 and 40 do not exist among four, so only 1 and 3 reach the system set.
    hv_cpumask_t m = mask_of({1, 3, 5, 40});
    cpu_set_t set;
    ASSERT_EQ(hv_irq_smp_affinity_to_cpu_set(&m, &set), 0);
    EXPECT_EQ(CPU_COUNT(&set), 2);
    EXPECT_TRUE(CPU_ISSET(1, &set) && CPU_ISSET(3, &set));
    // Processor 9 checks that the reverse direction drops missing processors too: back keeps bits
    // 1 and 3, which is 0xA.
    CPU_SET(9, &set);
    hv_cpumask_t back;
    ASSERT_EQ(hv_irq_smp_affinity_from_cpu_set(&set, &back), 0);
    EXPECT_EQ(back.words[0], 0xAu);
    int flags[] = {1, 0, 0, 1, 0, 1};
    ASSERT_EQ(hv_affinity_binarray_to_cpu_set(flags, 6, &set), 0);
    EXPECT_EQ(CPU_COUNT(&set), 3);
    // Valid numbers run from 0 to one less than the processor count.
    EXPECT_EQ(hv_affinity_is_cpu_valid(3), 1);
    EXPECT_EQ(hv_affinity_is_cpu_valid(4), 0);
    EXPECT_EQ(hv_affinity_is_cpu_valid(-1), 0);
    EXPECT_EQ(hv_irq_smp_affinity_to_cpu_set(nullptr, &set), -1);
}

TEST_F(Affinity, InterruptAffinityFiles)
{
    TempDir proc;
    // Interrupt files are then looked up under <root>/irq/<n>/smp_affinity.
    hv__set_proc_root(proc.path().c_str());
    // The file lists its most significant word first, the reverse of the text form: in
    // "00000000,0000000f" the last word is word 0. A read returns the number of words. A write
    // keeps that number and pads each word to eight hex digits, so the one-word "ff" file gets
    // back only word 0.
    struct Case {
        unsigned irq;
        const char *before;
        int words;
        uint32_t word0;
        const char *after; // after writing processors 1 and 33
    } cases[] = {
        {5, "00000000,0000000f\n", 2, 0xf, "00000002,00000002\n"},
        {6, "ff\n", 1, 0xff, "00000002\n"},
        {7, "00000000,00000004,00000001\n", 3, 1, "00000000,00000002,00000002\n"},
    };
    for (const Case &c : cases) {
        std::string dir = proc.path() + "/irq/" + std::to_string(c.irq);
        std::filesystem::create_directories(dir);
        write_text_file(dir + "/smp_affinity", c.before);
        hv_cpumask_t m;
        EXPECT_EQ(hv_irq_smp_affinity_get(c.irq, &m), c.words) << c.before;
        EXPECT_EQ(m.words[0], c.word0) << c.before;
        hv_cpumask_t want = mask_of({1, 33});
        // Processors 1 and 33 make both word 0 and word 1 equal to 2. That is why every after text
        // ends in 00000002, and the two-word file shows it twice.
        EXPECT_EQ(hv_irq_smp_affinity_set(c.irq, &want), 0);
        EXPECT_EQ(read_text_file(dir + "/smp_affinity"), c.after);
    }
    // Nine words are more than the eight a mask holds, so reading fails.
    write_text_file(proc.path() + "/irq/5/smp_affinity", "1,2,3,4,5,6,7,8,9\n");
    hv_cpumask_t m;
    EXPECT_EQ(hv_irq_smp_affinity_get(5, &m), -1);
    // Interrupt 99 has no directory, so both reading and writing fail.
    EXPECT_EQ(hv_irq_smp_affinity_get(99, &m), -1);
    EXPECT_EQ(hv_irq_smp_affinity_set(99, &m), -1);
}

TEST_F(Affinity, TextHelpers)
{
    // Returns the part after the last slash, or the whole text when it has no slash.
    EXPECT_STREQ(hv_affinity_trim_till_last_slash("/opt/bin/fwd"), "fwd");
    EXPECT_STREQ(hv_affinity_trim_till_last_slash("fwd"), "fwd");
    char line[] = "text\r\n\n";
    // Trailing carriage returns and line feeds are stripped in place, however many there are.
    EXPECT_STREQ(hv_affinity_trim_r(line), "text");
    // Spaces and tabs both separate words, and a text of only whitespace counts zero.
    EXPECT_EQ(hv_affinity_word_count("  a\tb  c "), 3);
    EXPECT_EQ(hv_affinity_word_count(" \t"), 0);
}

TEST_F(Affinity, ThreadMaskFileEdits)
{
    TempDir dir;
    std::string path = dir.file("threads.conf");
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(1, &set);
    const std::string m1 = "00000002,00000000,00000000,00000000,00000000,00000000,00000000,00000000";
    const std::string m3 = "00000008,00000000,00000000,00000000,00000000,00000000,00000000,00000000";
    const std::string other =
        "other\t00000001,00000000,00000000,00000000,00000000,00000000,00000000,00000000";

    // A missing file is created holding one "name mask" line, with the mask in the 71-character
    // text form.
    ASSERT_EQ(hv_affinity_set_fwk_thread_affinity_mask("reactor", &set, path.c_str()), 0);
    EXPECT_EQ(read_text_file(path), "reactor " + m1 + "\n");

    // The rewrite keeps other entries and drops empty and blank lines. It separates name and mask
    // with one space, so the tab after "other" comes back as a space.
    write_text_file(path, other + "\n\n  \nreactor " + m1 + "\n");
    CPU_ZERO(&set);
    CPU_SET(3, &set);
    ASSERT_EQ(hv_affinity_set_fwk_thread_affinity_mask("reactor", &set, path.c_str()), 0);
    EXPECT_EQ(read_text_file(path),
              "other 00000001,00000000,00000000,00000000,00000000,00000000,00000000,00000000\nreactor " + m3 +
                  "\n");

    cpu_set_t got;
    ASSERT_EQ(hv_affinity_get_fwk_thread_affinity_mask("reactor", &got, path.c_str()), 0);
    EXPECT_TRUE(CPU_EQUAL(&got, &set));
    EXPECT_EQ(hv_affinity_get_fwk_thread_affinity_mask("missing", &got, path.c_str()), -1);
    EXPECT_EQ(hv_affinity_get_fwk_thread_affinity_mask("", &got, path.c_str()), -1);
    // A thirteen-letter name and a name with a space are both refused.
    EXPECT_EQ(hv_affinity_set_fwk_thread_affinity_mask("much_too_long", &set, path.c_str()), -1);
    EXPECT_EQ(hv_affinity_set_fwk_thread_affinity_mask("a b", &set, path.c_str()), -1);

    // A corrupt line aborts the rewrite and leaves the file as it was.
    const std::string corrupt = "one two three\n";
    write_text_file(path, corrupt);
    EXPECT_EQ(hv_affinity_set_fwk_thread_affinity_mask("reactor", &set, path.c_str()), -1);
    EXPECT_EQ(read_text_file(path), corrupt);
    // A line of three words is no entry, so even its first word is not found.
    EXPECT_EQ(hv_affinity_get_fwk_thread_affinity_mask("one", &got, path.c_str()), -1);
    write_text_file(path, "toolongname00 " + m1 + "\n");
    // The thirteen-letter limit holds when reading too, even with a well-formed mask after the
    // name.
    EXPECT_EQ(hv_affinity_get_fwk_thread_affinity_mask("toolongname00", &got, path.c_str()), -1);

    // The writer refuses a line the reader would refuse after the rewrite: a
    // mask of carriage returns (a single word once the line end is trimmed),
    // and a nine-letter name, whose line is 81 characters long.
    struct {
        const char *before;
        const char *name;
    } unreadable[] = {{"other \r\r\r \n", "reactor"}, {"", "ninechars"}};
    for (const auto &c : unreadable) {
        write_text_file(path, c.before);
        EXPECT_EQ(hv_affinity_set_fwk_thread_affinity_mask(c.name, &set, path.c_str()), -1) << c.name;
        EXPECT_EQ(read_text_file(path), c.before) << c.name;
    }

    // The file is never followed through a link.
    std::string target = dir.file("target");
    write_text_file(target, "keep\n");
    std::string link = dir.file("link.conf");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(hv_affinity_set_fwk_thread_affinity_mask("reactor", &set, link.c_str()), -1);
    // The link's target keeps its content.
    EXPECT_EQ(read_text_file(target), "keep\n");
}

// Runs the start-up step in this (forked) process with the given mask files
// and exits with the processors it is bound to afterwards, as a bit set.
void start_up(const std::string &root, const char *program_mask, const char *vs_mask, int cpus)
{
    std::string proc = root + "/proc";
    std::string hvdir = root + "/hv";
    // The command line is placed under this process's own pid, the entry the start-up step is
    // expected to read.
    std::filesystem::create_directories(proc + "/" + std::to_string(getpid()));
    std::filesystem::create_directories(hvdir + "/conf");
    // The 18 bytes keep the embedded NUL: the program path, then "-d" as a second argument. The
    // mask file name fwtest.affinity.conf matches the part of that path after the last slash.
    std::ofstream(proc + "/" + std::to_string(getpid()) + "/cmdline")
        << std::string("/opt/bin/fwtest\0-d", 18);
    if (program_mask != nullptr)
        write_text_file(hvdir + "/conf/fwtest.affinity.conf", program_mask);
    if (vs_mask != nullptr)
        write_text_file(hvdir + "/conf/vs.affinity.conf", vs_mask);
    hv__set_proc_root(proc.c_str());
    // HVDIR points the start-up step at <root>/hv, whose conf directory holds both mask files.
    setenv("HVDIR", hvdir.c_str(), 1);
    // Each row chooses its own processor count, so the 0 and 300 rows reach the start-up step's
    // checks on that count.
    hv_affinity_set_num_of_processors(cpus);
    hv_set_process_vs_affinity(0);
    cpu_set_t now;
    sched_getaffinity(0, sizeof(now), &now);
    int bits = 0;
    // Only processors 0 to 6 are reported, so the value stays below 128 and fits in an exit
    // status.
    for (int i = 0; i < 7; ++i)
        bits |= CPU_ISSET(i, &now) ? 1 << i : 0;
    exit(bits);
}

TEST_F(Affinity, StartUpMaskFiles)
{
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    // The masks bind to processors 0 and 1, so without both the rows cannot run.
    if (!CPU_ISSET(0, &original) || !CPU_ISSET(1, &original))
        GTEST_SKIP() << "needs processors 0 and 1";
    // Rows that must leave the binding alone expect the parent's own binding, computed the same
    // way start_up computes its exit value.
    int unchanged = 0;
    for (int i = 0; i < 7; ++i)
        unchanged |= CPU_ISSET(i, &original) ? 1 << i : 0;
    const char *cpu0 = "00000001,00000000,00000000,00000000,00000000,00000000,00000000,00000000";
    // The processor 0 text has no line end and the processor 1 text has one, so both forms are
    // exercised.
    const char *cpu1 = "00000002,00000000,00000000,00000000,00000000,00000000,00000000,00000000\n";
    // The program's own mask file wins over the vs file, and the vs file is used when the program
    // file is absent. Every error row leaves the binding unchanged. The last field is matched
    // against the child's stderr.
    struct Case {
        const char *program;
        const char *vs;
        int cpus;
        int bits;
        const char *said;
    } cases[] = {
        {cpu0, cpu1, 2, 1, ""},
        {nullptr, cpu1, 2, 2, ""},
        {nullptr, nullptr, 2, unchanged, ""},
        {"junk", nullptr, 2, unchanged, "Error corrupt affinity mask"},
        {"", nullptr, 2, unchanged, "Error corrupt affinity file"},
        {cpu0, nullptr, 300, unchanged, "System has 300 processors - more than supported"},
        {cpu0, nullptr, 0, unchanged, "Can't find number of CPUs"},
    };
    for (const Case &c : cases) {
        TempDir root;
        // Each row gets a fresh root, so files from an earlier row cannot leak into it.
        EXPECT_EXIT(start_up(root.path(), c.program, c.vs, c.cpus), testing::ExitedWithCode(c.bits), c.said)
            << (c.program ? c.program : "-") << " / " << (c.vs ? c.vs : "-") << " cpus " << c.cpus;
    }
}

// A FIFO, a directory or an oversized file as the program's mask file is
// passed over for the vs file at once; a start-up that waits on the FIFO is
// ended by its alarm and fails the row.
TEST_F(Affinity, AProgramMaskFileThatIsNoRegularFileWithinTheCapIsPassedOver)
{
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    // Only processor 1 is needed, since the vs file binds to it.
    if (!CPU_ISSET(1, &original))
        GTEST_SKIP() << "needs processor 1";
    const char *cpu1 = "00000002,00000000,00000000,00000000,00000000,00000000,00000000,00000000\n";
    for (const PlantedCase &c : planted_cases()) {
        TempDir root;
        std::filesystem::create_directories(root.path() + "/hv/conf");
        // size_t(64) << 10 is 65536 bytes, the size given when planting each kind of file.
        ASSERT_TRUE(plant(c.kind, root.path() + "/hv/conf/fwtest.affinity.conf", size_t(64) << 10)) << c.name;
        // Exit code 2 means processor 1 alone, the binding the vs file asks for.
        EXPECT_EXIT(
            {
                alarm(5);
                start_up(root.path(), nullptr, cpu1, 2);
            },
            testing::ExitedWithCode(2), "")
            << c.name;
    }
}

} // namespace
