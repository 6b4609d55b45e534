// The pending ports' list as the server sees it.
#pragma once

#include "sic/server/sic_server.h"

// Removes every entry of the server from the list of receivers waiting for
// their own SIC name.
void hvsicdemux__forget_port(const SicServer *server);
