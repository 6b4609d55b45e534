// What the sslca files share among themselves and with their tests.
#pragma once

class hvBinBuf;

// The context's application-data slot that points to the definitions.
constexpr int SSLCA_PARAMS_DEFS_SLOT = 1;

// TLS preferences and auth flags of a scheme; -1 outside 0..12.
int sslca_scheme_prefs(int scheme);
int sslca_scheme_auth_flags(int scheme);

// The password of the SIC certificate file: derived from the SIC name (in
// its DN text form when it parses as one) followed by the suffix (null is
// empty). 8 hex characters and a NUL in out, marked sensitive; 0 or -1.
int sslca_sic_file_password(const char *sic_name, const char *suffix, hvBinBuf &out);
