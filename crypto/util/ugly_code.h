// The byte scrambler that obscures secret values stored in attribute sets,
// keyed by a 6-byte code. It is an obscuring, not a cipher: it keeps stored
// secrets from being read at a glance.
#pragma once

enum : int { UGLY_CODE_LEN = 6 };

// Scrambles len bytes in place. Mode 1 and mode 0 undo each other; stored
// set values are obscured with mode 1 and restored with mode 0.
void ugly_code(const unsigned char *code, unsigned char *bytes, int len, int mode);
