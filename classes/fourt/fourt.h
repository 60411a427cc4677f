// fourt: multi-dimensional, in-place, mixed-radix FFT of complex data held as
// separate real and imaginary float arrays. The first dimension varies
// fastest. dir != 0: forward (negative exponent); dir == 0: inverse (positive
// exponent). No scaling. form is 1 (complex data; other values are treated
// the same). work_re and work_im (max(dims) floats each) are accepted for
// callers that pass them; the transform needs no scratch from its caller. A
// size of 1 is passed over; a size below 1 ends the call, and only the
// dimensions before it are looked at. ndims < 1 does nothing. Returns 0.
// Keeps no static state besides a shared cache of immutable per-size plans
// and a block workspace per thread: safe to call from several threads at
// once. The lines of each dimension are split across the worker pool
// (worker_pool.h); every line is transformed by the same arithmetic whatever
// the thread count, so the result is the same bit for bit.
#pragma once

int fourt(float* re, float* im, const int* dims, const int* ndims, const int* dir,
          const int* form, float* work_re, float* work_im);

// One dimension's lines alone, as fourt's pass over that dimension does
// them: outer blocks of n * inner elements, each with inner lines of n
// elements at stride inner (inner 1: outer lines one after another). A
// transform made axis by axis, some lines left out where the data is zero,
// so equals fourt's bit for bit. dir as for fourt; n < 2 does nothing.
void fourt_axis(float* re, float* im, int n, int inner, int outer, int dir);
