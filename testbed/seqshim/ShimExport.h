#pragma once

// The library is built with hidden visibility; only the sequencer API the
// supported programs import, the marker and the write journal are given default visibility.
#define TARNWICK_SHIM_EXPORT extern "C" __attribute__ ((visibility ("default")))
