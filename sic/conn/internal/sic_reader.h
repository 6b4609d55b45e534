// How the secure channel's handshakes read one input before a state's step
// runs: every field goes through the library's bounded reader, so live
// input and input replayed from a hand-over record pass the same checks.
#pragma once

#include <cstddef>
#include <cstdint>

// What a handshake state reads before its step runs: nothing, one
// big-endian 32-bit word, one text of at most n bytes with its NUL (a SIC
// name: its characters and a single NUL, the last byte), or exactly n bytes.
// A state the application has been given the connection back in reads
// nothing either, but may be called with the application's last input:
// that input is ignored.
enum class SicInputKind { none, word, text, bytes, ignored };

// One input as read for a step: the field of its kind is set, and len is
// the number of bytes it came in.
struct SicInput {
    uint32_t word;
    const char *text;
    const unsigned char *bytes;
    int len;
};

// Reads a handler call's input as the kind asks, the whole input and
// nothing more; 0, or -1 when the input is not of the kind. A state that
// reads nothing must be called without input.
int sic__read_input(const void *data, int len, SicInputKind kind, size_t n, SicInput *in);
// How many bytes to ask the connection for, for a kind of a fixed size:
// 4 for a word, n for bytes, 0 otherwise.
uint32_t sic__input_size(SicInputKind kind, size_t n);
