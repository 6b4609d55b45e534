// Authentication types of entities: 1 "auth_nexal", 2 "ssl_nexal", 3 (the
// side decides), 4 "ssl_clear_nexal", 5 "none", 6 "fwn1", 7 "ssl", 8 "sslca",
// 9 "asym_sslca", 10 "local", 11 "sslca_comp", 12 "sslca_rc4",
// 13 "sslca_rc4_comp", 14 "asym_sslca_comp", 15 "asym_sslca_rc4",
// 16 "asym_sslca_rc4_comp", 17 "ssl_clear", 18 "sslca_clear", 999.
#pragma once

// The type a connection uses for an entity's type: 0 becomes 6; 3 stays for
// an incoming connection and becomes 2 for an outgoing one; every other value
// stays (with a debug line when it is not a known type).
int nexal_get_auth_type(int auth_type, int incoming);
