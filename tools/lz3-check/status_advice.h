// The plug-in's status texts, as lz3-check judges them.
#pragma once

namespace lz3check {

// The status while the selected device streams.
constexpr char kReceiving[] = "Receiving USB audio";

} // namespace lz3check
