// What the process writes to its standard error, the plug-in's diagnostic lines
// included: they go to the same file descriptor, which is sent to a file meanwhile.
#pragma once

#include <cstdio>
#include <string>

namespace lz3host {

class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Gives standard error back and returns what was written since the capture began;
    // false when it could not be captured.
    bool finish(std::string& text);

private:
    std::FILE* file = nullptr;
    int saved = -1;
};

} // namespace lz3host
