/*
 * Points the stderr descriptor at a temporary file on construction; finish() points it back and
 * reads the file, and the destructor does so if finish() was not called.
 */
#include "stderr_capture.h"

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define fileno _fileno
#define close _close
#else
#include <unistd.h>
#endif

namespace lz3host {

StderrCapture::StderrCapture() : file(std::tmpfile())
{
    std::fflush(stderr);
    if (file != nullptr)
        saved = dup(fileno(stderr));
    if (saved >= 0)
        dup2(fileno(file), fileno(stderr));
}

StderrCapture::~StderrCapture()
{
    std::string ignored;
    finish(ignored);
    if (file != nullptr)
        std::fclose(file);
}

bool StderrCapture::finish(std::string& text)
{
    // After a first successful call saved is -1, so another returns false and leaves text alone.
    if (saved < 0)
        return false;
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    saved = -1;
    text.clear();
    std::rewind(file);
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    return true;
}

} // namespace lz3host
