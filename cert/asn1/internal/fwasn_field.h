// Filling a field of a structure the TLS library frees with the structure:
// the field takes the new value over, and the value it held (a default the
// library's constructor put there, or an earlier value) is freed by its
// owner type on the way out.
#pragma once

#include <type_traits>

#include "crypto/util/ossl_owner.h"

template <class T> void fwasn__set_field(T *&field, std::type_identity_t<OsslPtr<T>> value)
{
    OsslPtr<T> replaced(field);
    field = value.release();
}
