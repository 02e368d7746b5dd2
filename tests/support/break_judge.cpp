/*
 * Decides whether the breaks in a timed audio run count against the reader or are put down to the
 * machine or the source. The parsers fill a Witness, a Recorder and the set of processors whose
 * stalls matter. judge() looks at the recorder first, then folds the timeline's breaks into events
 * and seeks an unused stall long enough to explain each one. judgeUncounted() keeps judge()'s
 * lines and counts but decides the verdict again, from the events that no underrun or skip
 * accounts for. Times are compared in seconds from the timeline's startClock.
 */
#include "break_judge.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace lz3judge {

namespace {

// The values are passed as doubles, so a format may hold only floating-point conversions, at most
// four; whole numbers such as a CPU are printed with %.0f. Surplus arguments are ignored, and
// output past 255 characters is cut.
std::string text(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    return line;
}

// One event of the reader's: breaks within one block of the first of them, and what
// follows a gap until the continuity check has learnt the tone afresh after it.
struct Event
{
    double clock = 0.0;
    double until = 0.0;  // where a break still joins it
    std::string what;
};

std::vector<Event> events(const lz3check::Timeline& t)
{
    std::vector<Event> out;
    for (const lz3check::TimelineBreak& b : t.breaks)
    {
        const std::string what =
            b.kind + " on the " + b.channel + text(" at %.3f s (clock %.3f s)", b.at, b.clock);
        // A 5 ms gap at clock 10.0 reaches to 10.055 when a block is shorter than that; a break
        // without a length reaches one block.
        const double until = b.clock + std::max(t.blockSeconds, b.length > 0.0 ? b.length + kAfterGap : 0.0);
        // Comparing with the last event alone relies on the breaks being in clock order.
        if (!out.empty() && b.clock < out.back().until)
        {
            out.back().what += " + " + what;
            // The maximum keeps a long gap's reach when a shorter break joins it.
            out.back().until = std::max(out.back().until, until);
        }
        else
            out.push_back({b.clock, until, what});
    }
    return out;
}

// The audio the reader held at `clock`: its last reading before, else the first after
// within a block; below 0 when nothing tells.
double heldAt(const lz3check::Timeline& t, double clock)
{
    // Stays negative until a reading applies, which callers take as unknown, not as an empty
    // reader.
    double held = -1.0;
    for (const lz3check::TimelineReading& r : t.readings)
    {
        if (r.clock <= clock)
            held = r.held;
        else
        {
            // Reached at the first reading after `clock`. With readings at 1.0 and 1.5, clock 1.2
            // keeps the one from 1.0; only a clock before the first reading may borrow a later
            // one.
            if (held < 0.0 && r.clock - clock <= t.blockSeconds)
                held = r.held;
            break;
        }
    }
    return held;
}

} // namespace

bool readWitness(std::istream& in, Witness& witness, std::string& error)
{
    witness = Witness();
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream fields(line);
        std::string key;
        // Blank lines are skipped here, and lines with an unknown key match no branch below.
        if (!(fields >> key))
            continue;
        if (key == "stall")
        {
            WitnessStall s;
            long long a = 0, b = 0, late = 0;
            if (!(fields >> a >> b >> late >> s.cpu))
            {
                error = "not a witness line: " + line;
                return false;
            }
            s.clocks[0] = a;
            s.clocks[1] = b;
            s.late = late;
            witness.stalls.push_back(s);
        }
        else if (key == "end")
        {
            unsigned long long wakeups = 0;
            long long most = 0;
            int realtime = 0;
            // Numbers missing from the end line leave realtime at 0, so the run is taken as not
            // real-time instead of being rejected.
            fields >> wakeups >> most >> realtime;
            witness.ended = true;
            witness.realtime = realtime == 1;
        }
    }
    return true;
}

bool readRecorder(std::istream& in, Recorder& recorder, std::string& error)
{
    recorder = Recorder();
    bool started = false;
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream fields(line);
        std::string key, clock, channel, at;
        double seconds = 0.0;
        if (!(fields >> key))
            continue;
        if (key == "start:")
        {
            long long ns = 0;
            // Takes one word and then the nanoseconds; without both, the report counts as not
            // started unless a later start line is complete.
            started = bool(fields >> clock >> ns);
            recorder.startClock = ns;
        }
        else if (key == "gap:" || key == "discontinuity:")
        {
            // For "gap: left at 1.234 s, 5.0 ms" this reads "left", "at" and 1.234; the rest is
            // kept only in the stored line.
            if (!(fields >> channel >> at >> seconds))
            {
                error = "not a recorder line: " + line;
                return false;
            }
            // Both vectors grow together, because judge() pairs them by index.
            recorder.breaks.push_back(line);
            recorder.times.push_back(seconds);
        }
    }
    if (!started)
        error = "the recorder's report has no start line (did it record anything?)";
    return started;
}

