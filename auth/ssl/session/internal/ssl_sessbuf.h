// The layout check of a session buffer, apart from decoding what it holds,
// so the one bounded reader sees every byte before anything is made.
#pragma once

#include <cstddef>
#include <cstdint>

// Why a buffer is refused.
enum hvxssl__sessbuf_error : int {
    HVXSSL_SESSBUF_OK = 0,
    HVXSSL_SESSBUF_SHORT,
    HVXSSL_SESSBUF_VERSION,
    HVXSSL_SESSBUF_TOTAL,
    HVXSSL_SESSBUF_SESSION_LEN,
    HVXSSL_SESSBUF_CHAIN_LEN,
};

struct hvxssl__sessbuf {
    uint32_t version = 0;
    uint32_t cipher_id = 0;
    const unsigned char *md = nullptr; // 20 bytes
    const unsigned char *session = nullptr;
    size_t session_len = 0;
    const unsigned char *chain = nullptr; // null when the buffer has no chain
    size_t chain_len = 0;
};

// HVXSSL_SESSBUF_OK when the buffer is well formed (out then points into
// it), else why not.
hvxssl__sessbuf_error hvxssl__sessbuf_parse(const unsigned char *buf, size_t len, hvxssl__sessbuf *out);
