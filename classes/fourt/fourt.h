// fourt: multi-dimensional, in-place, mixed-radix FFT of complex data held as
// separate real and imaginary float arrays. The first dimension varies
// fastest. dir != 0: forward (negative exponent); dir == 0: inverse (positive
// exponent). No scaling. form must be 1 (complex data). work_re and work_im
// are scratch of at least max(dims) floats each. A size of 1 is passed over;
// a size below 1 ends the call. Keeps no static state: safe on any thread.
#pragma once

int fourt(float* re, float* im, const int* dims, const int* ndims, const int* dir,
          const int* form, float* work_re, float* work_im);
