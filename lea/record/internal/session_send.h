// The session layer's datagram send, which the record writer hands its
// datagram to. The session layer defines it; until its sessions exist
// nothing links against this declaration.
#pragma once

struct _NexalSession;
struct _NexalDatagram;

int nexal_send_datagram(_NexalSession *session, _NexalDatagram *dg);
