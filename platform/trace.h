// The debug trace sink: the system debugger output on Windows
// (OutputDebugStringW); on Linux one line per call on standard error,
// prefixed with the module name, only while TIDEWELL_TRACE=1 is set. Tests
// can capture what is written.
#pragma once

#include <functional>

#include "platform/text.h"

namespace tw {

void TraceLine(const String& text);

// While set, lines go to `capture` instead of the system sink.
using TraceCapture = std::function<void(const String&)>;
void SetTraceCapture(TraceCapture capture);

}  // namespace tw
