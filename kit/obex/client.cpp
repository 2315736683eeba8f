#include "kit/obex/client.h"

#include <algorithm>
#include <chrono>

namespace tw::obex {
namespace {

using Clock = std::chrono::steady_clock;

// While a transfer may be stopped, waits are cut into slices so an Abort()
// is noticed even when the device is slow to answer.
constexpr int kAbortPollMs = 50;
// Once the user stops a transfer, the answer on its way gets this long, no
// more: a device that has fallen silent is not waited for until its
// time-out while the user watches a cancelled copy.
constexpr int kAbortGraceMs = 2000;

// A GET whose answers go on carrying nothing is a device stuck in a loop.
constexpr int kMaxEmptyContinues = 1000;

bool IsSuccess(std::uint8_t code) { return (code | kFinal) >= 0xA0 && (code | kFinal) <= 0xA6; }
bool IsContinue(std::uint8_t code) { return (code | kFinal) == rsp::kContinue; }

int Remaining(Clock::time_point deadline) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// The bounds a folder listing keeps, so that a device cannot hold the
// host's thread with one that never ends: a minimum average rate once the
// grace time has passed (an honest phone that is slow to build a big
// listing stays silent for a while, then sends at link speed), and a
// minimum average payload per answer once the grace answers are used.
class ListingPace {
 public:
  explicit ListingPace(const ClientOptions& o)
      : start_(Clock::now()), grace_ms_(o.listing_grace_ms), rate_(std::max<std::uint32_t>(o.listing_min_rate, 1)) {}

  // How long the next answer may take: the silence time-out, or less when
  // the average would fall below the minimum rate before it ran out.
  int WaitMs(int silence_ms, std::uint64_t received) const {
    const std::uint64_t earned_ms = std::max<std::uint64_t>(std::uint64_t(grace_ms_), received * 1000 / rate_);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    const long long left = static_cast<long long>(std::min<std::uint64_t>(earned_ms, 1ull << 40)) - spent;
    return static_cast<int>(std::clamp<long long>(left, 0, silence_ms));
  }

  // One more answer has come; false when the listing is handed out in
  // crumbs.
  bool Answer(std::uint64_t received) {
    ++answers_;
    return answers_ <= kListingGraceAnswers || received >= answers_ * kListingMinPerAnswer;
  }

 private:
  Clock::time_point start_;
  int grace_ms_;
  std::uint32_t rate_;
  std::uint64_t answers_ = 0;
};

}  // namespace

// Marks the session busy for the length of one request.
class Client::Guard {
 public:
  explicit Guard(Client* c) : c_(c), owned_(!c->busy_.exchange(true)) {}
  ~Guard() {
    if (owned_) c_->busy_ = false;
  }
  bool owned() const { return owned_; }

