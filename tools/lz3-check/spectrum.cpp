#include "spectrum.h"

#include <cmath>

namespace lz3check {

namespace {

// 65536 samples: bins of 0.73 Hz at 48 kHz, which the interpolation below narrows to
// a few hundredths of a hertz for a steady tone. Segments overlap by half.
constexpr size_t kSegment = 65536;
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kFewest = 256;

} // namespace

void fft(std::vector<std::complex<double>>& data)
{
    const size_t n = data.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * kPi / double(length);
        const std::complex<double> unit(std::cos(angle), std::sin(angle));
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                const std::complex<double> even = data[start + k];
                const std::complex<double> odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= unit;
            }
        }
    }
}

Spectrum::Spectrum(double rate) : rate(rate), power(kSegment / 2 + 1, 0.0)
{
    segment.reserve(kSegment);
}

void Spectrum::add(double x)
{
    segment.push_back(x);
    if (segment.size() < kSegment)
        return;
    addSegment(kSegment, power);
    ++segments;
    segment.erase(segment.begin(), segment.begin() + kSegment / 2);
}

// A Hann window over `length` samples, zero-padded to a whole segment.
void Spectrum::addSegment(size_t length, std::vector<double>& sum) const
{
    std::vector<std::complex<double>> data(kSegment);
    for (size_t i = 0; i < length; ++i)
        data[i] = segment[i] * (0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(length)));
    fft(data);
    for (size_t k = 0; k < sum.size(); ++k)
        sum[k] += std::norm(data[k]);
}

double Spectrum::peakFrequency() const
{
    std::vector<double> sum = power;
    if (segments == 0)
    {
        if (segment.size() < kFewest)
            return 0.0;
        addSegment(segment.size(), sum);
    }
    size_t peak = 1;
    for (size_t k = 2; k + 1 < sum.size(); ++k)
        if (sum[k] > sum[peak])
            peak = k;
    if (!(sum[peak] > 0.0))
        return 0.0;
    // A parabola through the logarithms of the peak bin and its neighbours, which
    // for a Hann window places a steady tone's peak almost exactly.
    const double a = std::log(sum[peak - 1] + 1e-300), b = std::log(sum[peak]), c = std::log(sum[peak + 1] + 1e-300);
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return (double(peak) + offset) * rate / double(kSegment);
}

} // namespace lz3check
