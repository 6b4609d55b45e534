// The secure channel's machine settings in the registry: once for the
// machine under SOFTWARE\Halvorn\SIC and once per SIC context under
// SOFTWARE\Halvorn\CTX\CTX<5 digits>\SIC. No defaults are kept here: a
// missing value is reported as missing and the caller chooses.
//
// Text getters read the value with its NUL into the caller's buffer and
// return the buffer; null when an argument is missing, the key cannot be
// opened, or the value is missing, not text or does not fit whole (the
// buffer then keeps what it held). Number getters give -1 for a missing
// value, a value that is not a number or a key that cannot be opened.
// Setters give 0 or -1. A context id of 0 names the machine key.
#pragma once

char *GetSicServerTimeout(char *buf, int size);
int SetSicServerTimeout(const char *seconds);

char *GetCertPath(char *buf, int size);
char *GetCertPath_ctx(char *buf, int size, int ctx_id);
int SetCertPath(const char *path);
int SetCertPath_ctx(const char *path, int ctx_id);

char *GetOTP(char *buf, int size);
char *GetOTP_ctx(char *buf, int size, int ctx_id);
int SetOTP(const char *otp);
int SetOTP_ctx(const char *otp, int ctx_id);

char *GetSICName(char *buf, int size);
char *GetSICName_ctx(char *buf, int size, int ctx_id);
int SetSICName(const char *name);
int SetSICName_ctx(const char *name, int ctx_id);

char *GetCAIP(char *buf, int size);
char *GetCAIP_ctx(char *buf, int size, int ctx_id);
int SetCAIP(const char *ip);
int SetCAIP_ctx(const char *ip, int ctx_id);

char *GetCADN(char *buf, int size);
char *GetCADN_ctx(char *buf, int size, int ctx_id);
int SetCADN(const char *dn);
int SetCADN_ctx(const char *dn, int ctx_id);

int HasCertificate();
int HasCertificate_ctx(int ctx_id);
int SetCertificate(int has);
int SetCertificate_ctx(int has, int ctx_id);

int GetCAState();
int GetCAState_ctx(int ctx_id);
int SetCAState(int state);
int SetCAState_ctx(int state, int ctx_id);

// Whether the queries for old peers, which send no names, may try the
// addresses such a peer claims besides the one its connection comes from:
// 1 allows it; missing (-1) or any other value does not. Machine-wide.
int GetSicBcClaimedAddrs();
int SetSicBcClaimedAddrs(int allow);

// The words and key text that label the local method's proofs: the server
// word, the client word and the key text that "hv_local" appends to both.
// Machine-wide; the method keeps its own defaults for missing values. The
// values are secrets of the host: nothing logs them.
char *GetSicLocalServerWord(char *buf, int size);
int SetSicLocalServerWord(const char *word);
char *GetSicLocalClientWord(char *buf, int size);
int SetSicLocalClientWord(const char *word);
char *GetSicHvLocalKey(char *buf, int size);
int SetSicHvLocalKey(const char *key);

// The fixed values of the internal CA's helpers: the 6-digit scrambler
// code, the 9-character text of the certificate password, the 16-character
// text put around a one-time password and the 64-character alphabet of its
// one-way form. Machine-wide; the helpers keep their own defaults for
// missing values. Files and passwords depend on them, so they must not
// change once such files exist. Nothing logs them.
char *GetSicIcaCode(char *buf, int size);
int SetSicIcaCode(const char *code);
char *GetSicIcaNameText(char *buf, int size);
int SetSicIcaNameText(const char *text);
char *GetSicIcaOtpText(char *buf, int size);
int SetSicIcaOtpText(const char *text);
char *GetSicIcaOtpAlphabet(char *buf, int size);
int SetSicIcaOtpAlphabet(const char *alphabet);

// Forgets the cached machine key (the next access opens it again); the
// result of closing it, 0 when none was open.
int reset_reg_sic_cache();
