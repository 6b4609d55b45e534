// Reads arbitrary peer bytes as each of the fwn1 messages and checks what
// the readers accept against the decoded set: a challenge is an unnamed
// set with a 16-byte "rand", an answer one with an 8-byte "sign", an init
// message one whose name begins with "init" and that has an 8-byte "sign".
// Signing the set's compact text never reads past its limit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "auth/frame/auth_msg.h"
#include "auth/fwn1/internal/fwn1_internal.h"
#include "base/debug/debug.h"
#include "base/set/EncodeSet.h"
#include "base/set/fwobj.h"
#include "base/set/fwset.h"
#include "support/fuzz_quiet.h"

namespace {

// The stored size of a binary member, in bytes; -1 without one.
int binary_size(fwset *set, const char *name)
{
    const int n = fwobj_getbinarylen(set, name);
    return n < 0 ? -1 : n - 1;
}

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fw_seterrorfunc(quiet, nullptr);
    fw_set_dbgerrorfunc(quiet, nullptr);
    if (size > 10240)
        return 0;
    fwset *set = auth_msg_parse_set(data, int(size), AuthMsgFamily::fwn1);
    if (!set)
        return 0;
    const char *name = fwobj_name(set);
    const bool unnamed = !name || !*name;

    unsigned char rand[FWN1_RAND_LEN];
    if (fwn1__read_challenge(set, rand) == 0)
        check(unnamed && binary_size(set, "rand") == FWN1_RAND_LEN, "challenge accepted wrongly");
    unsigned char sign[FWA1_SIGN_LEN];
    if (fwn1__read_answer(set, sign) == 0)
        check(unnamed && binary_size(set, "sign") == FWA1_SIGN_LEN, "answer accepted wrongly");
    fwset *mykey = nullptr;
    if (fwn1__read_init(set, FWA1_INIT_NAME, sign, &mykey) == 0)
        check(name && strncmp(name, "init", 4) == 0 && binary_size(set, "sign") == FWA1_SIGN_LEN,
              "init accepted wrongly");

    unsigned char out[FWA1_SIGN_LEN];
    fwa1_sign_msg("fuzz-password", 13, set, out);
    fwset_destroy(set);
    return 0;
}
