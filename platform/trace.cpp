#include "platform/trace.h"

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#include <cstdlib>
#include <string_view>
#endif

namespace tw {

namespace {
// Never destroyed: exit processing still traces during static destruction.
struct TraceState {
  std::mutex lock;
  TraceCapture capture;
};
TraceState& State() {
  static TraceState* s = new TraceState;
  return *s;
}
}  // namespace

void SetTraceCapture(TraceCapture capture) {
  std::lock_guard<std::mutex> g(State().lock);
  State().capture = std::move(capture);
}

void TraceLine(const String& text) {
  {
    std::lock_guard<std::mutex> g(State().lock);
    if (State().capture) {
      State().capture(text);
      return;
    }
  }
#ifdef _WIN32
  OutputDebugStringW(AsW(text));
#else
  // Standard error is the host's terminal: the trace speaks there only when
  // asked, as the debugger output is silent unless a debugger listens.
  const char* wanted = std::getenv("TIDEWELL_TRACE");
  if (!wanted || std::string_view(wanted) != "1") return;
  std::string line = "tidewell: " + ToUtf8(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
#endif
}

}  // namespace tw
