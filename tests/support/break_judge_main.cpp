// Judges one real-time run's breaks (see break_judge.h for the rules).
//
//   break_judge TIMELINE --witness LOG --cpus LIST [--recorder REPORT] [--counted [--period-ms MS]]
//
// TIMELINE: lz3-check --timeline's file; LOG: stall_witness's log (a missing file holds
// no stall); LIST: the audio processors ("6,7"); REPORT: recording_check's report of a
// recorder beside the run. Prints a line per break and the verdict; exits 0 (pass),
// 1 (an unexcused break), 3 (inconclusive: the source broke), 2 (bad arguments or
// files). With --counted, the end-to-end tests' verdict (judgeUncounted): only a break
// the reader did not count fails, one of them excused by a stall longer than the audio
// system's period, MS.
#include "break_judge.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    std::string timelinePath, witnessPath, cpuList, recorderPath;
    bool counted = false;
    double periodMs = 0.0;
    bool ok = argc >= 2;
    if (ok)
        timelinePath = argv[1];
    for (int i = 2; ok && i < argc; i += 2)
    {
        const std::string name = argv[i];
        if (name == "--counted")
        {
            counted = true;
            --i;
            continue;
        }
        ok = i + 1 < argc;
        if (!ok)
            break;
        if (name == "--witness")
            witnessPath = argv[i + 1];
        else if (name == "--cpus")
            cpuList = argv[i + 1];
        else if (name == "--recorder")
            recorderPath = argv[i + 1];
        else if (name == "--period-ms")
            ok = (periodMs = std::atof(argv[i + 1])) > 0.0;
        else
            ok = false;
    }
    std::set<int> cpus;
    if (!ok || witnessPath.empty() || !lz3judge::parseCpus(cpuList, cpus) || (periodMs > 0.0 && !counted))
    {
        std::fprintf(stderr, "usage: break_judge TIMELINE --witness LOG --cpus LIST [--recorder REPORT] "
                             "[--counted [--period-ms MS]]\n");
        return 2;
    }
    std::string error;
    lz3check::Timeline timeline;
    std::ifstream timelineIn(timelinePath);
    if (!timelineIn || !lz3check::readTimeline(timelineIn, timeline, error))
    {
        std::fprintf(stderr, "break_judge: %s: %s\n", timelinePath.c_str(), timelineIn ? error.c_str() : "cannot read it");
        return 2;
    }
    lz3judge::Witness witness;
    std::ifstream witnessIn(witnessPath);
    const bool witnessed = witnessIn.is_open();
    if (witnessed && !lz3judge::readWitness(witnessIn, witness, error))
    {
        std::fprintf(stderr, "break_judge: %s: %s\n", witnessPath.c_str(), error.c_str());
        return 2;
    }
    if (!witnessed)
        std::printf("judge: note: no witness log %s: no stall excuses anything\n", witnessPath.c_str());
    lz3judge::Recorder recorder;
    if (!recorderPath.empty())
    {
        std::ifstream recorderIn(recorderPath);
        if (!recorderIn || !lz3judge::readRecorder(recorderIn, recorder, error))
        {
            std::fprintf(stderr, "break_judge: %s: %s\n", recorderPath.c_str(),
                         recorderIn ? error.c_str() : "cannot read it");
            return 2;
        }
    }
    const lz3judge::Recorder* beside = recorderPath.empty() ? nullptr : &recorder;
    const lz3judge::Judgement j = counted ? lz3judge::judgeUncounted(timeline, witness, cpus, beside, periodMs * 1e-3)
                                          : lz3judge::judge(timeline, witness, cpus, beside);
    for (const std::string& line : j.lines)
        std::printf("judge: %s\n", line.c_str());
    std::printf("judge: %s\n", lz3judge::verdictName(j.verdict));
    return int(j.verdict);
}
