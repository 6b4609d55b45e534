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

// What became of a peer's control-key message: its key installed (or, for
// a peer without a password, nothing to do), refused because its name or
// signature did not verify under the secret, or verified but not stored.
enum class Fwa1Install { installed, unverified, not_stored };
// fwa1_receive_init_message and fwa1_receive_newkey, telling why a message
// was not installed.
Fwa1Install fwa1__receive_init(SicSetFile *keys, const char *myname, const char *peer, fwset *msg);
Fwa1Install fwa1__receive_newkey(SicSetFile *keys, fwset *msg, const void *secret, int secret_len,
                                 const char *peer, const char *expected);