bool parseCpus(const std::string& list, std::set<int>& cpus)
{
    cpus.clear();
    // getline yields no empty part after a final comma, so "6," has to be refused here.
    if (list.empty() || list.back() == ',')
        return false;
    std::istringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');)
    {
        int first = 0, last = 0;
        char dash = 0, rest = 0;
        std::istringstream range(part);
        if (!(range >> first))
            return false;
        last = first;
        // A lone "6" reads no dash and keeps last equal to first. "6-" fails for want of a second
        // number, "6 7" because its second character is no dash.
        if (range >> dash && (dash != '-' || !(range >> last)))
            return false;
        // Refuses trailing characters as in "6-7x", negative numbers and backward ranges such as
        // "3-2". On failure cpus may already hold earlier parts.
        if (range >> rest || first < 0 || last < first)
            return false;
        for (int cpu = first; cpu <= last; ++cpu)
            cpus.insert(cpu);
    }
    return !cpus.empty();
}

namespace {

// A stall of an audio processor, on the timeline's clock: [start, end] in s.
struct Stall
{
    double start, end;
    int cpu;
    bool used;
};

std::vector<Stall> audioStalls(const lz3check::Timeline& t, const Witness& witness, const std::set<int>& audioCpus)
{
    std::vector<Stall> stalls;
    for (const WitnessStall& s : witness.stalls)
    {
        if (audioCpus.count(s.cpu) == 0)
            continue;
        // The stamp is taken at the wake-up, so it marks the stall's end. With startClock
        // 5000000000, a wake-up at 7000000000 and 20000000 late, the stall runs from 1.98 to 2.0
        // s. Subtracting as integers first keeps the precision a double would lose on large
        // stamps.
        const double end = double(s.clocks[t.clock == 1 ? 1 : 0] - t.startClock) * 1e-9;
        stalls.push_back({end - double(s.late) * 1e-9, end, s.cpu, false});
    }
    return stalls;
}

std::vector<Event> uncountedEvents(const lz3check::Timeline& t)
{
    // Each underrun or skip the reader counted happened between two of its readings
    // (after the last: by the end); the host polls them from a thread of ordinary
    // priority, which a busy machine may hold back past several breaks. A break is
    // counted when one such count, not yet given to an earlier break, may have
    // happened from a block before it to its end.
    struct Count
    {
        // The count rose somewhere after one reading and by the next.
        double after, by;
        bool used;
    };
    std::vector<Count> counts;
    long long seen = -1;
    double seenAt = 0.0;
    for (const lz3check::TimelineReading& r : t.readings)
    {
        const long long now = (long long)r.underruns + r.skips;
        // The first reading only sets the baseline, as nothing tells when its earlier counts
        // happened. A total going from 3 at 1.0 s to 5 at 1.5 s adds two entries, each after 1.0
        // and by 1.5.
        for (long long k = seen < 0 ? now : seen; k < now; ++k)
            counts.push_back({seenAt, r.clock, false});
        seen = now;
        seenAt = r.clock;
    }
    // Counts in the final totals that no reading showed have no known upper bound, so 1e300 stands
    // for later than any break.
    for (long long k = seen < 0 ? (long long)t.underruns + t.skips : seen; k < (long long)t.underruns + t.skips; ++k)
        counts.push_back({seenAt, 1e300, false});

    std::vector<Event> out;
    for (const Event& e : events(t))
    {
        bool counted = false;
        // Takes the first free count whose interval overlaps the event's, widened by a block at
        // the front; marking it used keeps one underrun from covering two events.
        for (Count& c : counts)
            if (!c.used && c.by >= e.clock - t.blockSeconds && c.after < e.until)
            {
                c.used = counted = true;
                break;
            }
        if (!counted)
            out.push_back(e);
    }
    return out;
}

} // namespace

std::vector<std::string> uncountedBreaks(const lz3check::Timeline& t)
{
    std::vector<std::string> out;
    for (const Event& e : uncountedEvents(t))
        out.push_back(e.what);
    return out;
}

const char* verdictName(Verdict verdict)
{
    switch (verdict)
    {
    case Verdict::pass:
        return "pass";
    case Verdict::fail:
        return "fail";
    case Verdict::inconclusive:
        return "inconclusive";
    }
    return "?";
}

