// Reads arbitrary bytes as an sslca message body and hands the set to every
// reader of the messages: the DN entries of a CA list, the certificate of
// the CA message, the CRL request (its date, and the answer made to it) and
// the CRL answer list. A reader may refuse, never crash; a date it reads is
// exactly four bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "auth/frame/auth_msg.h"
#include "auth/sslca/sslca_crl.h"
#include "auth/sslca/sslca_messages.h"
#include "base/set/fwobj.h"
#include "cert/dn/fwdn.h"
#include "cert/x509/fwCert.h"
#include "support/fuzz_key_holder.h"
#include "support/fuzz_quiet.h"
#include "trust/validate/ValidateParams.h"

static void read_requests(fwset *list)
{
    fwset *entry = fwobj_ithmember(list, 0);
    uint32_t date = 0;
    if (entry != nullptr && sslca_crlreq_date(entry, &date) == 0) {
        unsigned char b[8];
        if (fwobj_getbinary(entry, "crl_date", b, sizeof b) != 4)
            abort();
        delete auth_sslca_set_2fwDN(fwobj_getobj(entry, "dn", 0));
    }
    fwset *answer = fwobj_new("server_crl_answer");
    sslca_fill_crl_answer(answer, list, nullptr, nullptr);
    fwobj_destroy(answer);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet_library_lines();
    fwKeyHolder *holder = fuzz_key_holder();
    static ValidateParams params;

    fwset *set = auth_msg_parse_set(data, static_cast<int>(size), AuthMsgFamily::sslca);
    if (set == nullptr)
        return 0;
    int n = fwobj_nmember(set);
    for (int i = 0; i < n; ++i)
        delete auth_sslca_set_2fwDN(fwobj_ithmember(set, i));
    fwPKobjPtr<fwCert> ca_cert = sslca_msg_read_ca_cert(set);
    if (fwset *list = fwobj_getobj(set, "crl_req", 0))
        read_requests(list);
    if (fwset *list = fwobj_getobj(set, "crl_answer", 0))
        sslca_put_crl_list(list, nullptr, holder, nullptr, &params, 0);
    fwobj_destroy(set);
    return 0;
}
