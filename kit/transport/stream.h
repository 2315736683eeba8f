// The byte-stream link that an OBEX session runs over: a TCP connection, an
// RFCOMM socket or one end of an in-process pair all look like this.
#pragma once

#include <cstddef>

namespace tw::transport {

enum class Io {
  kOk,       // some (Receive) or all (Send) bytes moved
  kTimeout,  // nothing moved before the time-out
  kClosed,   // the link is closed, by either end or by Close()
  kError,    // the operating system reported a failure; the link is unusable
};

// One end of a bidirectional byte stream. One thread sends and receives; any
// other thread may call Close() at any time, which wakes a blocked Send or
// Receive (they then return kClosed).
class Stream {
 public:
  virtual ~Stream() = default;

  // Sends all `size` bytes, waiting at most `timeout_ms` in total for the peer
  // to take them. A timed-out send may have sent part of the data.
  virtual Io Send(const void* data, std::size_t size, int timeout_ms) = 0;

  // Receives between 1 and `size` bytes into `data` (count in *received),
  // waiting at most `timeout_ms` (0 only looks). Buffered data is still
  // delivered after the peer closed; kClosed comes after it.
  virtual Io Receive(void* data, std::size_t size, int timeout_ms, std::size_t* received) = 0;

  // Ends the link in both directions. Idempotent and thread-safe.
  virtual void Close() = 0;

  // The largest message the link carries out: on a packet link (L2CAP) each
  // Send is one packet, no larger than this, and the protocol above must
  // keep its own packets within it. 0 on a plain byte stream.
  virtual std::size_t MaxMessage() const { return 0; }

  // The largest message the link brings in (the size this end offered when
  // the link was set up); it may differ from MaxMessage, as each end of an
  // L2CAP channel names its own. 0 on a plain byte stream.
  virtual std::size_t MaxIncoming() const { return 0; }
};

}  // namespace tw::transport
