// Helpers shared by the sources of the identity side of the glue: the
// method rows of a new identity and the release of what they own.
#pragma once

struct _NexalEnv;
struct NexalSicId;

// Registers the identity's methods in their fixed order on its handle; the
// certificate rows need no success. False (errno set, line written) when a
// row the identity cannot do without fails.
bool sic_id__register_methods(_NexalEnv *env, NexalSicId *sic_id);

// Reads the identity's certificate file into its cert_file_bytes and points
// cert_buf and cert_len at them; false (line written) when it cannot be read.
bool sic_id__read_cert_file(_NexalEnv *env, NexalSicId *sic_id);

// Reads a SHA-1 fingerprint as the TLS toolkit prints it: 40 hexadecimal
// digits of either case, with or without a colon between each two. False
// (sha1 untouched) for any other text.
bool sic_id__parse_ca_sha1(const char *text, unsigned char sha1[20]);
// Why a text the reading above refuses is not a fingerprint, as the
// library's line and the start-up check say it.
inline constexpr char sic_id__ca_sha1_refusal[] =
    "not a SHA-1 fingerprint (40 hexadecimal digits, with or without a colon between each two)";

// Pins the asymmetric client's server CA to the configured
// "nexal_sslca_server_ca_sha1"; an absent key leaves the pin as it is.
// False (errno 19, error line naming the key) for a malformed value.
bool sic_id__pin_server_ca(_NexalEnv *env);
