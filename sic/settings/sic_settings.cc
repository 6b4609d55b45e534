// Typed getters and setters of the SIC settings.
#include "sic/settings/sic_settings.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/debug/debug_gate.h"
#include "sic/settings/internal/sic_reg.h"

// Reads a text value whole into buf; buf keeps what it held on failure.
static char *get_text(const char *name, char *buf, int size, int ctx_id)
{
    // The argument checks come before the key is opened, so a null name, a null buffer or a size
    // below 1 returns null without touching the registry and leaves buf as it was.
    if (!name || !buf || size < 1)
        return nullptr;
    // For context 0 this is the cached machine key, and sic__reg_close leaves it open. For any
    // other id a fresh key is created if needed, and the close below releases it.
    registry_entry *key = sic__reg_open(ctx_id);
    if (!key)
        return nullptr;
    // A value of another type would be written over buf before its type is
    // known: read into a copy first.
    std::vector<char> value(static_cast<size_t>(size));
    int type = 0;
    // The read is capped at the caller's size. A value longer than that cannot come through whole
    // into the copy.
    int length = size;
    int rc = HvxRegQueryValueEx(key, name, nullptr, &type, value.data(), &length);
    // The key is released before the result is checked, so every path after the query gives it
    // back.
    sic__reg_close(key, ctx_id);
    // The copy is accepted only when a NUL lies within its size bytes. The strcpy below then
    // writes at most size bytes into buf; with size 4, "abc" and its NUL fit exactly.
    if (rc != 0 || type != HVXREG_SZ || memchr(value.data(), '\0', value.size()) == nullptr) {
        // Only the value's name, rc and type are logged, never its text, so secret values stay out
        // of the debug output.
        TD_DEBUG_LINE(0, "get_text: no text value %s (rc=%d type=%d)", name, rc, type);
        return nullptr;
    }
    strcpy(buf, value.data());
    return buf;
}

// A missing value and a stored -1 both come back as -1, so callers cannot tell them apart.
static int get_number(const char *name, int ctx_id)
{
    registry_entry *key = sic__reg_open(ctx_id);
    if (!key)
        return -1;
    int32_t value = 0;
    int type = 0;
    // Only a 4-byte DWORD is accepted; the type check below rejects text or any other type even
    // when the query succeeds.
    int length = sizeof value;
    int rc = HvxRegQueryValueEx(key, name, nullptr, &type, &value, &length);
    sic__reg_close(key, ctx_id);
    if (rc != 0 || type != HVXREG_DWORD) {
        TD_DEBUG_LINE(0, "get_number: no number value %s (rc=%d type=%d)", name, rc, type);
        return -1;
    }
    return value;
}

// Shared by both setters. The registry's own error code is logged and then collapsed to -1, and
// success is 0.
static int set_value(const char *name, int type, const void *data, int length, int ctx_id)
{
    registry_entry *key = sic__reg_open(ctx_id);
    if (!key)
        return -1;
    int rc = HvxRegSetValueEx(key, name, 0, type, data, length);
    sic__reg_close(key, ctx_id);
    if (rc != 0) {
        TD_DEBUG_LINE(0, "set_value: cannot write %s (rc=%d)", name, rc);
        return -1;
    }
    return 0;
}

static int set_text(const char *name, const char *text, int ctx_id)
{
    if (!text)
        return -1;
    size_t len = strlen(text);
    if (len >= INT32_MAX)
        return -1;
    // The length counts the NUL, so "abc" is written as 4 bytes. The INT32_MAX guard above keeps
    // len + 1 within the int range.
    return set_value(name, HVXREG_SZ, text, static_cast<int>(len) + 1, ctx_id);
}

static int set_number(const char *name, int number, int ctx_id)
{
    int32_t value = number;
    // Stored as a 4-byte DWORD, the type get_number requires when reading it back.
    return set_value(name, HVXREG_DWORD, &value, sizeof value, ctx_id);
}

// Every setting without a ctx_id passes 0, which selects the machine key under
// SOFTWARE\Halvorn\SIC.
char *GetSicServerTimeout(char *buf, int size)
{
    return get_text("SIC_SERVER_TIMEOUT", buf, size, 0);
}

int SetSicServerTimeout(const char *seconds)
{
    return set_text("SIC_SERVER_TIMEOUT", seconds, 0);
}

char *GetCertPath(char *buf, int size)
{
    return get_text("CertPath", buf, size, 0);
}

char *GetCertPath_ctx(char *buf, int size, int ctx_id)
{
    // A nonzero ctx_id creates that context's key if it is missing, so even a read can leave an
    // empty key behind.
    return get_text("CertPath", buf, size, ctx_id);
}

int SetCertPath(const char *path)
{
    return set_text("CertPath", path, 0);
}

int SetCertPath_ctx(const char *path, int ctx_id)
{
    return set_text("CertPath", path, ctx_id);
}

char *GetOTP(char *buf, int size)
{
    return get_text("OTP", buf, size, 0);
}

