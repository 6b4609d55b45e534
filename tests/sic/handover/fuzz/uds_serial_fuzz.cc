// Reads arbitrary datagrams as hand-over records: a form that is taken must
// serialise back to exactly the bytes received, and a refused one leaves
// the record empty.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sic/handover/sic_handover.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > SIC_HVSICDEMUX_MSG_MAX + 16)
        return 0;
    std::vector<unsigned char> in(data, data + size);
    SicHvsicdemuxMsg *msg = sic_hvsicdemux_uds_msg_data_init();
    if (!msg)
        return 0;
    if (sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_DESERIALIZE, in.data(), int(in.size()), msg) == 0) {
        std::vector<unsigned char> out(SIC_HVSICDEMUX_MSG_MAX);
        const int rc = sic_hvsicdemux_uds_serial(SIC_HVSICDEMUX_SERIALIZE, out.data(), int(out.size()), msg);
        if (rc != 0 || memcmp(out.data(), in.data(), size) != 0)
            std::abort();
    } else if (msg->count != 0 || msg->total_len != SIC_HVSICDEMUX_HEADER) {
        std::abort();
    }
    sic_hvsicdemux_uds_free(&msg);
    return 0;
}
