// Authentication types of entities: 1 "auth_nexal", 2 "ssl_nexal", 3 (the
// side decides), 4 "ssl_clear_nexal", 5 "none", 6 "fwn1", 7 "ssl", 8 "sslca",
// 9 "asym_sslca", 10 "local", 11 "sslca_comp", 12 "sslca_rc4",
// 13 "sslca_rc4_comp", 14 "asym_sslca_comp", 15 "asym_sslca_rc4",
// 16 "asym_sslca_rc4_comp", 17 "ssl_clear", 18 "sslca_clear", 999.
//
// Applications name the types in their own configuration (the daemon's
// auth_type key, the demo log server's --auth-type) by another list: the
// method's name for 5 to 16 and 18, "ssl_clear_nexal" for 17 (the text the
// entity key takes for 4), and no name for the other types. Both lists are
// rows of one table, which also gives the library's method each type runs
// (sic_method_table.h) and the service name the peers of the oldest types
// listen for.
#pragma once

#include <string>
#include <vector>

// The type a connection uses for an entity's type: 0 becomes 6; 3 stays for
// an incoming connection and becomes 2 for an outgoing one; every other value
// stays (with a debug line when it is not a known type).
int nexal_get_auth_type(int auth_type, int incoming);

// The type of an application's name for it (the whole text, case-sensitive:
// a NUL in it and what follows count), or -1 for any other text.
int nexal_auth_type_by_name(const std::string &name);
// The application's name of the type, or null for a type it has no name for.
const char *nexal_auth_type_name(int auth_type);
// The types an application has a name for, in their order.
std::vector<int> nexal_auth_types_named();
// Every application's name, in the order of their types, joined by ", ".
std::string nexal_auth_type_names();

// The library's method a connection of the type runs ("sslclear" for 4 and
// 17, "hv_local" for 999), or null for a type that is not known.
const char *nexal_auth_type_method(int auth_type);
// The method of the type an entity without one takes ("fwn1", of 6), which
// its default rule names.
const char *nexal_auth_type_default_method();
// The service name the peers of types 1 to 4 listen for ("fwn1_nexal",
// "ssl_nexal", "ssl_clear_nexal"); null for every other type.
const char *nexal_auth_type_old_service(int auth_type);
