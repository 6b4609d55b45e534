// The own SIC name and certificate: read from a key holder or from the SIC
// certificate file, the file re-protected under the password its name
// gives, and the certificate's fingerprint and end of validity.
#pragma once

#include <ctime>

class fwKeyHolder;
class fwString;
class hvBinBuf;

// The subject DN text of the own certificate of the holder's default
// certified key: a new text for free_sic_name, or null (logged).
char *get_sic_name_from_keyholder(fwKeyHolder *holder);
void free_sic_name(char *name);

// The same name from a SIC certificate file opened with the password;
// null without buffer or with an empty password.
char *get_sic_name_from_pkcs12buf(const hvBinBuf *p12, const char *password);
char *get_sic_name_from_pkcs12buf_C(const unsigned char *p12, int p12_len, const char *password);

// Opens the file in buf with password, and writes it back into buf under
// the password its own SIC name followed by the suffix gives; *sic_name
// becomes that name (free with free_sic_name). 0, or -1 with buf and
// *sic_name untouched.
int prepare_p12_for_sic_with_pass(const char *password, hvBinBuf *buf, char **sic_name, const char *suffix);
int prepare_p12_for_sic(const char *password, hvBinBuf *buf, char **sic_name);

// The password of the SIC certificate file: derived from the SIC name (in
// its DN text form when it parses as one) followed by the suffix (null is
// empty). 8 hex characters and a NUL in out, marked sensitive; 0 or -1.
int sslca_sic_file_password(const char *sic_name, const char *suffix, hvBinBuf &out);

// The own SIC name of the settings (context 0) in its DN text form; 0, or
// -1 when it is empty or not a DN.
int get_my_sic_name_from_reg(fwString &out);
// The password of the own SIC certificate file (sensitive); 0 or -1.
int get_my_sic_password(hvBinBuf &out);

// The SHA-1 fingerprint (20 bytes) of the own certificate in the SIC
// certificate file; 0 or -1.
int get_my_cert_hash(unsigned char *hash, const unsigned char *p12, int p12_len);

// The end of validity of the own certificate of the certified key whose DN
// is the SIC name; 0 or -1.
int get_my_cert_expiry(fwKeyHolder *holder, const char *sic_name, time_t *expiry);