Judgement judge(const lz3check::Timeline& t, const Witness& witness, const std::set<int>& audioCpus,
                const Recorder* recorder)
{
    Judgement j;
    if (recorder != nullptr)
    {
        // Moves the recorder's times onto the timeline: if it started 2 s later, its break at 1.5
        // s lies at 3.5 s.
        const double offset = double(recorder->startClock - t.startClock) * 1e-9;
        for (size_t i = 0; i < recorder->times.size(); ++i)
        {
            const double at = offset + recorder->times[i];
            if (at >= t.from - kRecorderLead && at <= t.until)
            {
                j.lines.push_back(text("the source broke: the recorder beside it heard at clock %.3f s: ", at) +
                                  recorder->breaks[i]);
                j.verdict = Verdict::inconclusive;
            }
        }
        if (j.verdict == Verdict::inconclusive)
        {
            j.sourceBroke = true;
            j.lines.push_back("inconclusive: the source itself broke during the run");
            // Returns before any break is weighed, so excused and unexcused stay 0.
            return j;
        }
    }

    std::vector<Stall> stalls = audioStalls(t, witness, audioCpus);
    // The witness writes its end line when it stops, which may be after the judging.
    if (witness.ended && !witness.realtime)
        j.lines.push_back("note: the witness ran without real-time priority: its stalls may be its own");

    int spoiled = 0;  // breaks a stall of their own explains, beyond the one excused
    for (const Event& e : events(t))
    {
        std::string why;
        Stall* cause = nullptr;
        for (Stall& s : stalls)
        {
            // Several stalls may cover one event. The search goes on past those too short or
            // without a reading, and `why` keeps the last such reason.
            if (s.used || e.clock < s.start || e.clock > s.end + kAfterStall)
                continue;
            const double held = heldAt(t, s.start);
            const double length = s.end - s.start;
            if (held < 0.0)
                why = text("; a stall of %.1f ms on CPU %.0f then, but no reading of what the reader held",
                           length * 1e3, s.cpu);
            else if (length <= held)
                why = text("; CPU %.0f stood still %.1f ms then, less than the %.1f ms the reader held", s.cpu,
                           length * 1e3, held * 1e3);
            else
            {
                // Pointing into the vector is sound because stalls does not grow after this.
                cause = &s;
                break;
            }
        }
        if (cause != nullptr && j.excused == 0)
        {
            cause->used = true;
            ++j.excused;
            j.lines.push_back("excused: " + e.what +
                              text(": CPU %.0f stood still for %.1f ms from clock %.3f s, longer than the %.1f ms "
                                   "the reader held",
                                   cause->cpu, (cause->end - cause->start) * 1e3, cause->start,
                                   heldAt(t, cause->start) * 1e3));
            continue;
        }
        if (cause != nullptr) {
            cause->used = true;
            ++spoiled;
            // Such a break still counts as unexcused; spoiled records apart that a stall explained
            // it.
            why = "; a stall explains it, but the run had its one excused break already";
        }
        else if (why.empty())
            why = "; no stall of the audio processors at that moment";
        ++j.unexcused;
        j.lines.push_back("break: " + e.what + why);
    }
    // Breaks that each had a stall of their own, beyond the one a run may excuse: the
    // machine spoiled the run, which says nothing either way and is never passed.
    if (j.unexcused > 0 && j.unexcused == spoiled)
    {
        j.verdict = Verdict::inconclusive;
        j.lines.push_back("inconclusive: the audio processors stood still at every break, more often than one "
                          "run may excuse");
    }
    else if (j.unexcused > 0)
        j.verdict = Verdict::fail;
    j.lines.push_back(text("reader: underruns %.0f, skips %.0f; breaks: %.0f unexcused, %.0f excused", t.underruns,
                           t.skips, j.unexcused, j.excused));
    return j;
}

Judgement judgeUncounted(const lz3check::Timeline& t, const Witness& witness, const std::set<int>& audioCpus,
                         const Recorder* recorder, double periodSeconds)
{
    Judgement j = judge(t, witness, audioCpus, recorder);
    if (j.sourceBroke)
        return j;
    // Has to come before the verdict is reset below, since it prints judge()'s own.
    j.lines.push_back(std::string("as a figure: ") + verdictName(j.verdict) +
                      "; the test fails only on a break the reader did not count");
    // A fresh list, so stalls that judge() used up are free again here.
    std::vector<Stall> stalls = audioStalls(t, witness, audioCpus);
    bool excused = false;
    j.verdict = Verdict::pass;
    for (const Event& e : uncountedEvents(t))
    {
        Stall* cause = nullptr;
        // A period of 0 turns this excuse off. With a 20 ms period a 30 ms stall qualifies and a
        // 15 ms one does not; what the reader held plays no part.
        for (Stall& s : stalls)
            if (periodSeconds > 0.0 && !s.used && e.clock >= s.start && e.clock <= s.end + kAfterStall &&
                s.end - s.start > periodSeconds)
            {
                cause = &s;
                break;
            }
        if (cause != nullptr && !excused)
        {
            cause->used = excused = true;
            j.lines.push_back("the machine's, not counted by the reader: " + e.what +
                              text(": CPU %.0f stood still for %.1f ms from clock %.3f s, longer than the audio "
                                   "system's %.1f ms period",
                                   cause->cpu, (cause->end - cause->start) * 1e3, cause->start,
                                   periodSeconds * 1e3));
            continue;
        }
        j.lines.push_back("not counted by the reader: " + e.what);
        // One uncounted event without the excuse is enough to fail; the loop goes on so that each
        // gets its line.
        j.verdict = Verdict::fail;
    }
    return j;
}

} // namespace lz3judge
