// The dictionary of the six-word form of 64-bit values.
#pragma once

extern const char *const fwhash__words[2048];
