// Client session fed with arbitrary answers: every request ends with a
// result code, nothing crashes, and a GET never holds more than its limit.
#include <cstdlib>
#include <memory>

#include "kit/obex/client.h"
#include "stream_feed.h"

using namespace tw::obex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ClientOptions o;
  o.obex_timeout_ms = 10;
  o.silence_timeout_ms = 10;
  Client c(std::make_unique<FeedStream>(data, size), o);
  c.Connect();
  c.SetPathRoot();
  c.SetPathDown(u"Images");
  std::vector<ListingEntry> entries;
  if (c.ListFolder(&entries) == 0) {
    for (const auto& e : entries)
      if (!IsSafeName(e.name)) std::abort();
  }
  MemorySink sink(64 * 1024);
  c.Get(u"a.jpg", {}, sink);
  if (sink.size() > 64 * 1024 || sink.Take().size() > 64 * 1024) std::abort();
  MemorySource src(std::string(3000, 'x'));
  c.Put(u"b.txt", src);
  c.Delete(u"b.txt");
  c.Move(u"a", u"b");
  c.SetPathUp();
  c.Disconnect();
  return 0;
}
