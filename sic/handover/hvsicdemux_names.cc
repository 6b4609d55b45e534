// Names on both ends of a hand-over: the serving process's socket name, and
// the local SIC name with a context number cut back to the plain one.
#include <cstdio>
#include <cstring>

#include "base/debug/debug_gate.h"
#include "base/util/base64.h"
#include "crypto/md/hv_md.h"
#include "sic/handover/sic_handover.h"

#define DEMUX_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// Longer names are shortened to this many characters and a digest.
constexpr size_t plain_name_max = 70;
constexpr int short_prefix = 50;
constexpr size_t digest_chars = 22;
constexpr size_t local_name_len = sizeof(SIC_LOCAL_SIC_NAME) - 1;

} // namespace

int hvsicdemux_truncate_local_sic_name(char *name, int *len)
{
    if (!name || !len) {
        DEMUX_DEBUG("hvsicdemux_set_local_sic_name: param error");
        return -1;
    }
    if (*len < 1 || *len > SIC_HVSICDEMUX_MAX_DATA) {
        DEMUX_DEBUG("hvsicdemux_set_local_sic_name: error in local sic length");
        return -1;
    }
    if (strnlen(name, size_t(*len)) > local_name_len &&
        strncmp(name, SIC_LOCAL_SIC_NAME, local_name_len) == 0) {
        name[local_name_len] = '\0';
        *len = int(local_name_len + 1);
    }
    return 0;
}

// The first 22 Base64 characters of the name's MD5 into out (23 bytes).
// The digest comes from the default provider whatever the FIPS switch says,
// so both ends always agree on the name.
static int name_digest(const char *sic_name, char *out)
{
    unsigned char md[HV_MD_MAX_SIZE];
    if (hv_md_hashbuf(sic_name, unsigned(strlen(sic_name)), md, sizeof md, FW_MD_MD5) != 16) {
        DEMUX_DEBUG("hvsicdemux_generate_uds_name: error hashing sic name");
        return -1;
    }
    char *text = nullptr;
    int text_len = 0;
    int buf_size = 0;
    if (Base64EncodeEx_OneLine(md, 16, &text, &text_len, &buf_size) < 0 || text_len < int(digest_chars)) {
        DEMUX_DEBUG("hvsicdemux_generate_uds_name: error 64 base encoding");
        Base64FreeBuffer(text);
        return -1;
    }
    memcpy(out, text, digest_chars);
    out[digest_chars] = '\0';
    Base64FreeBuffer(text);
    return 0;
}

int hvsicdemux_generate_uds_name(int port, const char *sic_name, char *buf)
{
    if (!sic_name || !buf || port < 0 || port > 65535) {
        DEMUX_DEBUG("hvsicdemux_generate_uds_name: bad params");
        return -1;
    }
    int n;
    if (strlen(sic_name) <= plain_name_max) {
        n = snprintf(buf, HVSICDEMUX_UDS_NAME_SIZE, "%d_%s", port, sic_name);
    } else {
        char digest[digest_chars + 1];
        if (name_digest(sic_name, digest) < 0)
            return -1;
        n = snprintf(buf, HVSICDEMUX_UDS_NAME_SIZE, "%d_%.*s_%s", port, short_prefix, sic_name, digest);
    }
    if (n < 0 || n >= HVSICDEMUX_UDS_NAME_SIZE) {
        DEMUX_DEBUG("hvsicdemux_generate_uds_name: failed to create socket name");
        return -1;
    }
    return n;
}
