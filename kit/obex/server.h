// The OBEX File Transfer server: serves one local folder to one client per
// session. It stands behind the kit's emulated devices (over an in-process
// pair) and the command-line emulated phone (over TCP).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/transport/socket.h"
#include "kit/transport/stream.h"
#include "platform/text.h"

namespace tw::obex {

struct ServerOptions {
  // The largest packet we take, announced in the CONNECT answer.
  std::uint16_t max_packet = 0xFFFF;
  // Confirm Single Response Mode to a client that offers it for a GET or PUT.
  bool srm = true;
  // Answer a set-path to the parent folder with Not Found, as some devices
  // do (for emulating them).
  bool refuse_parent = false;
  // Receives one line per request ("GET a.txt -> A0"); may be empty. Called
  // on the session's thread.
  std::function<void(const std::string&)> log;
  // Answers Forbidden to a CONNECT that carries Who, as BlueZ's obexd does
  // when no service of its own goes by that Who.
  bool refuse_who = false;
};

// One session over one link. Requests may only reach names inside `root`:
// a name with a separator, ".", "..", or a control character is refused,
// and symbolic links are neither listed nor followed.
class ServerSession {
 public:
  ServerSession(transport::Stream& link, const String& root, const ServerOptions& options);
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // Serves requests until DISCONNECT or until the link closes. A GET in
  // Single Response Mode is answered packet after packet here, while the
  // link is watched for an ABORT.
  void Run();

  // Handles one request packet, as received; false when the session is over.
  // (Run() reads packets and calls this; fuzzing calls it directly.)
  bool Handle(const std::uint8_t* packet, std::size_t size);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Serves a folder to any number of links, each session on its own thread.
class FolderServer {
 public:
  explicit FolderServer(String root, ServerOptions options = {});
  ~FolderServer();  // Stop()
  FolderServer(const FolderServer&) = delete;
  FolderServer& operator=(const FolderServer&) = delete;

  // Listens on `host`:`port` (0: a free port) and serves every connection.
  // False when the port cannot be opened.
  bool ListenTcp(std::uint16_t port = 0, const std::string& host = "127.0.0.1");
  // The TCP port listened on, 0 before ListenTcp.
  std::uint16_t Port() const { return port_; }

  // Serves one link (e.g. one end of an in-process pair) on a new thread.
  void Serve(std::unique_ptr<transport::Stream> link);

  // Closes the listener and every link, and waits for the sessions to end.
  void Stop();

 private:
  struct Session;
  void Reap(bool all);

  const String root_;
  const ServerOptions options_;
  std::unique_ptr<transport::TcpListener> listener_;
  std::thread accept_thread_;
  std::atomic<bool> stopping_{false};
  std::uint16_t port_ = 0;
  std::mutex mu_;
  std::vector<std::unique_ptr<Session>> sessions_;
};

}  // namespace tw::obex
