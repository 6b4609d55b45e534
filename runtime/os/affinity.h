// CPU affinity: 256-bit CPU masks with their text form, conversion to and
// from the system's CPU set, the interrupt affinity files, per-thread masks
// kept in a small text file, and the start-up mask of the process.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <cstdint>

// Processor n is bit n % 32 of word n / 32.
struct hv_cpumask_t {
    uint32_t words[8];
};

enum : int {
    HV_AFFINITY_MAX_CPUS = 256,
    HV_AFFINITY_TEXT_LEN = 71, // eight "%08x" words joined by ","
    HV_AFFINITY_NAME_MAX = 9,
    HV_AFFINITY_MASK_MAX = 72,
    HV_AFFINITY_LINE_MAX = 80,
};

void hv_isa_cpu_zero(hv_cpumask_t *mask);
void hv_isa_cpu_set(int n, hv_cpumask_t *mask);
void hv_isa_cpu_clr(int n, hv_cpumask_t *mask);
int hv_isa_cpu_isset(int n, const hv_cpumask_t *mask);

// The number of online processors, read once; ends the process when the
// system reports none or more than 255.
int hv_affinity_get_num_of_processors();
void hv_affinity_set_num_of_processors(int n);
int hv_affinity_is_cpu_valid(int n);

int hv_affinity_binarray_to_cpu_set(const int *flags, int count, cpu_set_t *set);
int hv_irq_smp_affinity_to_cpu_set(const hv_cpumask_t *mask, cpu_set_t *set);
int hv_irq_smp_affinity_from_cpu_set(const cpu_set_t *set, hv_cpumask_t *mask);
int hv_sched_getaffinity(pid_t pid, cpu_set_t *set);
int hv_sched_setaffinity(pid_t pid, const cpu_set_t *set);

int hv_irq_smp_affinity_to_str(const hv_cpumask_t *mask, char *buffer, int size);
int hv_irq_smp_affinity_from_str(hv_cpumask_t *mask, const char *text);
int hv_irq_smp_affinity_get(unsigned irq, hv_cpumask_t *mask);
int hv_irq_smp_affinity_set(unsigned irq, const hv_cpumask_t *mask);

const char *hv_affinity_trim_till_last_slash(const char *text);
char *hv_affinity_trim_r(char *text);
int hv_affinity_word_count(const char *text);

// The start-up step: applies "<HVDIR>/conf/<program>.affinity.conf", else
// "<HVDIR>/conf/vs.affinity.conf", else (when asked) every processor. It
// never ends the process: a failure is reported and the affinity left alone.
void hv_set_process_vs_affinity(int all_when_missing);

int hv_affinity_get_fwk_thread_affinity_mask(const char *name, cpu_set_t *set, const char *path);
int hv_affinity_set_fwk_thread_affinity_mask(const char *name, const cpu_set_t *set, const char *path);
