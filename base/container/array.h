// Array of 32-bit words that grows when it is indexed past its end; new
// words are 0.
#pragma once

#include <cstddef>

class ExtArray_impl;

class ExtArray {
public:
    // A size of -1 gives 100 words.
    explicit ExtArray(int size = -1);
    ~ExtArray();
    ExtArray(const ExtArray &) = delete;
    ExtArray &operator=(const ExtArray &) = delete;

    // The address of the word, growing the array to twice the index when the
    // index is not below the size; null for a negative index or when memory
    // runs out.
    int *operator[](int index);
    int *GetArray();

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

private:
    ExtArray_impl *impl;
};

ExtArray *exta_create(int size);
int exta_get(ExtArray *array, int index);
int *exta_set(ExtArray *array, int index, int value);
void exta_destruct(ExtArray *array);
