// What each authentication method auth_type names needs of the
// configuration: a view of the library's tables, the names and numbers of
// the session layer's (nexal_auth_type_by_name) and the needs of its method
// table (sic_method_table.h). The start-up check reads this view, and the
// configuration's manual page is held to it.
#pragma once

#include <span>
#include <string>

namespace Tarnwick {

// One method. A need is a setting without which a connection over the
// method can never succeed; a setting the method takes but can do without
// is not one.
struct AuthMethod {
    const char *name;     // auth_type's text
    bool certificateFile; // nexal_sslca_file: the daemon's own certificate
    bool sicName;         // nexal_sic_name: the daemon's own SIC name
    bool entitySicName;   // nexal_entity_sic_name: the log server's SIC name
    bool serverCaSha1;    // nexal_sslca_server_ca_sha1: the log server's CA, pinned
    bool sharedDirectory; // nexal_shared_local_path
    // The shared-secret method whose put-key file it reads ("fwn1", "ssl"),
    // or null.
    const char *putKeyMethod;
};

// Every method auth_type may name, in the order of its auth type.
std::span<const AuthMethod> AuthMethods();
// The method of a name (case-sensitive), or null.
const AuthMethod *FindAuthMethod(const std::string &name);

} // namespace Tarnwick
