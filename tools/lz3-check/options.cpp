/*
 * Turns the command line into an Options and holds the help text. parseOptions walks the arguments
 * once, storing each value after checking it on its own, and tests rules that involve several
 * options after the walk, so options may come in whatever order. The first problem ends the parse
 * with a message in error, which leaves options partly filled. The limits in the help text are
 * repeated by hand from the checks here and must change with them.
 */
#include "options.h"

#include "capture_shared.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace lz3check {

// Kept apart from usage(), which puts it in front of the long text, so that an argument error and
// --help show the same synopsis.
const char* usageLines()
{
    return "usage: lz3-check [--bundle PATH] [--rate HZ] [--block FRAMES] [--seconds S] [--device ID]\n"
           "                 [--list] [--wav FILE] [--tone HZ] [--settle S] [--impulses [--impulse-log LOG]]\n"
           "                 [--timeline FILE] [--quiet] [--help] [--version]\n";
}

const char* usage()
{
    // Static because the caller gets a bare pointer: the text is put together on the first call
    // and then stays until the program ends, where a local string would leave the pointer
    // dangling.
    static const std::string text = std::string(usageLines()) +
           "\n"
           "Loads the LZ3Input plug-in as a VST3 host does, runs one instance in real time on an\n"
           "audio thread of its own and reports what the plug-in saw and what it played.\n"
           "\n"
           "  --bundle PATH   the LZ3Input.vst3 bundle, or the module file inside it. Default: the\n"
           "                  bundle beside this program (its folder, then the folder above), then the\n"
           "                  per-user VST3 folder, then the system ones\n"
           "  --rate HZ       host sample rate, a whole number from 8000 to 384000 (48000)\n"
           "  --block FRAMES  host block size, 1 to 8192 (512)\n"
           "  --seconds S     how long to process, up to 86400 (10)\n"
           "  --device ID     select this device through the state chunk, as a host restores a project\n"
           "  --list          list the devices and the status an active instance sees, then stop\n"
           "                  without processing audio\n"
           "  --wav FILE      write the plug-in's output to FILE (stereo, 32-bit float, host rate)\n"
           "  --tone HZ       the frequency the source plays: the run fails (exit 1) also without sound\n"
           "                  on one channel, at a frequency more than 1 Hz away, or with a gap or a\n"
           "                  discontinuity after the settling time\n"
           "  --settle S      seconds after the first sound in which gaps and discontinuities are\n"
           "                  listed (marked \"settling\") but do not fail a run (0.25)\n"
           "  --impulses      list the impulses heard on the left channel with the time they left\n"
           "                  the plug-in, for latency measurements\n"
           "  --impulse-log LOG  with --impulses: the source's log of the impulses it sent, a line\n"
           "                  \"impulse FRAME MONOTONIC_NS MONOTONIC_RAW_NS\" each (the test sources\n"
           "                  write it); each impulse heard is matched with the last one sent before it,\n"
           "                  and its line and a latency line give the latency by impulse\n"
           "  --timeline FILE write FILE: each gap and discontinuity after the settling time with its\n"
           "                  time on the monotonic clock, and the audio the plug-in's reader held\n"
           "                  around it, for judging a break against a log of the machine's stalls\n"
           "  --quiet         no progress line on standard error\n"
           "  --help          this text\n"
           "  --version       the version of lz3-check and of the plug-in it comes with\n"
           "\n"
           "Standard output holds one fact per line, \"key: value\", in this order: module, device\n"
           "(one per listed device: n/count id name), selected, status, left, right, gap (at most 100\n"
           "lines), discontinuity (at most 20), impulse, latency, reader, host, chunk, advice, result.\n"
           "--list leaves out left to host, and advice.\n"
           "  left/right: level in dBFS (mean power of the sound, gaps left out, where a sine reads\n"
           "    its peak: a sine of peak 0.5 reads -6.02), strongest frequency, first sound (s, or\n"
           "    \"none\"), and the counts of gaps (two or more silent samples in a row after the first\n"
           "    sound) and discontinuities (jumps that a steady tone's recent course does not\n"
           "    predict; looked for in tones up to a few kHz, from about 1100 samples after the\n"
           "    first sound and after each gap, once the tone's course is learnt).\n"
           "  impulse: when each impulse left the plug-in (s into the run, the monotonic clock), and\n"
           "    with --impulse-log its latency since the source sent it.\n"
           "  latency: with --impulse-log, the latency by impulse over the run: count, mean, min, max.\n"
           "  reader: what the plug-in's reader did: restarts, underruns, skips, its target and fill\n"
           "    at the end (device frames), and what it settled on: its speed trim and the audio it\n"
           "    held buffered (its mean fill in ms; the latency is this plus the capture's own delay\n"
           "    and what the host adds), averaged over the second half of the run.\n"
           "  host: blocks the audio thread processed late (more than 100 ms behind its clock), and\n"
           "    the monotonic clock at its first block (where the run's times start).\n"
           "  advice: when a run ends silent on both channels or with a status other than\n"
           "    \"Receiving USB audio\": what that status means and what to do.\n"
           "  result: ok, or \"problem: \" and what went wrong.\n"
           "\n"
           "A run that plays (not --list) fails when both channels stay silent or the status at the\n"
           "end is not \"Receiving USB audio\", and with --tone on the checks above.\n"
           "\n"
           "Exit codes: 0 the run completed and found no problem; 1 it ran but found a problem (the\n"
           "result line says which), or the WAV file cannot be written; 2 bad arguments, or a rate\n"
           "and block size the plug-in cannot serve; 3 no bundle found, or the module does not load\n"
           "or makes no instance; 4 the id given with --device is not among the listed devices.\n";
    return text.c_str();
}

