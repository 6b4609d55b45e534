/*
 * Keeps an int array whose words and size sit in a separate impl. Indexing past the end swaps in a
 * larger, zero-filled copy, so an address from operator[] is stale after any later growth. The
 * C-style functions forward to the class and turn a null handle into a failure result.
 */
#include "base/container/array.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

class ExtArray_impl {
public:
    int *words;
    int size;
};

static constexpr int kDefaultSize = 100;

ExtArray::ExtArray(int size) : impl(new (std::nothrow) ExtArray_impl{nullptr, 0})
{
    if (!impl)
        return;
    if (size == -1)
        size = kDefaultSize;
    if (size < 0)
        size = 0;
    // A size of 0 still gets one word, so words is non-null and operator[] can grow it; size stays
    // 0.
    impl->words = static_cast<int *>(calloc(size_t(size) + (size == 0), sizeof(int)));
    if (impl->words)
        impl->size = size;
}

ExtArray::~ExtArray()
{
    if (!impl)
        return;
    free(impl->words);
    delete impl;
}

int *ExtArray::operator[](int index)
{
    if (!impl || !impl->words || index < 0)
        return nullptr;
    if (index >= impl->size) {
        // Twice the index, and at least one word more than it, so that index 0
        // of an empty array has room too.
        size_t size = index ? 2 * size_t(index) : 1;
        if (size > size_t(INT32_MAX))
            return nullptr;
        int *words = static_cast<int *>(malloc(size * sizeof(int)));
        if (!words)
            return nullptr;
        memcpy(words, impl->words, size_t(impl->size) * sizeof(int));
        // Example: size 100 and index 150 give 300 words: the 100 copied, then 200 zeroed.
        memset(words + impl->size, 0, (size - size_t(impl->size)) * sizeof(int));
        free(impl->words);
        impl->words = words;
        impl->size = int(size);
    }
    return &impl->words[index];
}

int *ExtArray::GetArray()
{
    return impl ? impl->words : nullptr;
}

void *ExtArray::operator new(size_t size) noexcept
{
    return malloc(size);
}

void ExtArray::operator delete(void *p)
{
    free(p);
}

ExtArray *exta_create(int size)
{
    return new ExtArray(size);
}

int exta_get(ExtArray *array, int index)
{
    int *word = array ? (*array)[index] : nullptr;
    // A failed index reads as 0, the same as a stored 0.
    return word ? *word : 0;
}

int *exta_set(ExtArray *array, int index, int value)
{
    int *word = array ? (*array)[index] : nullptr;
    if (word)
        *word = value;
    return word;
}

void exta_destruct(ExtArray *array)
{
    delete array;
}
