/*
 * Turns a list of states into one run of NUL-ended tokens and reads such a run back. Writing
 * builds the whole text in memory and passes it to writeWholeText, which copes with short writes.
 * Reading loops in readStateChunk, which gives each piece to StateChunkReader::feed; feed cuts it
 * into tokens, endToken tracks sections and pairs, and accepted pairs go straight to the callback.
 * The reader keeps its unfinished token, slot and section between pieces, so it does not matter
 * where a read ends.
 */
#include "state_chunk.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "diagnostics.hpp"

namespace DISTRHO {

using Steinberg::int32;
using Steinberg::kInternalError;
using Steinberg::kInvalidArgument;
using Steinberg::kResultOk;
using Steinberg::tresult;

namespace {

const char kStateBegin[] = "__dpf_state_begin__";
const char kStateEnd[] = "__dpf_state_end__";
const char kParametersBegin[] = "__dpf_parameters_begin__";
const char kParametersEnd[] = "__dpf_parameters_end__";
const char kProgram[] = "__dpf_program__";

constexpr char kSeparator = '\xff';
constexpr uint8_t kTerminator = 0xFE;

}  // namespace

bool isChunkSafeValue(const std::string& value)
{
    // The emptiness test also guards value[0]. 0xFE matters at the front only: 'a' followed by
    // 0xFE passes, the reverse order fails.
    return value.find(kSeparator) == std::string::npos && value.find('\0') == std::string::npos &&
           (value.empty() || static_cast<uint8_t>(value[0]) != kTerminator);
}

tresult writeWholeText(Steinberg::IBStream* stream, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const int32 remaining =
            static_cast<int32>(std::min<size_t>(text.size() - done, std::numeric_limits<int32>::max()));
        // Starting at -1 makes a stream that reports success without setting the count fail the
        // check below. A count of 0 fails too, as it would repeat this loop forever.
        int32 written = -1;
        const tresult result = stream->write(const_cast<char*>(&text[done]), remaining, &written);
        KIT_CHECK_VALUE_RETURN(result == kResultOk, result, result);
        KIT_CHECK_VALUE_RETURN(written > 0 && written <= remaining, written, kInternalError);
        done += static_cast<size_t>(written);
    }
    return kResultOk;
}

tresult writeStateChunk(Steinberg::IBStream* stream, std::vector<StateEntry> states)
{
    KIT_CHECK_RETURN(stream != nullptr, kInvalidArgument);

    std::string text;
    if (states.empty()) {
        text.assign(1, '\0');
    } else {
        // The list came by value, so sorting leaves the caller's order alone, and the same states
        // give the same bytes in whatever order they arrive.
        std::sort(states.begin(), states.end(),
                  [](const StateEntry& a, const StateEntry& b) { return a.key < b.key; });
        text = kStateBegin;
        text += kSeparator;
        for (const StateEntry& state : states) {
            text += state.key;
            text += kSeparator;
            if (isChunkSafeValue(state.value))
                text += state.value;
            else
                kitError("state '%s' saved empty: its value cannot be stored in the chunk", state.key.c_str());
            text += kSeparator;
        }
        text += kStateEnd;
        text += kSeparator;
        // Follows a separator, so it stands where a token would begin. One state a=1 gives: begin
        // marker, NUL, a, NUL, 1, NUL, end marker, NUL, 0xFE, NUL.
        text += static_cast<char>(kTerminator);
        std::replace(text.begin(), text.end(), kSeparator, '\0');
        text += '\0';
    }

    return writeWholeText(stream, text);
}

// The key list is held by reference and must outlive the reader.
StateChunkReader::StateChunkReader(const std::vector<std::string>& stateKeys, Apply apply)
    : stateKeys(stateKeys), apply(std::move(apply))
{
}

