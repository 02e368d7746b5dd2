// Read by ThreadSanitizer at start-up in the test programs that talk to PulseAudio.
// libpulse is not instrumented: it recycles packets and shared-memory blocks between
// the threads of separate connections through lock-free lists whose atomics the
// sanitizer cannot see, so the memcpy calls it makes would be reported as races.
// Only calls made from inside libpulse are exempt; our own accesses stay checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libpulsecommon\n"
           "called_from_lib:libpulse.so\n";
}
