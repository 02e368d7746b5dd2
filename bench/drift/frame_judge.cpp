#include "frame_judge.h"

#include "capture_shared.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace DISTRHO::drift {

namespace {

constexpr double kSpan = double(kNumberSpan);
// Two readings of one position differ by at most 2^-8 of a frame (each is rounded to
// half a float step at the top of [0, 1), 2^-9 of a frame); anything beyond this is
// a move the step does not explain.
constexpr double kTolerance = 0.01;

// x - y on the circle of the numbers, in [-span/2, span/2), for x and y within a span
// of each other.
double circular(double x, double y)
{
    const double d = x - y;
    return d >= kSpan / 2 ? d - kSpan : d < -kSpan / 2 ? d + kSpan : d;
}

constexpr double kSilentMark = -1.0, kGarbledMark = -2.0;

bool near(double x, double at, double within) { return std::abs(circular(x, at)) <= within; }

}  // namespace

void numberFrame(uint64_t n, float& left, float& right)
{
    left = float(n % kNumberSpan) / float(kNumberSpan);
    right = float((n + kRightShift) % kNumberSpan) / float(kNumberSpan);
}

std::optional<double> decodeFrame(float left, float right, double hint)
{
    if (!(left >= 0.0f && left < 1.0f && right >= 0.0f && right < 1.0f))
        return std::nullopt;
    const double fromLeft = double(left) * kSpan;
    double fromRight = double(right) * kSpan - kRightShift;
    if (fromRight < 0.0)
        fromRight += kSpan;
    if (near(fromLeft, fromRight, kTolerance))
        return fromLeft;
    // One channel between the two ends of its numbers: the right one when the frame
    // lies between 43690 and 43691, the left one between 65535 and 0.
    const double rightWraps = kSpan - 1 - kRightShift;
    const bool leftReads = near(fromLeft, rightWraps + 0.5, 0.5 + kTolerance);
    const bool rightReads = near(fromRight, kSpan - 0.5, 0.5 + kTolerance);
    if (leftReads && rightReads)
        return std::abs(circular(fromLeft, hint)) <= std::abs(circular(fromRight, hint)) ? fromLeft : fromRight;
    if (leftReads)
        return fromLeft;
    if (rightReads)
        return fromRight;
    return std::nullopt;
}

const char* discontinuityName(Discontinuity kind)
{
    switch (kind) {
    case Discontinuity::Underrun: return "underrun";
    case Discontinuity::Skip: return "skip";
    case Discontinuity::Restart: return "restart";
    case Discontinuity::ResumeJump: return "resume jump";
    case Discontinuity::Jump: return "FAULT jump";
    case Discontinuity::Repeat: return "FAULT repeat";
    case Discontinuity::Gap: return "FAULT gap";
    case Discontinuity::Garbled: return "FAULT garbled";
    case Discontinuity::Speed: return "FAULT speed";
    }
    return "?";
}

bool isFault(Discontinuity kind)
{
    return kind >= Discontinuity::Jump;
}

uint64_t JudgeTally::faults() const
{
    return count(Discontinuity::Jump) + count(Discontinuity::Repeat) + count(Discontinuity::Gap)
        + count(Discontinuity::Garbled) + count(Discontinuity::Speed);
}

FrameJudge::FrameJudge(double ratio, double mostTrim)
    : low_(ratio * (1.0 - mostTrim)), high_(ratio * (1.0 + mostTrim)), lastStep_(ratio)
{
}

double FrameJudge::blockStep(double time)
{
    const std::vector<double>& at = at_;
    const size_t frames = at.size();
    // Moves between numbered frames; NaN where either is not one.
    std::vector<double>& moves = moves_;
    moves.assign(frames, NAN);
    for (size_t i = 1; i < frames; ++i)
        if (at[i] >= 0.0 && at[i - 1] >= 0.0)
            moves[i] = circular(at[i], at[i - 1]);
    // Roughly the step: the first move within the trim's reach that the next one repeats.
    double rough = NAN;
    for (size_t i = 1; i < frames && std::isnan(rough); ++i)
        if (moves[i] >= low_ - kTolerance && moves[i] <= high_ + kTolerance
            && (i + 1 == frames || std::abs(moves[i + 1] - moves[i]) <= kTolerance))
            rough = moves[i];
    if (std::isnan(rough))
        return lastStep_;

    // Each reading is within 2^-9 of a frame of the truth: the slope between the ends
    // of a stretch of n moves within 2^-8 / n of the step, and every frame within
    // kOnLine of the line between them.
    constexpr double kReading = 1.0 / 256, kOnLine = 0.006;
    double step = rough;
    for (size_t a = 0; a < frames;) {
        size_t b = a;
        double span = 0.0;
        while (b + 1 < frames && std::abs(moves[b + 1] - rough) <= kTolerance)
            span += moves[++b];
        if (b > a) {
            const double n = double(b - a);
            const double slope = span / n;
            bool even = slope >= low_ - kReading / n && slope <= high_ + kReading / n;
            double along = 0.0;
            for (size_t k = a + 1; k < b && even; ++k) {
                along += moves[k];
                even = std::abs(along - slope * double(k - a)) <= kOnLine;
            }
            if (!even)
                record(Discontinuity::Speed, time, slope, rough);
            step = slope;
        }
        a = b + 1;
    }
    return step;
}

