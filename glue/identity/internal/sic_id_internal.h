// Helpers shared by the sources of the identity side of the glue: the
// method rows of a new identity and the release of what they own.
#pragma once

struct _NexalEnv;
struct NexalSicId;
struct SslcaCaPin;

// Registers the identity's methods in their fixed order on its handle; the
// certificate rows need no success. False (errno set, line written) when a
// row the identity cannot do without fails.
bool sic_id__register_methods(_NexalEnv *env, NexalSicId *sic_id);

// Decodes the identity's certificate once under its password (the given
// one, else the one its SIC name gives) into its key holder, its own
// reference: the caller's buffer, or its certificate file, whose bytes go
// into cert_file_bytes with cert_buf and cert_len pointing at them. The
// file is the one the start-up check read when the start making the
// identity was handed it for the same path and SIC name, else it is read
// now. False (line written) only when the file cannot be read; a
// certificate that does not decode leaves no key holder. Nothing when it
// was decoded already.
bool sic_id__load_cert(_NexalEnv *env, NexalSicId *sic_id);

// Reads a SHA-1 fingerprint as the TLS toolkit prints it: 40 hexadecimal
// digits of either case, with or without a colon between each two. False
// (sha1 untouched) for any other text.
bool sic_id__parse_ca_sha1(const char *text, unsigned char sha1[20]);
// Why a text the reading above refuses is not a fingerprint, as the
// library's line and the start-up check say it.
inline constexpr char sic_id__ca_sha1_refusal[] =
    "not a SHA-1 fingerprint (40 hexadecimal digits, with or without a colon between each two)";

// The server CA pin of the identity's asymmetric clients: the configured
// "nexal_sslca_server_ca_sha1", unset when the environment has no such key.
// False (errno 19, error line naming the key) for a malformed value.
bool sic_id__server_ca_pin(_NexalEnv *env, SslcaCaPin &pin);
