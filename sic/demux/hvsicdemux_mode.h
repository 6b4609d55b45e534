// The demultiplexing mode of a SIC port: 1 plain, 2 a receiver of handed-over
// connections, 3 the demultiplexer that hands them over. This program runs
// no virtual systems, so every port is plain unless the forcing switch is
// set; then a few well-known ports stay plain, and the others take mode 3 on
// a thread marked as the demultiplexer, else 2.
#pragma once

enum { HVSICDEMUX_PLAIN = 1, HVSICDEMUX_RECEIVER = 2, HVSICDEMUX_DEMUXER = 3 };

// The mode of a port (host order).
int hvsicdemux_get_mode(int port);
// Sets the process-wide forcing switch.
void sic_server_force_hvsicdemuxing(int value);
// Marks (non-zero) or unmarks the calling thread as the demultiplexer.
void sic_server_set_thread_is_hvsicdemuxer(int value);
// Writes "local_sic_name" followed by the current context number into the
// 256-byte buffer; 0, or -1 for a null buffer.
int hvsicdemux_append_local_sic_vrid(char *buf);