char *GetOTP_ctx(char *buf, int size, int ctx_id)
{
    return get_text("OTP", buf, size, ctx_id);
}

int SetOTP(const char *otp)
{
    return set_text("OTP", otp, 0);
}

int SetOTP_ctx(const char *otp, int ctx_id)
{
    return set_text("OTP", otp, ctx_id);
}

char *GetSICName(char *buf, int size)
{
    return get_text("MySICname", buf, size, 0);
}

char *GetSICName_ctx(char *buf, int size, int ctx_id)
{
    return get_text("MySICname", buf, size, ctx_id);
}

int SetSICName(const char *name)
{
    return set_text("MySICname", name, 0);
}

int SetSICName_ctx(const char *name, int ctx_id)
{
    return set_text("MySICname", name, ctx_id);
}

char *GetCAIP(char *buf, int size)
{
    return get_text("ICAip", buf, size, 0);
}

char *GetCAIP_ctx(char *buf, int size, int ctx_id)
{
    return get_text("ICAip", buf, size, ctx_id);
}

int SetCAIP(const char *ip)
{
    return set_text("ICAip", ip, 0);
}

int SetCAIP_ctx(const char *ip, int ctx_id)
{
    return set_text("ICAip", ip, ctx_id);
}

char *GetCADN(char *buf, int size)
{
    return get_text("ICAdn", buf, size, 0);
}

char *GetCADN_ctx(char *buf, int size, int ctx_id)
{
    return get_text("ICAdn", buf, size, ctx_id);
}

int SetCADN(const char *dn)
{
    return set_text("ICAdn", dn, 0);
}

int SetCADN_ctx(const char *dn, int ctx_id)
{
    return set_text("ICAdn", dn, ctx_id);
}

int HasCertificate()
{
    // Returns whatever number is stored, or -1 when it is missing. The code gives no meaning to
    // any other value.
    return get_number("HasCertificate", 0);
}

int HasCertificate_ctx(int ctx_id)
{
    return get_number("HasCertificate", ctx_id);
}

int SetCertificate(int has)
{
    return set_number("HasCertificate", has, 0);
}

int SetCertificate_ctx(int has, int ctx_id)
{
    return set_number("HasCertificate", has, ctx_id);
}

int GetCAState()
{
    return get_number("ICAState", 0);
}

int GetCAState_ctx(int ctx_id)
{
    return get_number("ICAState", ctx_id);
}

int SetCAState(int state)
{
    return set_number("ICAState", state, 0);
}

int SetCAState_ctx(int state, int ctx_id)
{
    return set_number("ICAState", state, ctx_id);
}

int GetSicBcClaimedAddrs()
{
    // Returns the raw stored number. Deciding that only 1 allows the behaviour is left to the
    // caller.
    return get_number("SIC_BC_CLAIMED_ADDRS", 0);
}

int SetSicBcClaimedAddrs(int allow)
{
    return set_number("SIC_BC_CLAIMED_ADDRS", allow, 0);
}

char *GetSicLocalServerWord(char *buf, int size)
{
    // An empty result (null) lets the local method fall back to its own default word.
    return get_text("LocalServerWord", buf, size, 0);
}

int SetSicLocalServerWord(const char *word)
{
    return set_text("LocalServerWord", word, 0);
}

char *GetSicLocalClientWord(char *buf, int size)
{
    return get_text("LocalClientWord", buf, size, 0);
}

int SetSicLocalClientWord(const char *word)
{
    return set_text("LocalClientWord", word, 0);
}

char *GetSicHvLocalKey(char *buf, int size)
{
    // Read through the same path as the other text settings, so only its name can appear in the
    // debug line.
    return get_text("HvLocalKey", buf, size, 0);
}

int SetSicHvLocalKey(const char *key)
{
    return set_text("HvLocalKey", key, 0);
}

char *GetSicIcaCode(char *buf, int size)
{
    // Like the other ICA settings, this is read only from the machine key; no context variant
    // exists.
    return get_text("IcaCode", buf, size, 0);
}

int SetSicIcaCode(const char *code)
{
    return set_text("IcaCode", code, 0);
}

char *GetSicIcaNameText(char *buf, int size)
{
    return get_text("IcaNameText", buf, size, 0);
}

int SetSicIcaNameText(const char *text)
{
    return set_text("IcaNameText", text, 0);
}

char *GetSicIcaOtpText(char *buf, int size)
{
    return get_text("IcaOtpText", buf, size, 0);
}

int SetSicIcaOtpText(const char *text)
{
    return set_text("IcaOtpText", text, 0);
}

char *GetSicIcaOtpAlphabet(char *buf, int size)
{
    return get_text("IcaOtpAlphabet", buf, size, 0);
}

int SetSicIcaOtpAlphabet(const char *alphabet)
{
    // Overwrites the stored alphabet at once; nothing here checks its length or its characters.
    return set_text("IcaOtpAlphabet", alphabet, 0);
}
