// Command numbers of the derived-image operations, shared by the workbench's
// resources and the operation table.
#pragma once

constexpr unsigned ID_TOOLS_FFT = 32771;
constexpr unsigned ID_TOOLS_IFT = 32774;
constexpr unsigned ID_TOOLS_ZOOM = 32775;
constexpr unsigned ID_SPECIAL_COHERE1 = 32777;
constexpr unsigned ID_SPECIAL_COHERE2 = 32778;
constexpr unsigned ID_SPECIAL_SMOOTH3X3 = 32779;
constexpr unsigned ID_SPECIAL_COLOR1 = 32780;

constexpr unsigned ID_FILTER_HANN = 32850;
constexpr unsigned ID_FILTER_GAUSS = 32851;
constexpr unsigned ID_FILTER_HIGHPASS = 32852;
constexpr unsigned ID_FILTER_BANDPASS = 32853;

constexpr unsigned ID_IMAGE_CROP = 33003;

// The lattice's commands and the windows beside Hann.
constexpr unsigned ID_FILTER_HAMMING = 33310;
constexpr unsigned ID_FILTER_BLACKMAN = 33311;
constexpr unsigned ID_FILTER_TUKEY = 33312;
constexpr unsigned ID_FILTER_BRAGG = 33313;
constexpr unsigned ID_ANALYZE_ACF = 33314;
constexpr unsigned ID_ANALYZE_LATTICE = 33315;
constexpr unsigned ID_ANALYZE_STRAIN = 33316;
constexpr unsigned ID_VIEW_LATTICE_OVERLAY = 33317;
