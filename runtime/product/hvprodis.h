// The product registry layer: the settings that installed products keep in
// the machine registry under "SOFTWARE\Halvorn": each product's current
// version, its directories, its reserved subkeys, the keys of the contexts
// of the virtual-system mode and two mode flags.
//
// A versioned access (versioned = 1) works in the subkey named by the
// product's "CurrentVersion" value, or by OVER_WRITE_CURRENT_VER when that is
// set; a version name holding "\" or "/" is refused. Without a version the
// product key itself is used. Text results live in static buffers that the
// next call of the same family overwrites; callers on several threads must
// serialise.
#pragma once

#include <cstdint>

extern const char HVPRODIS_ROOT[]; // "SOFTWARE\Halvorn"

int GetDataFromRegistry(const char *path, const char *name, int *type, void *buf, int *size, int versioned);
int HVPRODIS_GetDataFromRegistry(const char *path, const char *name, int *type, void *buf, int *size,
                                 int versioned);
int HVPRODIS_SetDataToRegistry(const char *path, const char *name, int type, const void *data, int length,
                               int versioned);
int HVPRODIS_SetVarToRegistry(const char *path, const char *name, int number, int versioned);
// The value's text, or for a number value the number itself cast to the
// pointer (so 0 reads as absent); null when missing.
char *HVPRODIS_GetVarFromRegistry(const char *path, const char *name, int versioned);

// Values of the product key "SOFTWARE\Halvorn\<product>" as text (a number in
// decimal); null when missing.
char *HVPRODIS_GetValue(const char *product, const char *name, int versioned);
// Type 4 reads the text as a decimal number; any other type stores the text
// with its final zero. A missing product key is created.
int HVPRODIS_SetValue(const char *product, const char *name, int type, const char *text, int versioned);
char *HVPRODIS_GetCurrentVersion(const char *product);
char *GetQuelmark1CurrentVersion();
int SetQuelmark1CurrentVersion(const char *version);

// Directories (valid until the next directory or version read).
char *GetFwdirFromRegistry();
char *HVPRODIS_GetFwdir();
char *GetVersionFwdirFromRegistry(const char *version);
char *HVPRODIS_GetMarlowendirFromRegistry();
char *HVPRODIS_GetProdDir(const char *product);
char *HVPRODIS_GetHvdir();

// Reserved keys: "<product>[\<version>]\reserved[\<subkey>]".
char *HVPRODIS_GetReserved(const char *product, const char *subkey, const char *name, int versioned);
int HVPRODIS_SetReserved(const char *product, const char *subkey, const char *name, int type,
                         const char *text, int versioned);
char *HVPRODIS_GetReservedPath_ctx(const char *product, int versioned, uint32_t ctx);
char *HVPRODIS_GetReservedPath(const char *product, int versioned);
int HVPRODIS_DelKeyFromRes(const char *product, const char *subkey, int versioned);
int HVPRODIS_DelKey(const char *product);
int HVPRODIS_DelValue(const char *product, const char *name, int versioned);
int HVPRODIS_RemoveContext(uint32_t ctx);

// Enumerations, one name per call; a non-null product starts again at the
// first. 0 with the next name, -1 no version, -2 key missing, -3 no more. The
// name buffer holds 500 bytes (values) or 200 bytes (subkeys).
int HVPRODIS_GetKeyValues(const char *product, char *name, int versioned);
int HVPRODIS_GetResKeyValues(const char *product, const char *subkey, char *name, int versioned);
int HVPRODIS_GetEnumKey(const char *product, char *name, int versioned);
// Copies every value of one product key to another: 0, -2 when the source
// key cannot be opened, -4 when a write fails.
int HVPRODIS_CopyKeyValues(const char *source, const char *target);

const char *HVPRODIS_GetOverideVersion();
// Sets OVER_WRITE_CURRENT_VER; -1 for a version holding "\" or "/".
int HVPRODIS_OverideCurrentVersion(const char *version);
const char *HVPRODIS_GetRegQm1Path();
const char *HVPRODIS_GetRegROZizeruPath();

int hv_is_qrd();
int hv_is_usermode();
void hv_override_usermode();
void hv_override_kernelmode();
void hv_not_override_usermode();

// A function of the product library, loaded from the shared product's lib
// directory on first use; null when the library does not load.
void *HVPRODIS_GetHVPROD_API(const char *function);
