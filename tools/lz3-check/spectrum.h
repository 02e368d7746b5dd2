// The strongest frequency of a signal, from its power spectrum averaged over segments.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace lz3check {

class Spectrum
{
public:
    explicit Spectrum(double rate);

    void add(double x);
    // Hz of the strongest peak, between bins; 0 when there was too little to tell.
    double peakFrequency() const;

private:
    void addSegment(size_t length, std::vector<double>& power) const;

    double rate;
    std::vector<double> segment;  // the samples not yet in a whole segment
    std::vector<double> power;    // summed over the whole segments so far
    size_t segments = 0;
};

// In-place radix-2 transform; the size is a power of two.
void fft(std::vector<std::complex<double>>& data);

} // namespace lz3check