 private:
  Client* c_;
  bool owned_;
};

Client::Client(std::unique_ptr<transport::Stream> link, ClientOptions options)
    : link_(std::move(link)), opt_(std::move(options)) {
  opt_.max_packet = std::max<std::uint16_t>(opt_.max_packet, static_cast<std::uint16_t>(kMinPacket));
  if (!link_) link_up_ = false;
}

Client::~Client() {
  if (link_) link_->Close();
}

void Client::Abort() { abort_ = true; }

void Client::Drop() {
  link_up_ = false;
  session_open_ = false;
  if (link_) link_->Close();
}

void Client::LoseLink() { Drop(); }

int Client::Begin() const {
  if (!link_up_) return kNotConnected;
  if (!session_open_) return kSessionNotActive;
  return 0;
}

void Client::AddConnectionId(Packet* p) const {
  if (has_connection_id_) p->headers.push_back(Header::Value(hi::kConnectionId, connection_id_));
}

int Client::SendPacket(const Packet& p, int timeout_ms) {
  if (p.WireSize() > peer_max_) return kNameTooLong;
  EncodeInto(p, &tx_);
  return SendWire(tx_.size(), timeout_ms);
}

int Client::SendWire(std::size_t size, int timeout_ms) {
  switch (link_->Send(tx_.data(), size, timeout_ms)) {
    case transport::Io::kOk: return 0;
    case transport::Io::kTimeout: LoseLink(); return kTimeout;
    default: LoseLink(); return kLinkLost;
  }
}

int Client::ReceivePacket(Packet* p, std::size_t fields, int timeout_ms, bool abortable, bool poll, bool* none) {
  if (none) *none = false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool abort_seen = false;
  // The buffer keeps its size from packet to packet: only the bytes read
  // are written, nothing is cleared first.
  if (rx_.size() < 3) rx_.resize(3);
  std::size_t have = 0, need = 3;
  while (have < need) {
    if (abortable && !abort_seen && abort_) {
      // Stopping: the device gets a short grace to answer, no more.
      abort_seen = true;
      deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(std::min(opt_.obex_timeout_ms, kAbortGraceMs)));
    }
    int wait = Remaining(deadline);
    if (abortable) wait = std::min(wait, kAbortPollMs);
    if (poll && have == 0) wait = 0;
    std::size_t got = 0;
    const auto io = link_->Receive(rx_.data() + have, need - have, wait, &got);
    if (io == transport::Io::kTimeout) {
      if (poll && have == 0) {
        *none = true;
        return 0;
      }
      if (Clock::now() < deadline) continue;
      LoseLink();
      return abort_seen ? kCancelled : kTimeout;
    }
    if (io != transport::Io::kOk) {
      LoseLink();
      return kLinkLost;
    }
    have += got;
    if (have == 3 && need == 3) {
      need = PacketLength(rx_.data());
      if (need < 3) {
        LoseLink();
        return kProtocolError;
      }
      if (rx_.size() < need) rx_.resize(need);
    }
  }
  rx_len_ = need;
  // A failure answer may come without the fields its request's answer has.
  if (rx_len_ < 3 + fields) fields = 0;
  if (DecodePacket(rx_.data(), rx_len_, fields, p) != Decode::kOk) {
    LoseLink();
    return kProtocolError;
  }
  return 0;
}

int Client::Exchange(const Packet& request, Packet* response, int timeout_ms, bool abortable) {
  if (int r = SendPacket(request, timeout_ms)) return r;
  return ReceivePacket(response, request.code == op::kConnect ? 4 : 0, timeout_ms, abortable);
}

int Client::SendAbort() {
  Packet req{op::kAbort, {}, {}};
  AddConnectionId(&req);
  Packet rsp;
  if (Exchange(req, &rsp, opt_.obex_timeout_ms) != 0 || !IsSuccess(rsp.code)) LoseLink();
  return kCancelled;
}

int Client::AbortStream() {
  Packet req{op::kAbort, {}, {}};
  AddConnectionId(&req);
  if (SendPacket(req, opt_.obex_timeout_ms) != 0) return kCancelled;
  // What the device sent before it saw the ABORT comes first: the rest of a
  // GET (its last answer carries the end of the body), or a PUT's failure.
  // The ABORT's answer is the first success without a body.
  const auto deadline = Clock::now() + std::chrono::milliseconds(opt_.obex_timeout_ms);
  Packet rsp;
  for (;;) {
    const int left = Remaining(deadline);
    if (left == 0) {
      LoseLink();
      return kCancelled;
    }
    if (ReceivePacket(&rsp, 0, left, false) != 0) return kCancelled;
    if (IsSuccess(rsp.code) && !rsp.Find(hi::kBody) && !rsp.Find(hi::kEndOfBody)) return kCancelled;
  }
}

int Client::Connect() {
  Guard g(this);
  if (!g.owned()) return kBusy;
  if (!link_up_) return kNotConnected;
  if (session_open_) return 0;
  // On a packet link an OBEX packet travels whole: what this end takes in
  // is bounded by the messages the link brings in, what it sends by those
  // it carries out. The two differ when the peer offered a smaller size
  // for its own side (an L2CAP server left at the default 672 bytes):
  // announcing the outgoing size here would hold the peer's answers to it.
  const std::size_t link_max = link_->MaxMessage();
  const std::size_t link_in = link_->MaxIncoming();
  std::size_t ours = opt_.max_packet;
  if (link_in) ours = std::clamp<std::size_t>(link_in, kMinPacket, ours);
  Packet req{op::kConnect,
             {kObexVersion, 0x00, static_cast<std::uint8_t>(ours >> 8), static_cast<std::uint8_t>(ours & 0xFF)},
             {}};
  if (!opt_.target.empty()) req.headers.push_back(Header::Bytes(hi::kTarget, opt_.target.data(), opt_.target.size()));
  if (!opt_.who.empty()) req.headers.push_back(Header::Bytes(hi::kWho, opt_.who.data(), opt_.who.size()));
  peer_max_ = kMaxPacket;  // nothing is known yet; CONNECT is small
  Packet rsp;
  if (int r = Exchange(req, &rsp, opt_.obex_timeout_ms)) return r;
  if (!IsSuccess(rsp.code)) {
    peer_max_ = kMinPacket;
    return IsContinue(rsp.code) ? kProtocolError : ResultFromResponse(rsp.code);
  }
  if (rsp.fields.size() < 4) return kProtocolError;
  const std::size_t peer = (std::size_t(rsp.fields[2]) << 8) | rsp.fields[3];
  if (peer < kMinPacket) return kProtocolError;
  peer_max_ = link_max ? std::min(peer, std::max(link_max, kMinPacket)) : peer;
  const Header* id = rsp.Find(hi::kConnectionId);
  has_connection_id_ = id != nullptr;
  connection_id_ = id ? id->value : 0;
  session_open_ = true;
  return 0;
}

