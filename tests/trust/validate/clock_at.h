// The validation clock held at a time while a ClockAt lives; its end puts
// back the source and time that were there before, so clocks nest and a
// fixture's own clock survives a test's.
#pragma once

#include "trust/validate/validate_clock.h"

class ClockAt {
public:
    explicit ClockAt(long at) : held_before_(held), before_(fwValidate_SetTimeSource(read)) { held = at; }
    ~ClockAt()
    {
        held = held_before_;
        fwValidate_SetTimeSource(before_);
    }
    ClockAt(const ClockAt &) = delete;
    ClockAt &operator=(const ClockAt &) = delete;

private:
    static long read() { return held; }
    static inline long held = 0;
    long held_before_;
    fwValidate_TimeSource before_;
};
