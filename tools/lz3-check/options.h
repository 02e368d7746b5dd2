// lz3-check's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lz3check {

struct Options
{
    std::string bundle;  // empty: the bundle is searched for
    uint32_t rate = 48000;
    uint32_t block = 512;
    double seconds = 10.0;
    bool selectDevice = false;
    std::string device;
    bool list = false;
    std::string wav;
    double tone = 0.0;    // Hz; 0: no tone expected
    double settle = 0.25; // s after the first sound in which breaks do not fail a run
    bool impulses = false;
    std::string impulseLog;  // the source's log of the impulses it sent; empty: none
    std::string timeline;    // where to write the run's timeline; empty: nowhere
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program name; false with a message saying what is
// wrong and what to give instead.
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

// The synopsis, shown with an argument error, and the whole text of --help.
const char* usageLines();
const char* usage();

} // namespace lz3check
