// fourt's portable kernels: 16-byte vectors, which every x86-64 CPU (and the
// compilers' generic vector lowering elsewhere) runs.
#include "fourt_plan.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#define FOURT_NS fourt_generic
#define FOURT_VL 4
#define FOURT_FMA 0
#define FOURT_ENGINE generic_engine
#include "fourt_kernels.h"
