// MAC address texts "xx:xx:xx:xx:xx:xx".
#pragma once

#include <cstdint>

// 0 and the six bytes in ether, or -1 for a text that is not a MAC address.
int hv_ether_aton(const char *text, uint8_t *ether);
// 0 and the text in out (at least 18 bytes), or -1.
int hv_ether_ntoa(const uint8_t *ether, char *out);
