// Makes an OCSP server from configuration whose "certificate" member is
// arbitrary: byte 0 says whether the rest is that member's text as written
// (0) or bytes that the target writes as Base64 first (1), so that
// mutations reach the certificate's decoder and not only the Base64's.
// The server is always made, with the name and address given; it carries a
// certificate only when the text was Base64 (the alphabet, padding, and
// line ends), and a certificate it carries answers its accessors.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/set/fwobj.h"
#include "cert/x509/fwCert.h"
#include "support/fuzz_quiet.h"
#include "trust/holder/fwOcspServer.h"

namespace {

const char kUrl[] = "http://ocsp.example.test/";

// Whether the text (line ends aside) is all of the Base64 alphabet or its
// padding, in whole groups of four.
bool base64_text(const std::string &text)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    std::string chars;
    for (char c : text)
        if (c != '\r' && c != '\n')
            chars += c;
    return chars.size() % 4 == 0 && chars.find_first_not_of(alphabet) == std::string::npos;
}

std::string text_of(const uint8_t *data, size_t size)
{
    if (data[0] != 1)
        return std::string(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string text(4 * ((size - 1 + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), data + 1, static_cast<int>(size - 1));
    text.resize(static_cast<size_t>(n));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_library_lines();
    if (size < 1 || size > 1 << 16)
        return 0;
    // The member is a C string: it ends at the first NUL.
    const std::string text = text_of(data, size).c_str();

    fwset *params = fwobj_new("responder");
    fwobj_put(params, "url", kUrl);
    fwobj_put(params, "certificate", text.c_str());
    fwOcspServer *server = fwOcspServer::CreateObject(params);
    fwobj_destroy(params);
    if (!server || strcmp(server->Name(), "responder") != 0 || strcmp(server->Url(), kUrl) != 0)
        abort();
    if (fwCert *cert = server->Cert()) {
        if (!base64_text(text))
            abort();
        int serial = 0;
        cert->SerialNum(serial);
        cert->HasKeyUsage(fwKeyUsageType(0));
        cert->AltNames();
        cert->DistPoints();
        cert->GetBasicConstraint();
        cert->AuthInfoAccess();
        cert->PubKey();
        if (!(*cert == *cert))
            abort();
    }
    fwFreePKobj(server);
    return 0;
}
