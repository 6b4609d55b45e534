// Helpers shared by the crypto layer's tests: hexadecimal text of bytes and
// back, counting inputs, and the output of a reference command such as the
// openssl tool.
#pragma once

#include "support/hex_bytes.h"
#include "support/shell_command.h"

// Bytes first, first + 1, ... (the counting inputs of published vectors).
inline Bytes counting(unsigned char first, size_t len)
{
    Bytes bytes(len);
    for (size_t i = 0; i < len; ++i)
        bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}
