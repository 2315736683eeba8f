// The OBEX File Transfer client session: the requests the kit's FTP client
// makes of a device, each a blocking call that returns a result code.
//
// A session runs over one link (a transport::Stream). Requests are made from
// one thread at a time (the kit's own thread); a request made while another
// runs is refused with kBusy. Abort() and Drop() may be called from any
// thread while a request runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/obex/listing.h"
#include "kit/obex/object.h"
#include "kit/obex/packet.h"
#include "kit/obex/result.h"
#include "kit/transport/stream.h"
#include "platform/text.h"

namespace tw::obex {

// How long any request other than the session open and a PUT may wait for
// the device's next answer before it ends with kTimeout and the link is
// dropped. Long enough for a phone that is slow to build a big listing or
// to seek a file; short enough that a device that went silent does not hold
// the host's thread for good.
inline constexpr int kSilenceTimeoutMs = 30000;

struct ClientOptions {
  // CONNECT's Target (empty: none) and Who (empty: none).
  std::vector<std::uint8_t> target{std::begin(kFolderBrowsingUuid), std::end(kFolderBrowsingUuid)};
  std::vector<std::uint8_t> who{'W', 'C', 'L'};
  // The largest packet we take, announced in CONNECT (255 to 65535).
  std::uint16_t max_packet = 0xFFFF;
  // Offer Single Response Mode in each GET and PUT; a device that does not
  // confirm it is served packet by packet, one answer per request.
  bool srm = true;
  // Opening the session, each answer to a PUT packet, and the answer to an
  // ABORT. In Single Response Mode the answer to a PUT's last packet waits
  // the silence time-out instead: the link may still hold much of the object.
  int obex_timeout_ms = 10000;
  // Every other request, per answer.
  int silence_timeout_ms = kSilenceTimeoutMs;
  // The pace a folder listing must keep (see ListFolder): once this long has
  // passed since it began, it must have averaged listing_min_rate bytes per
  // second.
  int listing_grace_ms = 50000;
  std::uint32_t listing_min_rate = 4096;
};

// A folder listing that has had more answers than this must have averaged
// kListingMinPerAnswer bytes per answer: an honest device fills its packets
// (at least 255 bytes each), one that hands out a few bytes per round trip
// is stalling.
inline constexpr std::uint64_t kListingGraceAnswers = 1024;
inline constexpr std::uint64_t kListingMinPerAnswer = 128;

// Called after each packet of a transfer: bytes so far, and the object's size
// (0 while it is not known: a GET without an announced Length). In Single
// Response Mode a PUT's bytes count once they are handed to the link.
using Progress = std::function<void(std::uint64_t position, std::uint64_t total)>;

class Client {
 public:
  explicit Client(std::unique_ptr<transport::Stream> link, ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // CONNECT with Target and Who; learns the device's packet size and
  // Connection ID. kTimeout (and the link dropped) without an answer in time.
  int Connect();
  // The Who header the next CONNECT carries (empty: none), for a device
  // that refused the last one because of it.
  void SetWho(std::vector<std::uint8_t> who) { opt_.who = std::move(who); }

  // SETPATH. Root: an empty Name; Down: one level into `name`; Up: to the
  // parent; Create: into `name`, which the device creates if it is missing
  // (the session is then inside the new folder).
  int SetPathRoot();
  int SetPathDown(StringView name);
  int SetPathUp();
  int SetPathCreate(StringView name);

  // GET of the current folder's listing object, decoded (unsafe names are
  // left out, see IsSafeName). The raw form is there for tools and tests.
  // Every listing ends: at kMaxListingBytes (kListingTooLarge), and with
  // kProtocolError once it falls below the pace of ClientOptions or the
  // bytes per answer above; Abort() stops it.
  int ListFolder(std::vector<ListingEntry>* entries, const Progress& progress = {});
  int GetListing(std::string* xml, const Progress& progress = {});

  // GET of `name` into the local file `local_path`, through a temporary file
  // beside it: the local file appears, or is replaced, only when the whole
  // object has arrived.
  int GetFile(StringView name, const String& local_path, const Progress& progress = {});
  // GET of `name` (empty: no Name header) with Type `type` (empty: none). A
  // body that runs past the announced Length is a protocol error: the
  // request ends, the link is dropped and the sink discarded.
  int Get(StringView name, std::string_view type, ObjectSink& sink, const Progress& progress = {});

  // PUT of a local file, read piece by piece. Length is announced when the
  // size fits in 32 bits; larger files go without it.
  int PutFile(StringView name, const String& local_path, const Progress& progress = {});
  int Put(StringView name, ObjectSource& source, const Progress& progress = {});

  // PUT without a body: deletes a file or an (empty) folder.
  int Delete(StringView name);

  // ACTION move/rename: `name` in the current folder becomes `dest_name`.
  int Move(StringView name, StringView dest_name);
  // ACTION copy: `name` in the current folder is copied to `dest_name`.
  int Copy(StringView name, StringView dest_name);

  // DISCONNECT: ends the OBEX session; the link stays up (Drop ends it).
  int Disconnect();

  // Stops the running GET or PUT: it sends ABORT after the device's next
  // answer and then ends with kCancelled; a device that does not answer the
  // ABORT within the OBEX time-out gets its link dropped. No effect outside
  // a transfer.
  void Abort();

  // Closes the link; a running request ends with kLinkLost, later ones get
  // kNotConnected.
  void Drop();

  bool LinkUp() const { return link_up_; }
  bool SessionOpen() const { return session_open_; }
  // The largest packet we send: the device's announced maximum.
  std::size_t PeerMaxPacket() const { return peer_max_; }
  // Whether the last GET or PUT ran in Single Response Mode.
  bool LastTransferUsedSrm() const { return last_srm_; }

 private:
  class Guard;
  int Begin() const;
  void AddConnectionId(Packet* p) const;
  int SendPacket(const Packet& p, int timeout_ms);
  int SendWire(std::size_t size, int timeout_ms);
  // Reads one answer. With `poll`, returns 0 at once with *none set when no
  // answer has begun to arrive.
  int ReceivePacket(Packet* p, std::size_t fields, int timeout_ms, bool abortable, bool poll = false,
                    bool* none = nullptr);
  int Exchange(const Packet& request, Packet* response, int timeout_ms, bool abortable = false);
  int SetPath(std::uint8_t flags, const StringView* name);
  int Fetch(StringView name, std::string_view type, ObjectSink& sink, const Progress& progress, bool listing);
  int Action(std::uint8_t action, StringView name, StringView dest_name);
  int SendAbort();
  // ABORT in the middle of a Single Response Mode transfer: the answers
  // already on their way are read and dropped until the ABORT's own.
  int AbortStream();
  void LoseLink();

  std::unique_ptr<transport::Stream> link_;
  ClientOptions opt_;
  std::atomic<bool> link_up_{true};
  std::atomic<bool> session_open_{false};
  std::atomic<bool> busy_{false};
  std::atomic<bool> abort_{false};
  std::size_t peer_max_ = kMinPacket;
  bool has_connection_id_ = false;
  std::uint32_t connection_id_ = 0;
  bool last_srm_ = false;
  // Reused buffers: what goes out, its head while a body is added, and what
  // comes in (rx_ only grows; an answer is its first rx_len_ bytes).
  std::vector<std::uint8_t> tx_, tx_head_, rx_;
  std::size_t rx_len_ = 0;
};

}  // namespace tw::obex