namespace {

// Accepts text only when strtod uses all of it: "48k" fails because end stops at the k, "inf" and
// "nan" fail isfinite. value is written even when the result is false, so callers pass a scratch
// variable.
bool number(const std::string& text, double& value)
{
    // strtod on an empty text converts nothing and leaves end on the terminator, which would pass
    // for a valid 0 below.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error such as "1e999" but does not clear it on success, so an
    // old error would reject a good number.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && errno == 0 && std::isfinite(value);
}

// Goes through double, so "48000.0" and "4.8e4" are accepted as 48000 while "0.5" differs from its
// floor and is refused. value is written only on success, so a default in Options survives a bad
// argument.
bool wholeNumber(const std::string& text, uint32_t lowest, uint32_t highest, uint32_t& value)
{
    double parsed = 0.0;
    if (!number(text, parsed) || parsed != std::floor(parsed) || parsed < lowest || parsed > highest)
        return false;
    // Reached only once the range is checked: converting a double that does not fit a uint32_t is
    // undefined.
    value = uint32_t(parsed);
    return true;
}

} // namespace

// Fields of options that are not named in arguments keep what the caller passed in, normally the
// defaults. error is written only when the result is false. --help gets no shortcut: a wrong
// argument beside it still fails the parse.
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    // Holds option names, not values, since a value is stepped over below. In "--wav --list" the
    // second word is the file name and does not count as --list.
    std::vector<std::string> seen;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& name = arguments[i];
        // A repeat is refused even with the same value, so no option silently overrides an earlier
        // one.
        for (const std::string& earlier : seen)
            if (earlier == name)
            {
                error = name + " is given twice";
                return false;
            }
        seen.push_back(name);

        // The chain of conditions picks the member to set, and its last arm is impulses. A flag
        // added to this test without an arm of its own would therefore switch on impulses.
        if (name == "--list" || name == "--quiet" || name == "--help" || name == "--impulses" || name == "--version")
        {
            (name == "--list" ? options.list : name == "--quiet" ? options.quiet
                                               : name == "--help" ? options.help
                                               : name == "--version" ? options.version
                                                                  : options.impulses) = true;
            continue;
        }
        // A name listed here also needs a branch further down: the chain there has no final else,
        // so its value would be dropped without an error.
        const bool takesValue = name == "--bundle" || name == "--rate" || name == "--block" ||
            name == "--seconds" || name == "--device" || name == "--wav" || name == "--tone" || name == "--settle" ||
            name == "--impulse-log" || name == "--timeline";
        // Tested before the missing value, so that a misspelt option at the end of the line is
        // reported as unknown instead of as lacking a value.
        if (!takesValue)
        {
            error = "unknown argument '" + name + "'";
            return false;
        }
        if (i + 1 >= arguments.size())
        {
            error = name + " needs a value";
            return false;
        }
        // Moving i on keeps the loop from reading the value as an option name. Whatever follows is
        // taken, even with leading dashes: "--tone -5" gets as far as the range check and its
        // message.
        const std::string& value = arguments[++i];
        double parsed = 0.0;
        if (name == "--bundle" || name == "--wav" || name == "--device" || name == "--impulse-log" ||
            name == "--timeline")
        {
            // An empty string in Options stands for an option not given, so storing one would
            // quietly act as if, say, --bundle had been left out.
            if (value.empty())
            {
                error = name + " needs a value that is not empty";
                return false;
            }
            if (name == "--bundle")
                options.bundle = value;
            else if (name == "--wav")
                options.wav = value;
            else if (name == "--impulse-log")
                options.impulseLog = value;
            else if (name == "--timeline")
                options.timeline = value;
            else
            {
                // The choice of a device has its own flag, so it does not have to be read from the
                // id.
                options.selectDevice = true;
                options.device = value;
            }
        }
        else if (name == "--rate")
        {
            // The lower limit also keeps the rate from being zero, which the division by
            // options.rate after the loop relies on.
            if (!wholeNumber(value, 8000, 384000, options.rate))
            {
                error = "--rate needs a whole number of Hz from 8000 to 384000, not '" + value + "'";
                return false;
            }
        }
        else if (name == "--block")
        {
            if (!wholeNumber(value, 1, 8192, options.block))
            {
                error = "--block needs a whole number of frames from 1 to 8192, not '" + value + "'";
                return false;
            }
        }
        else if (name == "--seconds")
        {
            if (!number(value, parsed) || !(parsed > 0.0) || parsed > 86400.0)
            {
                error = "--seconds needs a number above 0 and at most 86400, not '" + value + "'";
                return false;
            }
            options.seconds = parsed;
        }
        else if (name == "--tone")
        {
            // Zero is refused because tone 0.0 in Options means that no tone is expected. The
            // upper limit depends on --rate, which may come later on the line, so it is tested
            // after the loop.
            if (!number(value, parsed) || !(parsed > 0.0))
            {
                error = "--tone needs a frequency in Hz above 0, not '" + value + "'";
                return false;
            }
            options.tone = parsed;
        }
        else if (name == "--settle")
        {
            // Unlike --seconds and --tone this takes 0, which leaves no settling time: breaks
            // count from the first sound on.
            if (!number(value, parsed) || parsed < 0.0)
            {
                error = "--settle needs a number of seconds, 0 or more, not '" + value + "'";
                return false;
            }
            options.settle = parsed;
        }
    }
    // From here on the rules combine options and need their final values. At 48000 Hz a tone of
    // 23999 passes and 24000 is refused.
    if (options.tone > 0.0 && options.tone >= options.rate / 2.0)
    {
        error = "--tone must lie below half the host rate (" + std::to_string(options.rate / 2) + " Hz)";
        return false;
    }
    if (!options.impulseLog.empty() && !options.impulses)
    {
        error = "--impulse-log matches the impulses heard: it needs --impulses";
        return false;
    }
    // --impulse-log needs no mention: it was refused above unless --impulses is there too, and
    // that is refused here. --rate, --block and --device remain allowed with --list.
    if (options.list && (!options.wav.empty() || options.tone > 0.0 || options.impulses || !options.timeline.empty()))
    {
        error = "--list processes no audio: it takes no --wav, --tone, --impulses or --timeline";
        return false;
    }
    // The plug-in plays nothing at all when one block needs more of the device's audio
    // than its ring holds.
    const double need = std::ceil(double(options.block) * DISTRHO::kDeviceRate / options.rate);
    // need is the device frames that one host block uses up, rounded up since part of a frame
    // still takes a whole one. At a host rate a quarter of the device's, 512 host frames need 2048
    // device frames. A block that needs exactly the whole ring still passes.
    if (need > DISTRHO::kRingFrames)
    {
        error = "blocks of " + std::to_string(options.block) + " frames at " + std::to_string(options.rate) +
                " Hz need " + std::to_string(uint32_t(need)) + " frames of the LZ-3's audio each, more than the "
                "plug-in holds (" + std::to_string(DISTRHO::kRingFrames) +
                "); give a smaller --block or a higher --rate";
        return false;
    }
    return true;
}

} // namespace lz3check