StateChunkReader::Status StateChunkReader::feed(const uint8_t* bytes, size_t count)
{
    size_t i = 0;
    while (status == Status::needMore && i < count) {
        if (atTokenStart && bytes[i] == kTerminator) {
            status = Status::complete;
            break;
        }

        const void* const nul = std::memchr(bytes + i, 0, count - i);
        const size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : count;
        std::string& token = fillingKey ? key : value;
        // Checked before appending, so a token spread over many pieces cannot outgrow the limit
        // either; one of exactly the limit passes.
        if (token.size() + (end - i) > kChunkMaxTokenBytes) {
            kitError("state chunk refused: a token longer than %u bytes", static_cast<unsigned>(kChunkMaxTokenBytes));
            status = Status::rejected;
            break;
        }
        token.append(reinterpret_cast<const char*>(bytes + i), end - i);
        // Set even when no bytes were appended, so that a pair with an empty value still
        // completes.
        if (!fillingKey)
            valueSeen = true;

        if (end == count) {
            // The token goes on in the next piece.
            atTokenStart = false;
            break;
        }
        status = endToken();
        atTokenStart = true;
        i = end + 1;
    }
    return status;
}

// A token has just ended. Markers are recognised in the key slot only, whichever kind
// of token ended; a pair is complete once a value token has been seen after its key.
StateChunkReader::Status StateChunkReader::endToken()
{
    bool marker = true;
    if (key == kStateBegin) {
        KIT_CHECK_RETURN(section == Section::initial || section == Section::none, Status::rejected);
        section = Section::state;
    } else if (key == kStateEnd) {
        KIT_CHECK_RETURN(section == Section::state, Status::rejected);
        section = Section::none;
    } else if (key == kParametersBegin) {
        KIT_CHECK_RETURN(section == Section::initial || section == Section::none, Status::rejected);
        section = Section::parameters;
    } else if (key == kParametersEnd) {
        KIT_CHECK_RETURN(section == Section::parameters, Status::rejected);
        // Both begin markers need the initial or none section, so no section can open after this
        // one.
        section = Section::afterParameters;
    } else {
        marker = false;
    }

    if (!marker) {
        // After a key the slot flips to value and the key is kept; after its value it flips back
        // and the pair is handled. Markers do not flip it, so the token after a marker is a key
        // again.
        fillingKey = !fillingKey;
        if (!valueSeen)
            return Status::needMore;

        if (key == kProgram) {
            // Programs are not supported: the entry is checked for its place only.
            KIT_CHECK_RETURN(section == Section::initial, Status::rejected);
            // Leaving the initial section makes a second program entry fail, while state and
            // parameter sections may still open.
            section = Section::none;
        } else if (section == Section::state &&
                   std::find(stateKeys.begin(), stateKeys.end(), key) != stateKeys.end()) {
            // What can fail here is a 0xFF byte: feed has already cut at each NUL and stopped at a
            // leading 0xFE. A key that occurs twice is applied twice, in order.
            if (isChunkSafeValue(value))
                apply(key, value);
            else
                kitError("state '%s' not applied: its value cannot be stored back unchanged", key.c_str());
        }
        // Pairs in the parameter section (there are no parameters) and outside any
        // section are ignored.
    }

    key.clear();
    value.clear();
    valueSeen = false;
    return Status::needMore;
}

tresult readStateChunk(Steinberg::IBStream* stream, const std::vector<std::string>& stateKeys,
                       const StateChunkReader::Apply& apply)
{
    KIT_CHECK_RETURN(stream != nullptr, kInvalidArgument);

    StateChunkReader reader(stateKeys, apply);
    uint8_t buffer[kChunkReadBytes];
    for (;;) {
        int32 got = -1;
        const tresult result = stream->read(buffer, kChunkReadBytes, &got);
        KIT_CHECK_VALUE_RETURN(result == kResultOk, result, result);
        // A successful read of 0 bytes means the stream ended before the terminator, which is an
        // error.
        KIT_CHECK_VALUE_RETURN(got > 0 && got <= kChunkReadBytes, got, kInternalError);

        switch (reader.feed(buffer, static_cast<size_t>(got))) {
        case StateChunkReader::Status::complete:
            // The last read may have taken bytes beyond the terminator, so the stream's position
            // need not be the chunk's end.
            return kResultOk;
        case StateChunkReader::Status::rejected:
            return kInternalError;
        case StateChunkReader::Status::needMore:
            break;
        }
    }
}

}  // namespace DISTRHO
