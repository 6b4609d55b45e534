// Decodes arbitrary bytes as a CRL: an OK CRL answers every lookup and
// prints its entries; one that is not OK has an error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/debug/debug.h"
#include "cert/crl/fwCRL.h"
#include "support/fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    fw_set_dbgerrorfunc(quiet, nullptr);
    fwPKobjPtr<fwCRL> crl(new fwCRL(data, static_cast<unsigned>(size)));
    FwStream text;
    crl->Sprint(&text, fwCERT_WITH_KEY, 1);
    if (crl->OK()) {
        const fwCRLTable *table = crl->GetTable();
        if (table && static_cast<int>(table->size()) > crl->GetSize())
            abort();
        for (int serial : {0, 1, 5, -1})
            crl->IsEntryExist(serial);
        if (table)
            for (const auto &[key, revoked] : *table)
                if (!crl->GetEntry(revoked.serial.get()))
                    abort();
        crl->Type();
        crl->DistPoints();
    } else if (crl->Error().length() == 0) {
        abort();
    }
    return 0;
}
