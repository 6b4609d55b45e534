// Opening product keys, shared by the sources of the product registry layer.
#pragma once

#include <string>

struct registry_entry;

// Key paths are built in buffers of this size.
constexpr size_t PRODIS_PATH_SIZE = 1024;

// Opens path under the machine root; with versioned set, the version subkey
// (created when missing). 0, -1 when a key cannot be opened or the version
// name is refused, -2 when need_version is set and there is no version.
int prodis__open(const char *path, int versioned, bool need_version, registry_entry **out);
// The version a versioned access of the key uses: 1 and the name, 0 for none,
// -1 for a refused name.
int prodis__version(registry_entry *product, std::string *version);
// "SOFTWARE\Halvorn\<relative>"; false when it does not fit.
bool prodis__full_path(const std::string &relative, std::string *out);
// Reads a value into buf (size bytes, always terminated); its type, or -1
// when missing.
int prodis__read(const char *path, const char *name, int versioned, char *buf, int size);
void prodis__close(registry_entry *key);

// The reserved key of a product (or of its current version), or of its
// subkey, relative to the root: 0, -1 when a version is asked and there is
// none, -2 when the product key is missing.
int prodis__reserved_key(const char *product, const char *subkey, int versioned, std::string *out);

// Forgets the cached mode answers and the enumeration cursors.
void prodis__reset_caches();
void prodis__reset_cursors();
