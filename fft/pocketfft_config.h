// fft/pocketfft_config.h: how every part of vorkal builds the pocketfft header.
//
// The module, its unit tests and the benchmark include pocketfft through this
// file only, so that all of them measure and test one configuration.
#ifndef VKL_POCKETFFT_CONFIG_H
#define VKL_POCKETFFT_CONFIG_H

// Transforms run on the caller's thread: the host chooses the threads.
#define POCKETFFT_NO_MULTITHREADING
// No process-wide plan cache: every call builds the plans it uses.
#define POCKETFFT_CACHE_SIZE 0
// pocketfft's aligned buffers otherwise come from aligned_alloc with sizes
// that are not multiples of the alignment, which C11 leaves undefined and
// AddressSanitizer refuses; this selects its portable malloc-based path.
#define _LIBCPP_HAS_NO_ALIGNED_ALLOCATION

#include <pocketfft_hdronly.h>

#endif  // VKL_POCKETFFT_CONFIG_H
