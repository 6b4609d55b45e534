// The virtual-system context of the process: a number carried in the
// product directories as ".../CTX/CTX<nnnnn>" and applied to the process's
// routing context. 0 is the global context.
#pragma once

#include <cstdint>

enum : uint32_t { HV_GLOBAL_CTX_ID = 0 };

uint32_t hv_get_current_ctx_id();
int hv_set_current_ctx(uint32_t ctx);
int hv_set_vs_env(uint32_t ctx);
int change_base_dir_according_to_ctx(char *out, int size, const char *base, uint32_t ctx);
// 1 when the kernel routes by context ("<proc>/self/vrf" exists); decided once.
int hv_os_vrf_support();

// Settles the context from FWDIR and HVDIR at start-up; ends the process
// with status 1 when they disagree or the context cannot be applied.
void _init_vs_env();
