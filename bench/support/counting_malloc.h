// Counts a benchmark program's allocations: malloc, calloc and realloc are
// replaced by glibc's own, each calling bench_note_alloc() first. Include
// this from the one source of a benchmark program; that source defines
// bench_note_alloc() and decides there what is counted.
#pragma once

#include <cstddef>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

void bench_note_alloc();

extern "C" void *malloc(size_t n)
{
    bench_note_alloc();
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t k)
{
    bench_note_alloc();
    return __libc_calloc(n, k);
}
extern "C" void *realloc(void *p, size_t n)
{
    bench_note_alloc();
    return __libc_realloc(p, n);
}
extern "C" void free(void *p)
{
    __libc_free(p);
}
