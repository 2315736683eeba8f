// The plug-in's debug trace: printf-style lines for the system debugger
// output, never to a file or to the host.
#pragma once

namespace tw {
// The longest line, with its terminator; longer lines are cut.
inline constexpr int kTraceLineChars = 512;
}  // namespace tw

void DebugTrace(const char16_t* format, ...);
