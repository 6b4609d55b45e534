// Helpers shared by the sources of the identity side of the glue: the
// method rows of a new identity and the release of what they own.
#pragma once

struct _NexalEnv;
struct NexalSicId;

// Registers the identity's methods in their fixed order on its handle; the
// certificate rows need no success. False (errno set, line written) when a
// row the identity cannot do without fails.
bool sic_id__register_methods(_NexalEnv *env, NexalSicId *sic_id);

// Wipes, frees and clears the certificate buffer when the identity owns
// it; the caller's buffer stays as it was given.
void sic_id__drop_cert_buf(NexalSicId *sic_id);
