// What the sources of the "fwn1" method share: the readers of the sets a
// peer sends, the byte comparison they use, and the method's debug line.
#pragma once

#include <cstddef>

#include "auth/fwn1/fwn1.h"
#include "base/debug/debug_gate.h"

#define FWN1_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

// A received message that does not decode to a set of the method: its
// error has no text of its own.
constexpr int FWN1_ERR_UNDECODABLE = 310;

// Equal byte strings, compared in a time that does not depend on where
// they differ, so that a peer cannot learn a secret value byte by byte.
bool fwn1__same(const unsigned char *a, const unsigned char *b, size_t n);

// Whether the set's name is exactly the empty one of challenges and
// answers.
bool fwn1__unnamed(fwset *set);
// Whether the set's name begins with expected (compared over expected's
// length), as control-key messages are matched.
bool fwn1__name_begins(fwset *set, const char *expected);
// A binary member of exactly n bytes into out: 0, else -1.
int fwn1__take_binary(fwset *set, const char *name, unsigned char *out, int n);
// The "rand" of a challenge: an unnamed set with a 16-byte "rand"; 0 or -1.
int fwn1__read_challenge(fwset *set, unsigned char rand[FWN1_RAND_LEN]);
// The "sign" of an answer: an unnamed set with an 8-byte "sign"; 0 or -1.
int fwn1__read_answer(fwset *set, unsigned char sign[FWA1_SIGN_LEN]);
// The parts of a control-key message: a name beginning with expected and
// an 8-byte "sign" (0, else -1), and its "mykey" member, or null. The set
// stays unchanged.
int fwn1__read_init(fwset *set, const char *expected, unsigned char sign[FWA1_SIGN_LEN], fwset **mykey);
