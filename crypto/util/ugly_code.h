// The byte scrambler that obscures secret values stored in attribute sets,
// keyed by a 6-byte code. It is an obscuring, not a cipher: it keeps stored
// secrets from being read at a glance.
#pragma once

enum : int { UGLY_CODE_LEN = 6 };

// The two modes undo each other. Values stored in attribute sets are
// obscured with mode 1 and restored with mode 0; one-time passwords and the
// certificate file's password the other way round, mode 0 to obscure and
// mode 1 to restore, which the names below say at each caller.
enum : int {
    UGLY_CODE_RESTORE_SET = 0,
    UGLY_CODE_OBSCURE_SET = 1,
    UGLY_CODE_OBSCURE_SECRET = 0,
    UGLY_CODE_RESTORE_SECRET = 1,
};

// Scrambles len bytes in place with the given mode.
void ugly_code(const unsigned char *code, unsigned char *bytes, int len, int mode);
