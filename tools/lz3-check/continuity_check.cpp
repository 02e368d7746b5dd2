#include "continuity_check.h"

#include <algorithm>
#include <cmath>

namespace lz3check {

// A sampled sine obeys x[n] = 2 cos(k w) x[n-k] - x[n-2k] for every lag k. With a lag
// of about a quarter period, a phase jump between n-2k and n shows at its full size
// 2 A sin(jump / 2) as the lag window slides past it, while the error of the
// plug-in's linear interpolation stays near its own size, whatever the host rate. The
// coefficient is fitted at that lag too, by least squares over the last few
// milliseconds: at a lag of one sample it would be ill-conditioned at high rates
// (2 cos w is close to 2), and the one jump it takes in before the jump is reported
// would skew it into reporting more. Learning, at a lag of one sample, only chooses
// the lag.
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kHistory = 8192;         // holds 2k for tones down to rate / 8192
constexpr size_t kMaxLag = kHistory / 2 - 1;
constexpr double kSmoothing = 1.0 / 256;  // samples of the fitted course
constexpr size_t kLearn = 1024;           // samples before the first judgement
constexpr double kSteady = 0.05;          // prediction error, relative to the amplitude, of a tone
constexpr double kFloor = 0.02;           // smallest jump reported, relative to the amplitude
constexpr double kAboveError = 5.0;       // a jump stands out this many times above the error

} // namespace

ContinuityCheck::ContinuityCheck() : history(kHistory, 0.0) {}

void ContinuityCheck::restart()
{
    count = lag = 0;
    cross = power = error = 0.0;
    errorCount = 0;
    quiet = 0;
}

double ContinuityCheck::at(size_t back) const
{
    return history[(count - 1 - back) % kHistory];
}

// A quarter period of the learnt tone, and the fit at that lag over what was learnt.
void ContinuityCheck::chooseLag()
{
    const double w = power > 0.0 ? std::acos(std::clamp(cross / power / 2.0, -1.0, 1.0)) : 0.0;
    lag = w > 0.0 ? std::clamp<size_t>(std::lround(kPi / (2.0 * w)), 1, kMaxLag) : kMaxLag;
    cross = power = 0.0;
    size_t terms = 0;
    for (size_t back = 0; back + 2 * lag < kLearn; ++back, ++terms)
    {
        cross += (at(back) + at(back + 2 * lag)) * at(back + lag);
        power += at(back + lag) * at(back + lag);
    }
    if (terms > 0)
    {
        cross /= double(terms);
        power /= double(terms);
    }
}

bool ContinuityCheck::add(double x)
{
    history[count % kHistory] = x;
    ++count;
    if (lag == 0)
    {
        if (count >= 3)
        {
            cross += kSmoothing * ((x + at(2)) * at(1) - cross);
            power += kSmoothing * (at(1) * at(1) - power);
        }
        if (count == kLearn)
            chooseLag();
        return false;
    }
    if (count <= 2 * lag)
        return false;
    if (quiet > 0)
    {
        --quiet;
        return false;
    }

    const double previous = at(lag), earlier = at(2 * lag);
    if (power > 0.0)
    {
        const double residual = x - (cross / power * previous - earlier);
        const double amplitude = std::sqrt(2.0 * power);
        const bool steady = errorCount >= kLearn / 4 && error < kSteady * kSteady * amplitude * amplitude;
        const double threshold = std::max(kFloor * amplitude, kAboveError * std::sqrt(error));
        if (steady && std::fabs(residual) > threshold)
        {
            // The jump stays inside the lag window for 2k samples, and longer where
            // the host rate spreads it over several output samples; none of them
            // goes into the fit.
            quiet = 3 * lag + 2;
            return true;
        }
        error += kSmoothing * (residual * residual - error);
        ++errorCount;
    }
    cross += kSmoothing * ((x + earlier) * previous - cross);
    power += kSmoothing * (previous * previous - power);
    return false;
}

} // namespace lz3check
