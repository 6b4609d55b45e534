// One bounded reader for the bytes a peer or another process hands the
// secure channel: the handshakes' inputs and the hand-over record. Every
// take checks what remains first, so no caller reads past the input, and a
// caller that needs the whole input used up asks sic__reader_done.
#pragma once

#include <cstddef>
#include <cstdint>

struct SicReader {
    const unsigned char *at;
    size_t left;
};

// A reader over len bytes at data; a null or empty input reads as nothing.
SicReader sic__reader(const void *data, int len);

// Each take returns 0 and moves on, or -1 and leaves the reader unchanged
// when too few bytes remain.
// A big-endian 32-bit number, as the handshakes send them.
int sic__take_be32(SicReader *r, uint32_t *value);
// A 32-bit number in the host's byte order, as the hand-over record holds
// them between processes of one host.
int sic__take_host32(SicReader *r, uint32_t *value);
int sic__take_u8(SicReader *r, uint8_t *value);
int sic__take_host16(SicReader *r, uint16_t *value);
// The next n bytes.
int sic__take_bytes(SicReader *r, size_t n, const unsigned char **at);
// The rest of the input as one text of at most max bytes, its NUL counted:
// its characters and a single NUL, the last byte. A NUL inside would make
// the text that C calls see shorter than the one sent, and the rest would
// go unchecked.
int sic__take_text(SicReader *r, size_t max, const char **text);

// Whether every byte has been taken.
bool sic__reader_done(const SicReader *r);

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
