// A tiny check runner for the host harness: the harness is also cross-compiled for
// Windows, where no test framework is installed. Each check prints one line,
// "PASS group/name" or "FAIL group/name", followed on failure by the reasons.
#pragma once

#include "text_format.h"

#include "pluginterfaces/base/funknown.h"

#include <cstdio>
#include <string>
#include <vector>

namespace lz3host {

class Check
{
public:
    // Records a failure unless `ok`; `what` says what the host saw and expected.
    bool expect(bool ok, const std::string& what);
    bool expectResult(Steinberg::tresult got, Steinberg::tresult want, const std::string& call);
    bool expectEqual(const std::string& got, const std::string& want, const std::string& what);
    bool expectEqual(long long got, long long want, const std::string& what);
    bool expectBytes(const void* got, const void* want, size_t size, const std::string& what);

    bool failed() const { return !failures.empty(); }
    const std::vector<std::string>& reasons() const { return failures; }

private:
    std::vector<std::string> failures;
};

struct CheckCase
{
    const char* name;
    void (*run)(Check&);
};

// Runs every case of one group and prints its lines; returns the number of failures.
int runGroup(const char* group, const CheckCase* cases, size_t count);

template <size_t N>
int runGroup(const char* group, const CheckCase (&cases)[N])
{
    return runGroup(group, cases, N);
}

// How many checks ran in this process.
int checksRun();

std::string resultName(Steinberg::tresult result);
std::string hexBytes(const void* data, size_t size);
std::string printable(const std::string& bytes);

} // namespace lz3host