int Client::SetPath(std::uint8_t flags, const StringView* name) {
  Guard g(this);
  if (!g.owned()) return kBusy;
  if (int r = Begin()) return r;
  Packet req{op::kSetPath, {flags, 0x00}, {}};
  AddConnectionId(&req);
  if (name) req.headers.push_back(Header::Text(hi::kName, *name));
  Packet rsp;
  if (int r = Exchange(req, &rsp, opt_.silence_timeout_ms)) return r;
  return IsSuccess(rsp.code) ? 0 : ResultFromResponse(rsp.code);
}

int Client::SetPathRoot() {
  const StringView empty;
  return SetPath(kSetPathNoCreate, &empty);
}

int Client::SetPathDown(StringView name) {
  if (name.empty()) return kInvalidArgument;
  return SetPath(kSetPathNoCreate, &name);
}

int Client::SetPathUp() { return SetPath(kSetPathUp | kSetPathNoCreate, nullptr); }

int Client::SetPathCreate(StringView name) {
  if (name.empty()) return kInvalidArgument;
  return SetPath(0x00, &name);
}

namespace {

bool Confirms(const Packet& p, std::uint8_t id, std::uint8_t value) {
  const Header* h = p.Find(id);
  return h && h->value == value;
}

}  // namespace

int Client::Get(StringView name, std::string_view type, ObjectSink& sink, const Progress& progress) {
  return Fetch(name, type, sink, progress, false);
}

int Client::Fetch(StringView name, std::string_view type, ObjectSink& sink, const Progress& progress, bool listing) {
  Guard g(this);
  if (!g.owned()) return kBusy;
  if (int r = Begin()) return r;
  abort_ = false;
  last_srm_ = false;
  Packet req{op::kGet | kFinal, {}, {}};
  AddConnectionId(&req);
  if (!name.empty()) req.headers.push_back(Header::Text(hi::kName, name));
  if (!type.empty()) {
    std::string t(type);
    t.push_back('\0');
    req.headers.push_back(Header::Bytes(hi::kType, t));
  }
  if (opt_.srm) req.headers.push_back(Header::Value(hi::kSrm, kSrmEnable));
  bool announced = false, first = true, srm = false;
  std::uint64_t total = 0, received = 0;
  int empty_continues = 0;
  ListingPace pace(opt_);
  Packet rsp;
  for (;;) {
    // In Single Response Mode the device sends answer after answer unasked.
    const int wait = listing ? pace.WaitMs(opt_.silence_timeout_ms, received) : opt_.silence_timeout_ms;
    int io = kTimeout;
    if (wait > 0) io = srm ? ReceivePacket(&rsp, 0, wait, true) : Exchange(req, &rsp, wait, true);
    if (io != 0) {
      sink.Discard();
      if (io == kTimeout && wait < opt_.silence_timeout_ms) {
        LoseLink();
        return kProtocolError;  // the listing fell below its pace
      }
      return io;
    }
    const bool more = IsContinue(rsp.code);
    if (first) {
      first = false;
      srm = opt_.srm && more && Confirms(rsp, hi::kSrm, kSrmEnable);
      last_srm_ = srm;
    }
    int failed = 0;
    const std::uint64_t before = received;
    for (const auto& h : rsp.headers) {
      const bool body = (h.id == hi::kBody || h.id == hi::kEndOfBody) && !h.bytes.empty();
      if ((h.id == hi::kLength && !announced && h.value < received) ||
          (body && announced && h.bytes.size() > total - received)) {
        // More than the device announced: nothing it sends can be trusted to end.
        sink.Discard();
        LoseLink();
        return kProtocolError;
      }
      if (h.id == hi::kLength && !announced) {
        announced = true;
        total = h.value;
      } else if (body && failed == 0) {
        failed = sink.Write(h.bytes.data(), h.bytes.size());
        received += h.bytes.size();
      }
    }
    if (!more && !IsSuccess(rsp.code)) {
      sink.Discard();
      return ResultFromResponse(rsp.code);
    }
    if (failed == 0 && progress) progress(received, announced ? total : 0);
    if (more) {
      empty_continues = received == before ? empty_continues + 1 : 0;
      if (empty_continues > kMaxEmptyContinues) failed = kProtocolError;
      if (listing && failed == 0 && !pace.Answer(received)) failed = kProtocolError;
      if (failed != 0 || abort_) {
        sink.Discard();
        if (srm) AbortStream();
        else SendAbort();
        return failed != 0 ? failed : kCancelled;
      }
      // Later packets of the request carry no headers: the first named the object.
      req.headers.clear();
      continue;
    }
    if (failed != 0) {
      sink.Discard();
      return failed;
    }
    // An object that stops short of its announced length is not taken for
    // the whole file.
    if (announced && received < total) {
      sink.Discard();
      return kLengthMismatch;
    }
    return sink.Finish();
  }
}

