#pragma once

// The persisted state chunk: a sequence of text tokens, each ended by one NUL byte.
//
//   [ "__dpf_program__" value ]                        never written by this kit
//   "__dpf_state_begin__"  { key value }  "__dpf_state_end__"
//   [ "__dpf_parameters_begin__" { symbol value } "__dpf_parameters_end__" ]
//   0xFE 0x00                                          the terminator where a token would begin
//
// No lengths, versions or checksums. A key or value travels unchanged only if it holds
// neither 0x00 nor 0xFF and does not begin with 0xFE: the writer separates tokens with
// 0xFF before turning every 0xFF into 0x00, and 0xFE at a token's start ends the chunk.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace DISTRHO {

struct StateEntry {
    std::string key;
    std::string value;
};

// Reads from a stream ask for at most this many bytes.
constexpr int32_t kChunkReadBytes = 511;

// A token longer than this is no state this kit could have written; the reader refuses
// it rather than let a stream of junk grow its memory without bound.
constexpr size_t kChunkMaxTokenBytes = 1 << 20;

// Whether a value can be written and read back unchanged.
bool isChunkSafeValue(const std::string& value);

// Writes every byte, call after call, until all are written. Answers kResultOk, the
// stream's failure code, or kInternalError when a write makes no progress.
Steinberg::tresult writeWholeText(Steinberg::IBStream* stream, const std::string& text);

// Writes the chunk for these states, keys in ascending byte order, until every byte is
// written. A value that the format cannot carry is written empty. Answers kResultOk,
// the stream's failure code, or kInternalError when a write makes no progress.
Steinberg::tresult writeStateChunk(Steinberg::IBStream* stream, std::vector<StateEntry> states);

// Walks a chunk delivered in pieces of any size; a token cut by one piece continues in
// the next. Each complete pair in the state section whose key is one of `stateKeys` and
// whose value is chunk-safe is handed to `apply` at once, in chunk order.
class StateChunkReader {
public:
    enum class Status { needMore, complete, rejected };
    using Apply = std::function<void(const std::string& key, const std::string& value)>;

    StateChunkReader(const std::vector<std::string>& stateKeys, Apply apply);

    // After `complete` or `rejected` the reader takes no more bytes.
    Status feed(const uint8_t* bytes, size_t count);

private:
    enum class Section { initial, none, state, parameters, afterParameters };

    Status endToken();

    const std::vector<std::string>& stateKeys;
    Apply apply;
    std::string key;
    std::string value;
    bool valueSeen = false;
    bool fillingKey = true;
    bool atTokenStart = true;
    Section section = Section::initial;
    Status status = Status::needMore;
};

// Reads the chunk from the stream in reads of at most kChunkReadBytes and applies its
// state entries. Answers kResultOk at the terminator; the stream's failure code when a
// read fails; kInternalError when the stream ends before the terminator or the chunk
// breaks the section rules. Entries applied before a failure stay applied.
Steinberg::tresult readStateChunk(Steinberg::IBStream* stream, const std::vector<std::string>& stateKeys,
                                  const StateChunkReader::Apply& apply);

}  // namespace DISTRHO
