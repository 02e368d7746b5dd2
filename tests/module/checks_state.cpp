// The state chunk as hosts store and return it: the exact bytes written, the same
// chunk read through any read size, and streams and chunks that go wrong.
#include "groups.h"
#include "host.h"

#include <cstdint>
#include <initializer_list>

namespace lz3host {
namespace {

// The lengths of these markers fix the offsets used below: the begin marker and its NUL take 20
// bytes, "device" and its NUL 7, so a value starts at offset 27.
const std::string kBegin = "__dpf_state_begin__";
const std::string kEnd = "__dpf_state_end__";
const std::string kParamsBegin = "__dpf_parameters_begin__";
const std::string kParamsEnd = "__dpf_parameters_end__";
const std::string kProgram = "__dpf_program__";
// The length is passed because the text holds a NUL: built from the literal alone, the string
// would end there and lose its second byte.
const std::string kTerminator("\xFE\0", 2);
const std::string kPrevious = "previous-device";
// Exactly 40 bytes long. The chunk size of 88 and the failure offsets in the checks below are
// worked out from that length and must change with it.
const std::string kId40 = "alsa_input.usb-Orbask_Selvora_LZ-3-00.an";

// Each token followed by its NUL.
std::string tokens(std::initializer_list<std::string> list)
{
    std::string out;
    for (const std::string& t : list)
        out.append(t).push_back('\0');
    return out;
}

// The selection as the plug-in reports it. When getState fails or writes a chunk
// that does not read back as one value, a text beginning with NUL, which no id can.
std::string selection(Instance& plugin)
{
    tresult r;
    const std::string chunk = plugin.state(&r);
    std::string id;
    // An empty id that parses is returned as an empty text, so "nothing selected" stays distinct
    // from the failure text, which starts with NUL.
    if (r != kResultOk || !parseChunk(chunk, id))
        return std::string(1, '\0') + "unreadable: " + resultName(r) + ", " + std::to_string(chunk.size())
            + " bytes: " + printable(chunk.substr(0, 120));
    return id;
}

// Tells the two kinds of text that selection returns apart. Empty counts as readable, and has to
// be tested before the first character is looked at.
bool readable(const std::string& selected)
{
    return selected.empty() || selected[0] != '\0';
}

// Puts a known, non-empty id in place before a case. A chunk that changes nothing then leaves
// kPrevious, while one that clears the selection leaves "", so the two outcomes can't be confused.
// Callers give up when it fails, since later comparisons would mean nothing.
bool reset(Check& c, Instance& plugin)
{
    return c.expectResult(plugin.load(chunkFor(kPrevious)), kResultOk, "setState of the starting chunk");
}

// Calls setState on a stream of its own that hands out at most `limit` bytes per read; the checks
// use 0 for no limit.
tresult loadWith(Instance& plugin, const std::string& chunk, int32 limit, MemoryStream* observed = nullptr)
{
    MemoryStream stream(chunk);
    stream.limit = limit;
    const tresult r = plugin.component()->setState(&stream);
    if (observed != nullptr)
    {
        // The stream ends with this call, so its counters are copied out. Only these three fields
        // are set; the data of `observed` stays as the caller left it.
        observed->position = stream.position;
        observed->reads = stream.reads;
        observed->largestRequest = stream.largestRequest;
    }
    return r;
}

// Repeats a to z, so neighbouring bytes differ and a piece lost or doubled where two reads meet
// changes the text, unless its length is a multiple of 26.
std::string longId(size_t n)
{
    std::string id;
    for (size_t i = 0; i < n; ++i)
        id.push_back(static_cast<char>('a' + i % 26));
    return id;
}

// Deterministic so that a failure can be replayed.
struct Random
{
    // Must start as something other than 0: the shifts and XORs below turn 0 into 0, and the
    // sequence would stay there.
    uint32_t state;
    uint32_t next()
    {
        // One xorshift step on 32 bits, with bits shifted out at the top dropped. From state 1,
        // the first line gives 8193, the second leaves it, and the third gives 270369.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Gives 0 to n - 1, so n must not be 0. Each call advances the sequence, so adding or removing
    // one changes the chunks made after it.
    uint32_t below(uint32_t n) { return next() % n; }
};

void nothingSelected(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    // Spelled out byte by byte instead of built with chunkFor, so an error in that helper can't
    // hide here. The parts are 20 bytes of begin marker, 7 of key, 1 for the empty value's NUL, 18
    // of end marker and 2 of terminator: 48.
    static const unsigned char expected[48] = {
        '_', '_', 'd', 'p', 'f', '_', 's', 't', 'a', 't', 'e', '_', 'b', 'e', 'g', 'i', 'n', '_', '_', 0,
        'd', 'e', 'v', 'i', 'c', 'e', 0, 0,
        '_', '_', 'd', 'p', 'f', '_', 's', 't', 'a', 't', 'e', '_', 'e', 'n', 'd', '_', '_', 0, 0xFE, 0};
    tresult r;
    const std::string chunk = plugin.state(&r);
    c.expectResult(r, kResultOk, "getState");
    // The bytes are compared only once the size is right, because the comparison reads 48 bytes
    // from the chunk.
    if (c.expectEqual(static_cast<long long>(chunk.size()), 48, "chunk size"))
        c.expectBytes(chunk.data(), expected, 48, "chunk");
}

void selectedId(Check& c)
{
    // The second instance is given no state; its selection must stay empty, which shows that a
    // load in one instance doesn't reach the other.
    Instance plugin, other;
    if (!plugin.ready(c) || !other.ready(c))
        return;
    c.expectResult(plugin.load(chunkFor(kId40)), kResultOk, "setState with a 40-byte id");
    tresult r;
    const std::string chunk = plugin.state(&r);
    c.expectResult(r, kResultOk, "getState");
    c.expectEqual(static_cast<long long>(chunk.size()), 88, "chunk size");
    c.expect(chunk.compare(27, 40, kId40) == 0, "the id is not at offset 27: " + printable(chunk));
    c.expect(chunk == chunkFor(kId40), "chunk is " + printable(chunk));
    c.expectEqual(selection(other), "", "the other instance's selection");

    // Loaded over the 40-byte id, so this shows that an empty value removes a selection rather
    // than being skipped.
    c.expectResult(plugin.load(chunkFor("")), kResultOk, "setState of the 48-byte chunk");
    c.expectEqual(selection(plugin), "", "selection after loading the 48-byte chunk");
}

// The same chunk loads the same whatever the stream delivers per read, a token cut
// anywhere, and nothing is read past the read that holds the terminator.
void readSizes(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    // The 700-byte id can't fit in a single read of 511 bytes. The third holds the terminator's
    // 0xFE inside a value, where it must count as an ordinary byte; its literal is split because
    // "cd" would otherwise be read as more hex digits.
    const std::string ids[] = {kId40, longId(700), std::string("ab\xFE" "cd"), ""};
    // Several sizes end a read next to a boundary: 19 and 20 before and after the begin marker's
    // NUL, 26 and 27 around the key's NUL, 28 after an empty value, 47 after the 0xFE of the
    // 48-byte chunk, and 510 to 512 around the largest request allowed.
    const int32 limits[] = {0, 1, 2, 3, 5, 19, 20, 26, 27, 28, 47, 510, 511, 512};
    for (const std::string& id : ids)
    {
        const std::string chunk = chunkFor(id);
        // The junk after the chunk gives a reader that goes too far something to read, so its
        // position shows the excess.
        const std::string stored = chunk + std::string(2000, 'J');
        for (int32 limit : limits)
        {
            const std::string at = format("id of %zu bytes, reads of at most %d: ", id.size(), limit);
            if (!reset(c, plugin))
                return;
            MemoryStream seen;
            c.expectResult(loadWith(plugin, stored, limit, &seen), kResultOk, at + "setState");
            c.expectEqual(selection(plugin), id, at + "selection");
            c.expect(seen.largestRequest <= 511, at + format("asked for %d bytes in one read", seen.largestRequest));
            // This is the offset just past 0xFE, without the NUL that follows. The read that
            // delivers 0xFE starts at or before it, so it ends below terminatorEnd + perRead. For
            // an 88-byte chunk read by 20, the end is 87, the fifth read stops at 100, which is
            // below 107, and a sixth would reach 120.
            const int64 terminatorEnd = static_cast<int64>(chunk.size()) - 1;
            const int64 perRead = limit > 0 ? std::min(limit, 511) : 511;
            c.expect(seen.position < terminatorEnd + perRead,
                     at + format("read up to offset %lld, past the read that held the terminator",
                                 static_cast<long long>(seen.position)));
        }
    }
}

void failingStreams(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    const std::string chunk = chunkFor(kId40);
    struct Case { const char* what; int64 failAt; int32 limit; bool applied; };
    // An entry takes effect once its value's NUL has arrived, and a later failure doesn't undo it.
    // With the 40-byte id that NUL is at offset 67: failing at 47 leaves the previous id, failing
    // at 71 or at 86, where 0xFE stands, leaves the new one.
    const Case cases[] = {
        {"first read fails", 0, 0, false},
        {"fails inside the begin marker", 10, 4, false},
        {"fails inside the value", 27 + 20, 3, false},
        {"fails after the value", 27 + 40 + 4, 1, true},
        {"fails just before the terminator", 86, 1, true},
    };
    for (const Case& k : cases)
    {
        if (!reset(c, plugin))
            return;
        MemoryStream stream(chunk);
        stream.failAt = k.failAt;
        stream.limit = k.limit;
        // Differs from the kInternalError given for a malformed chunk, so the check can tell that
        // the stream's own code is passed on.
        stream.failCode = kOutOfMemory;
        c.expectResult(plugin.component()->setState(&stream), kOutOfMemory, std::string("setState, ") + k.what);
        c.expectEqual(selection(plugin), k.applied ? kId40 : kPrevious, std::string("selection, ") + k.what);
    }

    // A stream that claims to have delivered more than it was asked for.
    for (int32 limit : {0, 1})
    {
        if (!reset(c, plugin))
            return;
        MemoryStream liar(chunk);
        liar.overstate = true;
        liar.limit = limit;
        // The answer is left open here; what matters is that the selection is one of the two whole
        // ids and not something made from bytes that were never delivered.
        plugin.component()->setState(&liar);
        const std::string now = selection(plugin);
        c.expect(now == kPrevious || now == kId40,
                 format("after a stream overstating its reads (limit %d) the selection is ", limit) + printable(now));
    }
}

// Every cut of a chunk before its terminator: entries complete before the cut are
// applied, and the answer is kInternalError.
void cutChunks(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    const std::string chunk = chunkFor(kId40);
    // 27 + 40 + 1 = 68. A cut of 67 bytes has the whole id but not its NUL, so the previous
    // selection must stay; one byte more applies it.
    const size_t valueEnd = 27 + kId40.size() + 1;
    // 87 of 88 bytes: 0xFE alone at the start of a token ends the chunk, so losing only the final
    // NUL still gives kResultOk.
    const size_t terminatorEnd = chunk.size() - 1;
    for (int32 limit : {0, 1})
    {
        for (size_t cut = 0; cut < chunk.size(); ++cut)
        {
            if (!reset(c, plugin))
                return;
            const std::string at = format("first %zu bytes, reads of at most %d: ", cut, limit);
            const tresult r = loadWith(plugin, chunk.substr(0, cut), limit);
            c.expectResult(r, cut >= terminatorEnd ? kResultOk : kInternalError, at + "setState");
            c.expectEqual(selection(plugin), cut >= valueEnd ? kId40 : kPrevious, at + "selection");
        }
    }
}

void chunkGrammar(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    const std::string a = "device-a", b = "device-b";
    // The answer and the selection are separate expectations, since a chunk can be refused after
    // one of its entries has been applied.
    struct Case { const char* what; std::string chunk; tresult want; std::string selected; };
    // Entries take effect in order, and reading stops at the first error. In "state begin inside
    // the state section", device-a is applied, the second begin marker is refused, and device-b is
    // never reached: kInternalError with device-a selected. Unknown keys, pairs outside a state
    // section and a key cut short by the terminator are passed over without an error.
    const Case cases[] = {
        {"terminator only", kTerminator, kResultOk, kPrevious},
        {"empty stream", "", kInternalError, kPrevious},
        {"single NUL", std::string(1, '\0'), kInternalError, kPrevious},
        {"end marker first", tokens({kEnd, kBegin, "device", a, kEnd}) + kTerminator, kInternalError, kPrevious},
        {"two state sections", tokens({kBegin, "device", a, kEnd, kBegin, "device", b, kEnd}) + kTerminator,
         kResultOk, b},
        {"other keys around the device", tokens({kBegin, "alpha", "1", "device", a, "zeta", "2", kEnd}) + kTerminator,
         kResultOk, a},
        {"section without the device", tokens({kBegin, "other", "x", kEnd}) + kTerminator, kResultOk, kPrevious},
        {"keys that differ from the device key",
         tokens({kBegin, "Device", a, "device ", a, "devic", a, "devicee", a, kEnd}) + kTerminator, kResultOk, kPrevious},
        {"empty value clears", tokens({kBegin, "device", "", kEnd}) + kTerminator, kResultOk, ""},
        {"parameter section after the states",
         tokens({kBegin, "device", a, kEnd, kParamsBegin, "gain", "0.5", "device", b, kParamsEnd}) + kTerminator,
         kResultOk, a},
        {"program entry first", tokens({kProgram, "3", kBegin, "device", a, kEnd}) + kTerminator, kResultOk, a},
        {"program entry after a section", tokens({kBegin, "device", a, kEnd, kProgram, "1"}) + kTerminator,
         kInternalError, a},
        {"second program entry", tokens({kProgram, "1", kProgram, "2", kBegin, "device", a, kEnd}) + kTerminator,
         kInternalError, kPrevious},
        {"state begin inside the state section", tokens({kBegin, "device", a, kBegin, "device", b, kEnd}) + kTerminator,
         kInternalError, a},
        {"state end outside the state section", tokens({kBegin, kEnd, kEnd}) + kTerminator, kInternalError, kPrevious},
        {"parameter end outside the parameter section", tokens({kParamsEnd, kBegin, "device", a, kEnd}) + kTerminator,
         kInternalError, kPrevious},
        {"parameter begin inside the state section", tokens({kBegin, kParamsBegin, kParamsEnd, kEnd}) + kTerminator,
         kInternalError, kPrevious},
        {"pair outside any section", tokens({"device", a, kBegin, kEnd}) + kTerminator, kResultOk, kPrevious},
        {"key without its value", tokens({kBegin, "device"}) + kTerminator, kResultOk, kPrevious},
        {"everything after the terminator", chunkFor(a) + chunkFor(b) + tokens({kEnd}), kResultOk, a},
    };
    for (const Case& k : cases)
    {
        // The outcome must not depend on how tokens are split: reads without a limit, single
        // bytes, and 4 bytes, which cut most markers in the middle.
        for (int32 limit : {0, 1, 4})
        {
            if (!reset(c, plugin))
                return;
            const std::string at = format("%s, reads of at most %d: ", k.what, limit);
            c.expectResult(loadWith(plugin, k.chunk, limit), k.want, at + "setState");
            c.expectEqual(selection(plugin), k.selected, at + "selection");
        }
    }
}

// A value holding 0xFF cannot be written back in this format (the writer's separator
// becomes NUL); whatever the plug-in does with it, what it writes must read back.
void valuesThatCannotBeWritten(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    for (const std::string& value : {std::string("ab\xFF" "cd"), std::string("\xFF"), std::string("x\xFF")})
    {
        if (!reset(c, plugin))
            return;
        // Either answer is accepted and shown only in the message; the requirement is on the chunk
        // written afterwards.
        const tresult r = plugin.load(chunkFor(value));
        const std::string now = selection(plugin);
        c.expect(readable(now), "value " + printable(value) + " (" + resultName(r) + "): the plug-in then wrote "
                                    + printable(now));
    }
}

// Megabytes of junk: a clear answer and a plug-in that still works. A token over 1 MiB
// is refused as a whole (kInternalError), and nothing from that token on is applied.
void oversizedChunks(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    // Four times the 1 MiB limit on a token, so the cases don't depend on the exact byte at which
    // a token becomes too long.
    const size_t big = 4u << 20;
    Random random{20240611u};
    std::string noise(big, '\0');
    for (char& ch : noise)
        ch = static_cast<char>(random.next());

    struct Case { const char* what; std::string chunk; tresult want; std::string selected; };
    // The last case and the 4 MiB key before the device differ only in order: an entry ahead of
    // the oversized token is kept, one behind it is not. The run of NULs holds no long token but
    // has no terminator either, so it fails like other chunks that stop early.
    const Case cases[] = {
        {"4 MiB without a NUL", std::string(big, 'A'), kInternalError, kPrevious},
        {"4 MiB of NULs", std::string(big, '\0'), kInternalError, kPrevious},
        {"4 MiB key in the state section",
         tokens({kBegin, std::string(big, 'k'), "v", "device", "device-a", kEnd}) + kTerminator,
         kInternalError, kPrevious},
        {"4 MiB value", tokens({kBegin, "device", std::string(big, 'x'), kEnd}) + kTerminator,
         kInternalError, kPrevious},
        {"device applied before a 4 MiB key",
         tokens({kBegin, "device", "device-a", std::string(big, 'k'), "v", kEnd}) + kTerminator,
         kInternalError, "device-a"},
    };
    for (const Case& k : cases)
    {
        if (!reset(c, plugin))
            return;
        const tresult r = plugin.load(k.chunk);
        const std::string now = selection(plugin);
        c.expectResult(r, k.want, std::string("setState, ") + k.what);
        // The comparison uses the whole selection; only the message is cut to 60 bytes, as a wrong
        // one could be megabytes long.
        c.expect(now == k.selected, std::string("selection, ") + k.what + ": " + printable(now.substr(0, 60)));
    }

    if (!reset(c, plugin))
        return;
    // Random bytes may hold 0xFE right after a NUL, which ends the chunk properly, or may not get
    // that far, so both answers are allowed.
    const tresult r = plugin.load(noise);
    c.expect(r == kResultOk || r == kInternalError, "4 MiB of random bytes: setState answered " + resultName(r));
    c.expect(readable(selection(plugin)), "4 MiB of random bytes: the plug-in then wrote " + printable(selection(plugin)));
}

// Random chunks, some of raw bytes, most built from the format's own tokens: the
// plug-in answers kResultOk or kInternalError, reads them the same through any read
// size, and afterwards still writes a chunk that reads back.
void randomChunks(Check& c)
{
    Instance whole, pieces;
    if (!whole.ready(c) || !pieces.ready(c))
        return;
    Random random{0x4C5A3369u};
    // The number of entries must match the 8 given to below where one is picked. The empty text
    // becomes an empty key or value once its NUL is added.
    const std::string vocabulary[] = {kBegin, kEnd, kParamsBegin, kParamsEnd, kProgram, "device", "", kPrevious};
    int mismatches = 0;
    // Ends after five failing chunks, so one fault doesn't fill the report with hundreds of
    // similar messages.
    for (int i = 0; i < 400 && mismatches < 5; ++i)
    {
        std::string chunk;
        if (i % 5 == 0)
        {
            const uint32_t n = random.below(600);
            for (uint32_t j = 0; j < n; ++j)
                chunk.push_back(static_cast<char>(random.next()));
        }
        else
        {
            const uint32_t count = random.below(14);
            for (uint32_t t = 0; t < count; ++t)
            {
                // 0 to 5 pick a token from the vocabulary, 6 to 8 make 1 to 8 lowercase letters,
                // and 9 makes 1 to 8 raw bytes, which can include NUL and 0xFE.
                const uint32_t kind = random.below(10);
                if (kind < 6)
                    chunk += vocabulary[random.below(8)];
                else
                    for (uint32_t j = 1 + random.below(8); j > 0; --j)
                        chunk.push_back(static_cast<char>(kind == 9 ? random.next() : 'a' + random.below(26)));
                // About one token in twelve goes without its NUL and runs into the next, giving
                // near misses such as a marker with letters stuck to it.
                if (random.below(12) != 0)
                    chunk.push_back('\0');
            }
            // About a quarter of these chunks get no terminator here, so the early end of the
            // stream is covered too.
            if (random.below(4) != 0)
                chunk += kTerminator;
        }
        // About half the limits are 1 to 8, which split nearly every token; the others range from
        // 1 to 600, beyond the 511 bytes of the largest request.
        const int32 limit = 1 + static_cast<int32>(random.below(random.below(2) ? 8 : 600));
        // Both instances need the same starting selection, or a chunk that applies nothing would
        // look like a difference between the read sizes.
        if (!reset(c, whole) || !reset(c, pieces))
            return;
        const tresult r1 = whole.load(chunk);
        const tresult r2 = loadWith(pieces, chunk, limit);
        const std::string s1 = selection(whole), s2 = selection(pieces);
        const std::string at = format("random chunk %d (%zu bytes: %s): ", i, chunk.size(),
                                      hexBytes(chunk.data(), std::min<size_t>(chunk.size(), 48)).c_str());
        bool ok = c.expect(r1 == kResultOk || r1 == kInternalError, at + "setState answered " + resultName(r1));
        // The check stands before `&& ok` so that it still runs, and reports, after an earlier one
        // has failed.
        ok = c.expect(readable(s1), at + "the plug-in then wrote " + printable(s1)) && ok;
        ok = c.expect(r1 == r2 && s1 == s2,
                      at + format("whole: %s, \"%s\"; reads of at most %d: %s, \"%s\"", resultName(r1).c_str(),
                                  printable(s1).c_str(), limit, resultName(r2).c_str(), printable(s2).c_str())) && ok;
        mismatches += ok ? 0 : 1;
    }
}

void writingStreams(Check& c)
{
    Instance plugin;
    if (!plugin.ready(c))
        return;
    c.expectResult(plugin.load(chunkFor(kId40)), kResultOk, "setState with a 40-byte id");
    const std::string expected = chunkFor(kId40);

    // A stream may take fewer bytes than offered; getState has to go on from where the write
    // stopped until all 88 bytes are out.
    for (int32 limit : {1, 2, 7})
    {
        MemoryStream stream;
        stream.limit = limit;
        c.expectResult(plugin.component()->getState(&stream), kResultOk, format("getState, writes of at most %d", limit));
        c.expect(stream.data == expected, format("writes of at most %d gave ", limit) + printable(stream.data));
    }
    struct Case { const char* what; int64 failAt; int32 limit; bool writeNothing; tresult want; };
    // Offset 87 is the final NUL, so even a failure on the last byte must be reported. A write
    // that succeeds but takes 0 bytes has no code to pass on and must end in kInternalError; that
    // case sets failAt to -1 to leave the failure out.
    const Case cases[] = {
        {"first write fails", 0, 0, false, kOutOfMemory},
        {"write fails after 10 bytes", 10, 4, false, kOutOfMemory},
        {"write fails at the last byte", 87, 1, false, kOutOfMemory},
        {"writes report 0 bytes", -1, 0, true, kInternalError},
    };
    for (const Case& k : cases)
    {
        MemoryStream stream;
        stream.failAt = k.failAt;
        stream.limit = k.limit;
        stream.writeNothing = k.writeNothing;
        stream.failCode = kOutOfMemory;
        c.expectResult(plugin.component()->getState(&stream), k.want, std::string("getState, ") + k.what);
        // Writing 88 bytes one at a time takes 88 calls, so a count near 1000 would mean the same
        // bytes were being offered again and again.
        c.expect(stream.writes < 1000, std::string("getState, ") + k.what + format(": %d writes", stream.writes));
    }
    MemoryStream liar;
    liar.overstate = true;
    liar.limit = 3;
    plugin.component()->getState(&liar);
    // A count larger than what was offered leaves no valid place to go on from, so the first such
    // write must be the last.
    c.expect(liar.writes <= 1, format("a stream overstating its writes got %d write calls", liar.writes));
    c.expectEqual(selection(plugin), kId40, "selection after the bad writes");
}

const CheckCase kChecks[] = {
    {"nothing selected", nothingSelected},
    {"selected id", selectedId},
    {"read sizes", readSizes},
    {"failing streams", failingStreams},
    {"cut chunks", cutChunks},
    {"chunk grammar", chunkGrammar},
    {"values that cannot be written back", valuesThatCannotBeWritten},
    {"oversized chunks", oversizedChunks},
    {"random chunks", randomChunks},
    {"writing streams", writingStreams},
};

} // namespace

int runStateChecks()
{
    return runGroup("state", kChecks);
}

} // namespace lz3host
