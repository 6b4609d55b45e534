// The settled product directory, for the tests that settle it again.
#pragma once

// Forgets the settled directory, so the next hvdir_init settles it anew.
void hvdir__reset();
