// What lz3-check needs of the operating system; one file per platform implements it.
// Paths and texts are UTF-8 on both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lz3check {

// The program's arguments after its name.
std::vector<std::string> programArguments(int argc, char** argv);

// The folder that holds this program.
std::string programFolder();

// Where hosts look for VST3 bundles: the user's folder first, then the system's.
std::vector<std::string> standardBundleFolders();

std::string parentFolder(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);
bool pathExists(const std::string& path);

std::FILE* openForWriting(const std::string& path);
std::FILE* openForReading(const std::string& path);

// Plain line ends on standard output, whatever the platform.
void prepareStandardOutput();
bool isTerminal(std::FILE* stream);

// A monotonic clock in nanoseconds: CLOCK_MONOTONIC on Linux, the performance counter
// on Windows (which Wine reads from CLOCK_MONOTONIC_RAW).
int64_t monotonicNanos();
// Which of the two clocks in a source's impulse log monotonicNanos reads: 0 for
// CLOCK_MONOTONIC, 1 for CLOCK_MONOTONIC_RAW.
int impulseLogClock();

// For the audio thread, as hosts do: the highest priority the system grants, timers
// precise to a millisecond until finishAudioThread, and the name "lz3-check audio".
// Failure is no error: the run goes on.
void prepareAudioThread();
void finishAudioThread();

} // namespace lz3check