int Client::GetListing(std::string* xml, const Progress& progress) {
  MemorySink sink(kMaxListingBytes);
  const int r = Fetch(u"", kFolderListingType, sink, progress, true);
  if (r == 0) *xml = sink.Take();
  return r;
}

int Client::ListFolder(std::vector<ListingEntry>* entries, const Progress& progress) {
  std::string xml;
  const int r = GetListing(&xml, progress);
  if (r == 0) *entries = DecodeFolderListing(xml);
  return r;
}

int Client::GetFile(StringView name, const String& local_path, const Progress& progress) {
  if (name.empty()) return kInvalidArgument;
  if (int r = Begin()) return r;
  FileSink sink(local_path);
  if (int r = sink.Open()) return r;
  return Get(name, {}, sink, progress);
}

int Client::Put(StringView name, ObjectSource& source, const Progress& progress) {
  Guard g(this);
  if (!g.owned()) return kBusy;
  if (int r = Begin()) return r;
  if (name.empty()) return kInvalidArgument;
  abort_ = false;
  last_srm_ = false;
  const std::uint64_t size = source.Size();
  Packet req{op::kPut, {}, {}};
  AddConnectionId(&req);
  req.headers.push_back(Header::Text(hi::kName, name));
  if (size <= 0xFFFFFFFFu) req.headers.push_back(Header::Value(hi::kLength, static_cast<std::uint32_t>(size)));
  // Single Response Mode is only offered where there is more than one packet.
  if (opt_.srm && req.WireSize() + 3 + 2 + size > peer_max_) req.headers.push_back(Header::Value(hi::kSrm, kSrmEnable));
  if (req.WireSize() + 3 > peer_max_) return kNameTooLong;
  std::uint64_t sent = 0;
  // srm: the device confirmed Single Response Mode, so packets go out without
  // waiting for an answer each; answer_due: the next packet's answer is
  // awaited all the same (before confirmation, or the device asked to wait).
  bool srm = false, answer_due = true, first = true;
  Packet rsp;
  // An answer while the device is not asked for one ends the transfer: a
  // failure, or a success before the end, which is no success of ours.
  auto stray = [&](const Packet& answer) {
    AbortStream();
    return IsSuccess(answer.code) ? kProtocolError : ResultFromResponse(answer.code);
  };
  for (;;) {
    const std::size_t room = peer_max_ - req.WireSize() - 3;
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(room, size - sent));
    const bool last = sent + chunk == size;
    req.code = last ? (op::kPut | kFinal) : op::kPut;
    std::size_t wire = 0;
    const std::size_t at =
        EncodeWithBody(req, last ? hi::kEndOfBody : hi::kBody, chunk, &tx_head_, &tx_, &wire);
    if (chunk > 0) {
      if (int r = source.Read(tx_.data() + at, chunk)) {
        if (sent > 0 && srm) AbortStream();
        else if (sent > 0) SendAbort();
        return r;
      }
    }
    if (int r = SendWire(wire, opt_.obex_timeout_ms)) return r;
    if (last) {
      // Answers to packets the device was not asked to answer may come first.
      // Under Single Response Mode the link may still hold much of the
      // object, so the device gets the patient time-out to take it all in.
      const int timeout = srm ? opt_.silence_timeout_ms : opt_.obex_timeout_ms;
      for (;;) {
        if (int r = ReceivePacket(&rsp, 0, timeout, true)) return r;
        if (!(srm && IsContinue(rsp.code))) break;
      }
      if (!IsSuccess(rsp.code)) return ResultFromResponse(rsp.code);
      if (progress) progress(size, size);
      return 0;
    }
    if (answer_due) {
      if (int r = ReceivePacket(&rsp, 0, opt_.obex_timeout_ms, true)) return r;
      if (!IsContinue(rsp.code)) return IsSuccess(rsp.code) ? kProtocolError : ResultFromResponse(rsp.code);
      if (first) {
        srm = opt_.srm && Confirms(rsp, hi::kSrm, kSrmEnable);
        last_srm_ = srm;
        first = false;
      }
      answer_due = !srm || Confirms(rsp, hi::kSrmParams, kSrmpWait);
    } else {
      bool none = false;
      if (int r = ReceivePacket(&rsp, 0, opt_.obex_timeout_ms, true, true, &none)) return r;
      if (!none) {
        if (!IsContinue(rsp.code)) return stray(rsp);
        answer_due = Confirms(rsp, hi::kSrmParams, kSrmpWait);
      }
    }
    sent += chunk;
    if (progress) progress(sent, size);
    if (abort_) return srm ? AbortStream() : SendAbort();
    req.headers.clear();
  }
}

