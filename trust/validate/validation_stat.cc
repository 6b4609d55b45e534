// The state of an asynchronous revocation check and the tokens of its
// pending fetches.
#include "trust/validate/fwValidationStat.h"

fwValidationStat::fwValidationStat(const fwCerts &chain, fwValidation_cb callback, void *opaque)
    : chain(chain), opaque(opaque), callback(callback)
{}

fwValidationStat::~fwValidationStat() = default;

fwValidationStat_opaque::~fwValidationStat_opaque() = default;

fwOcspValidationStat::fwOcspValidationStat(const fwCerts &chain, fwValidation_cb callback, void *opaque,
                                           fwCert *root)
    : fwValidationStat(chain, callback, opaque), root(fwSharePKobj(root))
{}

fwOcspValidationStat::~fwOcspValidationStat() = default;

fwOcspValidationStat_opaque::~fwOcspValidationStat_opaque() = default;