void FrameJudge::record(Discontinuity kind, double time, double moved, double step)
{
    ++tally_.counts[int(kind)];
    // Enough to read a run; a reader that keeps failing is told by the counts.
    if (events_.size() < 10000)
        events_.push_back({kind, time, moved, step});
}

void FrameJudge::judge(const float* left, const float* right, uint32_t frames, BlockCounts counts, double time)
{
    std::vector<double>& at = at_;
    at.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double before = i > 0 && at[i - 1] >= 0.0 ? at[i - 1] : wrapped_;
        at[i] = isSilent(left[i], right[i]) ? kSilentMark
                                            : decodeFrame(left[i], right[i], before + lastStep_).value_or(kGarbledMark);
    }
    const double step = blockStep(time);
    // A new generation while silent: play resumes anywhere.
    if (counts.restarts > 0 && state_ != State::Playing) {
        --counts.restarts;
        if (state_ != State::Idle)
            state_ = State::AfterRestart;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        ++tally_.frames;
        if (at[i] == kSilentMark) {
            if (state_ != State::Playing)
                continue;
            if (counts.underruns > 0) {
                --counts.underruns;
                record(Discontinuity::Underrun, time, NAN, lastStep_);
                state_ = State::AfterUnderrun;
            } else if (counts.restarts > 0) {
                --counts.restarts;
                record(Discontinuity::Restart, time, NAN, lastStep_);
                state_ = State::AfterRestart;
            } else {
                record(Discontinuity::Gap, time, NAN, lastStep_);
                state_ = State::AfterGap;
            }
            continue;
        }
        const double x = at[i];
        if (x == kGarbledMark) {
            record(Discontinuity::Garbled, time, NAN, step);
            if (state_ == State::Playing)
                state_ = State::Lost;
            continue;
        }
        ++tally_.played;
        const double moved = circular(x, wrapped_);
        // The frame before came from the call before, or from this one.
        const double expected = i == 0 ? lastStep_ : step;
        switch (state_) {
        case State::Idle:
        case State::AfterRestart:
        case State::Lost:
            break;
        case State::Playing:
            if (std::abs(moved - expected) <= kTolerance || (i == 0 && std::abs(moved - step) <= kTolerance))
                break;
            if (moved > expected && counts.skips > 0) {
                --counts.skips;
                record(Discontinuity::Skip, time, moved, expected);
            } else if (moved > expected && counts.restarts > 0) {
                --counts.restarts;
                record(Discontinuity::Restart, time, moved, expected);
            } else {
                record(moved > expected ? Discontinuity::Jump : Discontinuity::Repeat, time, moved, expected);
            }
            break;
        case State::AfterUnderrun:
        case State::AfterGap: {
            // Play resumes at the first frame not played, without the phase it had: up
            // to a frame before where the step would have gone. A resume beyond a lost
            // stretch of the ring may land more than half the numbering further on,
            // which reads as a step back: a step back further than a ring is that.
            const double span = 65536.0;
            const double resumed = moved < -double(DISTRHO::kRingFrames) / 2 ? moved + span : moved;
            if (resumed < lastStep_ - 1.0 - kTolerance)
                record(Discontinuity::Repeat, time, resumed, lastStep_);
            else if (resumed > lastStep_ + kTolerance && counts.skips > 0) {
                --counts.skips;
                record(Discontinuity::Skip, time, resumed, lastStep_);
            } else if (resumed > lastStep_ + kTolerance)
                record(Discontinuity::ResumeJump, time, resumed, lastStep_);
            break;
        }
        }
        state_ = State::Playing;
        wrapped_ = x;
        lastStep_ = step;
    }
}

std::string FrameJudge::firstFault() const
{
    for (const JudgedEvent& e : events_)
        if (isFault(e.kind)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s at %.3f s: moved %.3f frames where the step is %.4f",
                          discontinuityName(e.kind), e.time, e.moved, e.step);
            return text;
        }
    return {};
}

}  // namespace DISTRHO::drift
