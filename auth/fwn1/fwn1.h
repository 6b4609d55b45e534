// The "fwn1" method: two peers that hold the same secret key for each other
// in their keys files prove it by a challenge and an answer in each
// direction. A peer without that key yet first takes part in a control-key
// exchange: each side sends its long-term public DH key signed with the
// one-time password an administrator put into both files, checks the
// other's signature and stores the shared DH value as the peer's key.
//
// The signatures are the low 8 bytes of an MD5 digest: the peers' wire
// format, kept as it is.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/conn/fwasync.h"
#include "sic/putkey/sic_setfile.h"

struct fwset;

// Longest secret and text fwa1_sign_buf signs together.
constexpr int FWA1_SIGN_MAX = 1024;
// A signature's and a challenge's size, in bytes.
constexpr int FWA1_SIGN_LEN = 8;
constexpr int FWN1_RAND_LEN = 16;
// Longest peer key read from the keys file.
constexpr int FWN1_KEY_MAX = 128;
// The set name of the control-key message.
#define FWA1_INIT_NAME "init"

// The method's definitions: the keys file handle with this change callback
// and user data, whose own record is made by fwa1_generate_mykey. Null for
// no path.
SicSetFile *sicFwn1_Init(const char *path, sicSetFile_changed_fn changed, void *user);
SicSetFile *sicFWcommon_Init(const char *path, sicSetFile_changed_fn changed, void *user);
void sicSetFile_fwn1Free(SicSetFile *defs);
// The keys file is read again at its next use.
void SICFwn1_reload(SicSetFile *defs);
// Stores a one-time password for the peer (its record then holds only the
// password), or, without a peer name, in a new own record; 0 or -1, with
// the reason in why (when given) as sic_write_kobj gives it.
int fwn1_putkey(SicSetFile *defs, const char *peer, const char *password, std::string *why = nullptr);
int fwa1_putkey(SicSetFile *defs, const char *peer, const char *password, std::string *why = nullptr);

// A new own record: a new DH key on the default group as the unnamed
// member and its short hash as "hash"; null when no key can be made. The
// user data is not used.
fwset *fwa1_generate_mykey(void *user);
// Stores name, a dotted IPv4 address, as the own record's "myname"; a null
// name removes it. The write's result, or -1 for another text (the all-ones
// address included) or no handle.
int fwa1_set_my_auth_name(SicSetFile *keys, const char *name);
// The stored "myname", or null.
const char *fwa1_my_auth_name(SicSetFile *keys);
// The stored "myname" when non-empty, else the host's own IPv4 address as
// dotted text (in a buffer the next call overwrites); null when there is
// neither.
const char *fwa1_my_auth_name_myaddrs(SicSetFile *keys);

// MD5 of first followed by second: digest bytes 0-7 into low, 8-15 into
// high (either may be null). 0, or -1 when the lengths together exceed
// FWA1_SIGN_MAX or are negative.
int fwa1_sign_buf(const void *first, int first_len, const void *second, int second_len,
                  unsigned char high[FWA1_SIGN_LEN], unsigned char low[FWA1_SIGN_LEN]);
// The low signature of the secret and the set's compact text (its text
// form without blanks, tabs and newlines); 0 or -1.
int fwa1_sign_msg(const void *secret, int secret_len, fwset *set, unsigned char sign[FWA1_SIGN_LEN]);

// The control-key message for the peer, signed with the peer's one-time
// password; null (with an error line) without an own record or a password.
fwset *fwa1_make_init_message(SicSetFile *keys, const char *myname, const char *peer);
// Installs the peer's control key from its message when the peer has a
// password: 0 (also without a password, which changes nothing) or -1.
int fwa1_receive_init_message(SicSetFile *keys, const char *myname, const char *peer, fwset *msg);
// Checks the message's name (it must begin with expected) and signature
// under the secret, derives the shared value from the own DH key and the
// message's "mykey", and stores it as the peer's "key"; 0 or -1.
int fwa1_receive_newkey(SicSetFile *keys, fwset *msg, const void *secret, int secret_len, const char *peer,
                        const char *expected);

// The per-connection record of one run: the keys file and the challenge
// this side sent (null until sent), owned by the record.
struct sicFWstruct {
    SicSetFile *keys;
    fwset *challenge;
};
sicFWstruct *sicFWstruct_Init(SicSetFile *keys);
// Replaces the record's challenge, freeing the previous one.
void sicFWstruct_Set(sicFWstruct *rec, fwset *challenge);
// Frees the record and its challenge; the opaque free function of a run.
void sicFWstruct_Free(void *rec);

// A challenge: an unnamed set holding 16 random bytes as "rand"; null when
// no random bytes can be had.
fwset *fwn1_make_challenge();
// The answer to the peer's challenge, signed with the peer's key; null
// (no answer) for a control-key message, a set without a 16-byte "rand", a
// peer without a key, no own challenge, or a challenge equal to the own.
fwset *fwn1_answer_challenge(SicSetFile *keys, const char *peer, fwset *received, fwset *own);
// Whether the answer's "sign" is the signature of the own challenge under
// the peer's key.
bool fwn1_check_answer(SicSetFile *keys, const char *peer, fwset *own, fwset *answer);

// The method's handlers (definitions: the keys file handle).
int auth_fwn1_srv_handler(FwConn *conn, void *data, int len);
int auth_fwn1_clnt_handler(FwConn *conn, void *data, int len);
