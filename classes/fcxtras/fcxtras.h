// fcxtras: the analysis side of the complex array. The FCarray members for
// autocorrelations, lag windows, Gaussian filters and amplitude models are
// declared in fcarray.h and defined in fcxtras.cpp; the densities they
// tabulate are the free functions below.
#pragma once

#include "fcarray.h"

// Rice density of the amplitude of a signal a in complex noise of total power
// n (n / 2 in each component).
double complex_rician_pdf(double a, double n, double x);
// Rice density at x of amplitude a with noise variance s2 per component.
double rician_pdf(double a, double s2, double x);
// Modified Bessel function I0 by its power series, stopped once a term adds
// less than 0.1 %.
float bessel_io(float x);
