#include "platform/trace.h"

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace tw {

namespace {
std::mutex g_lock;
TraceCapture g_capture;
}  // namespace

void SetTraceCapture(TraceCapture capture) {
  std::lock_guard<std::mutex> g(g_lock);
  g_capture = std::move(capture);
}

void TraceLine(const String& text) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_capture) {
      g_capture(text);
      return;
    }
  }
#ifdef _WIN32
  OutputDebugStringW(AsW(text));
#else
  std::string line = "tidewell: " + ToUtf8(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
#endif
}

}  // namespace tw
