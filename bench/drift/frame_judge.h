#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Numbered device frames and a judge of every output frame the reader plays from them.
//
// Device frame n carries its number in both channels: left = (n mod 2^16) / 2^16 and
// right = ((n + 21845) mod 2^16) / 2^16. Consecutive frames differ by exactly 2^-16 in
// each channel, so a frame interpolated between n and n + 1 at phase p reads n + p
// (to 2^-9 of a frame, the float's rounding at the top of [0, 1)). Where one channel
// wraps (between 65535 and 0) the interpolation mixes both ends and only the other
// channel can be read; the two wrap a third of the span apart, so at most one is
// garbled at a time. Silence (both channels 0) is no frame: frame n's right channel is
// never 0 where its left is.
namespace DISTRHO::drift {

constexpr uint32_t kNumberSpan = 65536;
constexpr uint32_t kRightShift = 21845;

void numberFrame(uint64_t n, float& left, float& right);

// The source position (in [0, kNumberSpan)) an output frame was read at, or nothing
// when it is not the interpolation of two consecutive numbered frames. Near one point
// of each wrap (a third of the way from 65535 to 0, two thirds from 43690 to 43691) a
// frame reads both ways within the float's rounding; the reading nearer `near` wins.
std::optional<double> decodeFrame(float left, float right, double near = 0.0);

inline bool isSilent(float left, float right) { return left == 0.0f && right == 0.0f; }

// What the reader's counters say happened during one call (their increments).
struct BlockCounts {
    uint32_t underruns = 0;
    uint32_t skips = 0;
    uint32_t restarts = 0;
};

// Every discontinuity of the output between one frame and the next.
//   Underrun: silence after playing, in a call that counted an underrun.
//   Skip: a forward jump in a call that counted a skip.
//   Restart: silence in a call that counted a new generation; play resumes anywhere.
//   ResumeJump: playing resumes after an underrun further on than where it stopped,
//     which a priming call may do to the newest audio; it belongs to the underrun.
// The faults: anything the counters do not account for.
//   Jump: a forward jump no skip counted. Repeat: going back, or not moving on.
//   Gap: silence after playing that no underrun or restart counted.
//   Garbled: a frame that is neither silence nor a numbered frame's interpolation.
//   Speed: a call whose frames move on at a speed beyond the trim's reach, or unevenly.
enum class Discontinuity { Underrun, Skip, Restart, ResumeJump, Jump, Repeat, Gap, Garbled, Speed };

const char* discontinuityName(Discontinuity kind);
bool isFault(Discontinuity kind);

struct JudgedEvent {
    Discontinuity kind;
    double time;   // of the call
    double moved;  // source frames from the frame before to this one (NaN for silence)
    double step;   // what it should have moved
};

struct JudgeTally {
    uint64_t frames = 0;      // output frames judged
    uint64_t played = 0;      // of them, numbered frames
    uint64_t counts[9] = {};  // per Discontinuity
    uint64_t faults() const;
    uint64_t count(Discontinuity kind) const { return counts[int(kind)]; }
};

// Judges the output call by call. Within a call every frame moves on by the call's
// step, the same for all of its frames: ratio x (1 + trim) with the trim within
// +-mostTrim. The judge takes the step from the frames themselves, so it holds the
// reader to a constant speed per call within the trim's reach without knowing how the
// trim is worked out: each stretch of frames that move on by about the step (the
// median of their moves) must lie on one line whose slope is within that range. The
// first frame of a call may move on by the step of the call before.
class FrameJudge {
public:
    FrameJudge(double ratio, double mostTrim);

    void judge(const float* left, const float* right, uint32_t frames, BlockCounts counts, double time);

    const JudgeTally& tally() const { return tally_; }
    const std::vector<JudgedEvent>& events() const { return events_; }
    // The first fault, in words; empty when there is none.
    std::string firstFault() const;

private:
    enum class State { Idle, Playing, AfterUnderrun, AfterGap, AfterRestart, Lost };

    // The call's step, and a Speed fault for each stretch off the trim's reach or its line.
    double blockStep(double time);
    void record(Discontinuity kind, double time, double moved, double step);

    double low_, high_;    // the range of steps the trim can reach
    State state_ = State::Idle;
    double wrapped_ = 0.0;   // source position of the last numbered frame, in [0, kNumberSpan)
    double lastStep_;        // the step of the call that played it
    JudgeTally tally_;
    std::vector<JudgedEvent> events_;
    std::vector<double> at_;  // the call's frames read (negative: silence, garbled), reused
    std::vector<double> moves_;
};

}  // namespace DISTRHO::drift
