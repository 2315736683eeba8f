/*
 * Formats the whole line first, then cuts it to 511 characters, which leaves room for the
 * terminator.
 */
#include "support/debug_trace.h"

#include <cstdarg>

#include "platform/text.h"
#include "platform/trace.h"

void DebugTrace(const char16_t* format, ...) {
  std::va_list args;
  va_start(args, format);
  tw::String line = tw::VFormat(format, args);
  va_end(args);
  if (line.size() > tw::kTraceLineChars - 1) line.resize(tw::kTraceLineChars - 1);
  tw::TraceLine(line);
}
