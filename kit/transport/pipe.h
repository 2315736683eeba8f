// An in-process pair of connected streams, standing in for a radio link
// between the emulated stack's client and its in-process OBEX server.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "kit/transport/stream.h"

namespace tw::transport {

// Two connected ends: bytes sent on one are received on the other. Each
// direction buffers at most `capacity` bytes; a sender waits for room.
// Closing or destroying either end closes the link for both; the other end
// still receives what was buffered before it sees kClosed.
std::pair<std::unique_ptr<Stream>, std::unique_ptr<Stream>> MakePipe(std::size_t capacity = 256 * 1024);

}  // namespace tw::transport
