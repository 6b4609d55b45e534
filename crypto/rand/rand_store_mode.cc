// The storage of the current mode: the state file once its path is set,
// the registry before.
#include "crypto/rand/internal/rand_store_internal.h"
#include "crypto/rand/rand_store.h"

// The store is picked at each call from whether a state-file path is set. Setting or clearing the
// path changes where the following calls read and write.
int rand__read_seed(unsigned char *buf, int size)
{
    return is_nexal() ? fwprng_nexal_read_seed(buf, size) : fwprng_registry_read_seed(buf, size);
}

int rand__write_seed(const unsigned char *seed, int len)
{
    return is_nexal() ? fwprng_nexal_write_seed(seed, len) : fwprng_registry_write_seed(seed, len);
}

int rand__set_initialized()
{
    return is_nexal() ? nexal_file_set_initialized() : hvprng_set_initialized();
}

int rand__is_initialized()
{
    return is_nexal() ? nexal_file_is_intialized() : hvprng_is_initialized();
}

// Both stores return 0 when there is no usable time, which the caller treats as a collection long
// ago.
time_t rand__get_collection_time()
{
    return is_nexal() ? fwprng_get_entropy_collection_time_nexal() : fwprng_get_entropy_collection_time();
}

int rand__set_collection_time(time_t when)
{
    return is_nexal() ? fwprng_set_entropy_collection_time_nexal(when)
                      : fwprng_set_entropy_collection_time(when);
}
