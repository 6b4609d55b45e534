// The demultiplexing mode of SIC ports.
#include "sic/demux/hvsicdemux_mode.h"

#include <cstdio>

#include "base/debug/debug_gate.h"
#include "runtime/os/os_vs_ctx.h"
#include "sic/handle/sic_handle.h"
#include "sic/handover/sic_handover.h"

#define DEMUX_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

namespace {

// Process-wide and shared by all threads; while it is 0, every port is plain, whatever a thread's
// mark.
int force_demuxing;
// One mark per thread, 0 in each new thread, so only a thread that sets it for itself acts as the
// demultiplexer.
thread_local int thread_is_demuxer;

} // namespace

void sic_server_force_hvsicdemuxing(int value)
{
    force_demuxing = value;
}

void sic_server_set_thread_is_hvsicdemuxer(int value)
{
    thread_is_demuxer = value;
}

int hvsicdemux_get_mode(int port)
{
    if (!force_demuxing || hvsicdemux_is_port_exception(port))
        return HVSICDEMUX_PLAIN;
    int mode = thread_is_demuxer ? HVSICDEMUX_DEMUXER : HVSICDEMUX_RECEIVER;
    DEMUX_DEBUG("hvsicdemux_get_mode: the mode is %d", mode);
    return mode;
}

int hvsicdemux_append_local_sic_vrid(char *buf)
{
    if (!buf) {
        DEMUX_DEBUG("hvsicdemux_append_local_sic_vrid: NULL arg");
        return -1;
    }
    // Writes from buf's start and never more than 256 bytes including the NUL, so the caller's
    // buffer must hold 256.
    snprintf(buf, 256, "%s%u", SIC_LOCAL_SIC_NAME, hv_get_current_ctx_id());
    return 0;
}
