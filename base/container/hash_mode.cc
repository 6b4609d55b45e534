// Resize modes: their parameters, checks and the table's own mode.
#include <cstdlib>

#include "base/container/internal/hash_internal.h"

static int verify_method(int method, int factor, int trigger)
{
    // Method 1 is the only one accepted.
    if (method != 1) {
        hash_debug_line("HashResizeMode_verify_method: Illegal resize method (%d)", method);
        return -1;
    }
    // A zero factor fails without logging a line.
    if (factor == 0)
        return -1;
    // Factor and trigger must each lie in 2..8.
    if (factor < 2 || factor > 8) {
        hash_debug_line("HashResizeMode_verify_value: Illegal factor value (%d) should be %d..%d", factor, 2,
                        8);
        return -1;
    }
    if (trigger < 2 || trigger > 8) {
        hash_debug_line("HashResizeMode_verify_trigger_ratio: Illegal trigger value (%d) should be %d..%d",
                        trigger, 2, 8);
        return -1;
    }
    return 0;
}

int HashResizeMode_verify_params(hv_hash *t, const HashResizeMode *m)
{
    if (!m) {
        hash_debug_line("HashResizeMode_verify_params: NULL resize-mode pointer");
        return -1;
    }
    // Method, factor and trigger are checked first; a failure stops the check before direction and
    // size.
    if (verify_method(m->method, m->factor, m->trigger) < 0)
        return -1;
    // Casting to unsigned makes negative directions fail the same test as values above 3.
    if (static_cast<unsigned int>(m->direction) > 3) {
        hash_debug_line("HashResizeMode_verify_direction: Illegal resize direction (%d)", m->direction);
        return -1;
    }
    // With a table, max_size may not be below its current bucket count, so no mode can be
    // installed that the table already exceeds. Without a table this check is skipped.
    if (t && m->max_size < t->mask + 1) {
        hash_debug_line("HashResizeMode_verify_max_size: Max size (%d) is lower than current hash size (%d)",
                        m->max_size, t->mask + 1);
        return -1;
    }
    return 0;
}

int HashResizeMode_create(HashResizeMode **mode)
{
    if (!mode) {
        hash_debug_line("HashResizeMode_create: NULL resize-mode pointer");
        return -1;
    }
    *mode = static_cast<HashResizeMode *>(calloc(1, sizeof(HashResizeMode)));
    if (!*mode) {
        hash_debug_line("HashResizeMode_create: Unable to allocate space for HashResizeMode object");
        return -1;
    }
    **mode = HashResizeMode{HASH_DEFAULT_MAX_SIZE, 1, 3, 4, 2, nullptr};
    return 0;
}

int HashResizeMode_destroy(HashResizeMode *mode)
{
    if (!mode) {
        hash_debug_line("HashResizeMode_destroy: NULL resize-mode pointer");
        return -1;
    }
    // Only for modes from HashResizeMode_create. The mode from hash_get_dynamic_size lives inside
    // the table and must not be passed here.
    free(mode);
    return 0;
}

int HashResizeMode_set_max_size(HashResizeMode *mode, int max_size)
{
    if (!mode) {
        hash_debug_line("HashResizeMode_set_max_size: NULL resize-mode pointer");
        return -1;
    }
    // Not checked here; HashResizeMode_verify_params checks it against a table when the mode is
    // installed or used.
    mode->max_size = max_size;
    return 0;
}

int HashResizeMode_set_direction(HashResizeMode *mode, int direction)
{
    if (!mode) {
        hash_debug_line("HashResizeMode_set_direction: NULL resize-mode pointer");
        return -1;
    }
    if (static_cast<unsigned int>(direction) > 3) {
        hash_debug_line("HashResizeMode_verify_direction: Illegal resize direction (%d)", direction);
        // An illegal direction still changes the mode, setting it to 3 (both), while the call
        // reports -1.
        mode->direction = 3;
        return -1;
    }
    mode->direction = direction;
    return 0;
}

int HashResizeMode_set_method(HashResizeMode *mode, int method, int factor, int trigger)
{
    if (!mode) {
        hash_debug_line("HashResizeMode_set_method: NULL resize-mode pointer");
        return -1;
    }
    // All three values are checked together, and the mode changes only when all of them pass.
    if (verify_method(method, factor, trigger) < 0)
        return -1;
    mode->method = method;
    mode->factor = factor;
    mode->trigger = trigger;
    return 0;
}

int HashResizeMode_get_max_size(const HashResizeMode *mode, int *max_size)
{
    if (!mode || !max_size) {
        hash_debug_line("HashResizeMode_get_max_size: NULL parameter (mode=%p; max_size=%p)",
                        static_cast<const void *>(mode), static_cast<void *>(max_size));
        return -1;
    }
    *max_size = mode->max_size;
    return 0;
}

int HashResizeMode_get_direction(const HashResizeMode *mode, int *direction)
{
    if (!mode || !direction) {
        hash_debug_line("HashResizeMode_get_direction: NULL parameter (mode=%p; direction=%p)",
                        static_cast<const void *>(mode), static_cast<void *>(direction));
        return -1;
    }
    *direction = mode->direction;
    return 0;
}

int HashResizeMode_get_method(const HashResizeMode *mode, int *method, int *factor, int *trigger)
{
    if (!mode || !method || !factor || !trigger) {
        hash_debug_line("HashResizeMode_get_method: NULL parameter (mode=%p, method=%p, value=%p, trig=%p)",
                        static_cast<const void *>(mode), static_cast<void *>(method),
                        static_cast<void *>(factor), static_cast<void *>(trigger));
        return -1;
    }
    *method = mode->method;
    *factor = mode->factor;
    *trigger = mode->trigger;
    return 0;
}

int hash_set_dynamic_size(hv_hash *t, const HashResizeMode *mode)
{
    if (!t || !mode) {
        hash_debug_line("hash_set_dynamic_size: NULL parameter (hp=%p; mode=%p)", static_cast<void *>(t),
                        static_cast<const void *>(mode));
        return -1;
    }
    if (HashResizeMode_verify_params(t, mode) < 0) {
        hash_debug_line("hash_set_dynamic_size: Illegal resize parameters");
        return -1;
    }
    // The table's callback survives a new mode, and the given mode's callback is ignored, so
    // hash_set_resize_cb is the only way to set one.
    hash_resize_cb_t cb = t->mode.cb;
    // The mode is copied, so the caller may free or reuse its own right after this call.
    t->mode = *mode;
    t->mode.cb = cb;
    return 0;
}

int hash_get_dynamic_size(hv_hash *t, HashResizeMode **mode)
{
    if (!t || !mode) {
        hash_debug_line("hash_get_dynamic_size: NULL parameter (hp=%p; mode=%p)", static_cast<void *>(t),
                        static_cast<void *>(mode));
        return -1;
    }
    *mode = &t->mode;
    return 0;
}

int hash_set_resize_cb(hv_hash *t, hash_resize_cb_t cb)
{
    if (!t) {
        hash_debug_line("hash_set_resize_cb: NULL hash pointer");
        return -1;
    }
    // Takes effect on the next resize, automatic or triggered, and survives later
    // hash_set_dynamic_size calls.
    t->mode.cb = cb;
    return 0;
}
