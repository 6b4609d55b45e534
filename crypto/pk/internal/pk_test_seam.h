// For tests: putting the class-wide lock of the key objects back.
#pragma once

// Destroys the lock UseMutex made, so that the counts go unlocked again.
void fwPKobj__drop_mutex();