int Client::PutFile(StringView name, const String& local_path, const Progress& progress) {
  if (name.empty()) return kInvalidArgument;
  if (int r = Begin()) return r;
  FileSource source(local_path);
  if (int r = source.Open()) return r;
  return Put(name, source, progress);
}

int Client::Delete(StringView name) {
  Guard g(this);
  if (!g.owned()) return kBusy;
  if (int r = Begin()) return r;
  if (name.empty()) return kInvalidArgument;
  Packet req{op::kPut | kFinal, {}, {}};
  AddConnectionId(&req);
  req.headers.push_back(Header::Text(hi::kName, name));
  Packet rsp;
  if (int r = Exchange(req, &rsp, opt_.silence_timeout_ms)) return r;
  return IsSuccess(rsp.code) ? 0 : ResultFromResponse(rsp.code);
}

int Client::Move(StringView name, StringView dest_name) { return Action(kActionMove, name, dest_name); }

int Client::Copy(StringView name, StringView dest_name) { return Action(kActionCopy, name, dest_name); }

int Client::Action(std::uint8_t action, StringView name, StringView dest_name) {
  Guard g(this);
  if (!g.owned()) return kBusy;
  if (int r = Begin()) return r;
  if (name.empty() || dest_name.empty()) return kInvalidArgument;
  Packet req{op::kAction, {}, {}};
  AddConnectionId(&req);
  req.headers.push_back(Header::Value(hi::kActionId, action));
  req.headers.push_back(Header::Text(hi::kName, name));
  req.headers.push_back(Header::Text(hi::kDestName, dest_name));
  Packet rsp;
  if (int r = Exchange(req, &rsp, opt_.silence_timeout_ms)) return r;
  return IsSuccess(rsp.code) ? 0 : ResultFromResponse(rsp.code);
}

int Client::Disconnect() {
  Guard g(this);
  if (!g.owned()) return kBusy;
  if (int r = Begin()) return r;
  Packet req{op::kDisconnect, {}, {}};
  AddConnectionId(&req);
  Packet rsp;
  const int r = Exchange(req, &rsp, opt_.silence_timeout_ms);
  session_open_ = false;
  has_connection_id_ = false;
  if (r != 0) return r;
  return IsSuccess(rsp.code) ? 0 : ResultFromResponse(rsp.code);
}

}  // namespace tw::obex
