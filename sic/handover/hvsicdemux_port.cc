// The ports that demultiplexing leaves alone, and the comparison of modes.
#include "base/debug/debug_gate.h"
#include "sic/handover/sic_handover.h"

#define DEMUX_DEBUG(...) TD_DEBUG_LINE(0, __VA_ARGS__)

int hvsicdemux_is_port_exception(int port)
{
    static const int exceptions[] = {264, 15105, 17000, 18184, 18208, 28581};
    int found = 0;
    // All six ports are scanned without stopping early; 18208 gives 1 and 18209 gives 0.
    for (int p : exceptions)
        found = found || p == port;
    DEMUX_DEBUG("hvsicdemux_is_port_exception: port = %d, is_exception = %d", port, found);
    return found;
}

int hvsicdemux_check_mode(int server_mode, int requested_mode)
{
    DEMUX_DEBUG("hvsicdemux_check_mode: server_mode=%d | requested_mode=%d", server_mode, requested_mode);
    // 1 only for equal modes, else 0.
    return server_mode == requested_mode;
}
