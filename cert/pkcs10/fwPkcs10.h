// PKCS#10 certification requests: encoding one with an optional extension
// request and challenge password, and reading one into a certificate
// template.
#pragma once

#include "base/util/hvBinBuf.h"
#include "cert/dn/fwdn.h"
#include "cert/ext/fwExtTypes.h"
#include "cert/ext/fwExtensionsList.h"
#include "cert/template/fwCertTemplate.h"
#include "crypto/md/hv_md.h"
#include "crypto/pk/fwPubKey.h"

// A request for key and subject signed with key over md into out; the
// extensions (when given and not composing to nothing) as an extension
// request, the password (when given) as a challenge password. 0 or a
// negative result.
int fwEncode_full_pkcs10_with_password(fwPubKey &key, fwDN &subject, hvBinBuf &out,
                                       fwExtensionsList *extensions, const unsigned char *password,
                                       fw_md_type md);
int fwEncode_full_pkcs10(fwPubKey &key, fwDN &subject, hvBinBuf &out, fwExtensionsList *extensions,
                         fw_md_type md);
// With names: one non-critical subject-alternative-names extension.
int fwEncode_pkcs10_with_extensions(fwPubKey &key, fwDN &subject, hvBinBuf &out, fwExtGN *names,
                                    fw_md_type md);
int fwEncode_pkcs10(fwPubKey &key, fwDN &subject, hvBinBuf &out, fw_md_type md);

// Reads a request into tmpl (subject, key, extensions) and, when password
// is given, its challenge password. The signature check's result: 0 when
// the request verifies with its own key, negative otherwise.
int fwDecode_full_pkcs10_with_password(const hvBinBuf &der, fwCertTemplate &tmpl, hvBinBuf *password);
