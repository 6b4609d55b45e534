// Random texts for names and one-time passwords.
#pragma once

// size - 1 random characters of "abcdefghijkmnopqrstuvwxyz23456789" (no
// letters or digits that are easily confused) and a final zero; 0, or -1
// for a size below 1 or a failed draw.
int fwrand_gen_str(char *out, int size);
