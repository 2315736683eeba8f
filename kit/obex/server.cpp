/*
 * Serves a folder tree to OBEX clients, each link handled by a session on a thread of its own. A
 * session collects one packet at a time, decodes it and hands it to the handler for its opcode,
 * which mostly answers before the next packet is read. A client has to send CONNECT before it can
 * browse, fetch, store, move or copy. One GET or PUT at a time may span several packets; its
 * progress lives in the session state, and nearly every other request ends it. Uploads go to a
 * temporary file that takes the real name only once complete.
 */
#include "kit/obex/server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "kit/obex/listing.h"
#include "kit/obex/object.h"
#include "kit/obex/packet.h"

namespace tw::obex {
namespace fs = std::filesystem;

namespace {

// How long Run() waits for a request in one go; the link's Close() ends it.
constexpr int kIdleSliceMs = 1000;
// The most header bytes one request may pile up across its packets.
constexpr std::size_t kMaxRequestHeaders = 64 * 1024;

std::string HexCode(std::uint8_t c) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", c);
  return b;
}

// Gives the file time as UTC, to the second. A year outside 1601 to 9999 returns the default
// DateTime with nothing filled in.
DateTime ToDateTime(fs::file_time_type ft) {
  using namespace std::chrono;
  // floor, unlike a plain cast, rounds down before 1970 too: one second before the epoch becomes
  // day -1 and 23:59:59, so the time of day stays non-negative.
  const auto sys = floor<seconds>(file_clock::to_sys(ft));
  const auto day = floor<days>(sys);
  const year_month_day ymd{day};
  const hh_mm_ss hms{sys - day};
  DateTime t;
  const int y = int(ymd.year());
  if (y < 1601 || y > 9999) return t;
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint8_t>(unsigned(ymd.month()));
  t.day = static_cast<std::uint8_t>(unsigned(ymd.day()));
  t.hour = static_cast<std::uint8_t>(hms.hours().count());
  t.minute = static_cast<std::uint8_t>(hms.minutes().count());
  t.second = static_cast<std::uint8_t>(hms.seconds().count());
  t.utc = true;
  return t;
}

// Trailing NULs are stripped so that the text can be compared with a plain constant. A missing
// Type header gives an empty string, which HandleGet takes as a request for a file.
std::string TypeOf(const Packet& p) {
  const Header* h = p.Find(hi::kType);
  if (!h) return {};
  std::string t(h->bytes.begin(), h->bytes.end());
  while (!t.empty() && t.back() == '\0') t.pop_back();
  return t;
}

}  // namespace

// Everything one session remembers between packets. `op` says which of the GET or PUT members
// below are meaningful; EndOperation() brings it back to kNone.
struct ServerSession::State {
  State(transport::Stream& l, const String& r, const ServerOptions& o) : link(l), root(LocalPath(r)), opt(o) {}

  transport::Stream& link;
  const fs::path root;
  const ServerOptions opt;

  bool connected = false;
  std::uint32_t connection_id = 0;
  // Largest packet the client takes. It stays at the minimum until HandleConnect has learned the
  // client's own limit.
  std::size_t peer_max = kMinPacket;
  // Current folder as names below the root, empty for the root itself. Names enter it only after
  // passing IsSafeName, so Dir() can join them without checking again.
  std::vector<String> cwd;

  // A request spread over several packets gathers its headers here.
  enum class Op { kNone, kGetHeaders, kGetBody, kPut } op = Op::kNone;
  // Holds the headers without the bodies, which PutBody writes out as they arrive.
  Packet gathered;
  std::size_t gathered_bytes = 0;

  // GET answer in progress: from a file or from a listing in memory. With
  // get_srm the answers go out unasked, unless the client's last packet
  // asked us to wait for its next one.
  bool get_srm = false;
  bool get_wait = false;
  std::ifstream get_file;
  std::string get_memory;
  // Bytes of the answer still to be sent; get_size keeps the full length. The read position in
  // get_memory follows from the difference.
  std::uint64_t get_left = 0;
  std::uint64_t get_size = 0;
  bool get_from_file = false;
  bool get_first = true;

  // PUT in progress.
  String put_name;
  // Path of the partial upload. The file is there to be removed as long as put_out is open, which
  // is what EndOperation() goes by.
  fs::path put_temp;
  std::ofstream put_out;
  bool put_has_body = false;
  bool put_failed = false;
  // Single Response Mode confirmed: packets before the last get no answer.
  bool put_srm = false;
  // A failure was answered in the middle of such a PUT: the packets the
  // client sent before it saw the answer are dropped, up to its ABORT or
  // its last packet.
  bool put_discard = false;

  // Encoding buffers kept between packets so that a long transfer can reuse their storage.
  std::vector<std::uint8_t> wire, wire_head;
  // The request being read; `in` only grows, a packet is its first in_need bytes.
  std::vector<std::uint8_t> in;
  // A packet starts with an opcode and a two-byte length, so 3 bytes are needed before its real
  // size is known.
  std::size_t in_have = 0, in_need = 3;

  // True while the next GET part is due without a request from the client; Run() then polls the
  // link instead of waiting on it.
  bool Streaming() const { return op == Op::kGetBody && get_srm && !get_wait; }

  fs::path Dir() const {
    fs::path p = root;
    for (const auto& c : cwd) p /= LocalPath(c);
    return p;
  }

  void Log(const std::string& what, StringView name, std::uint8_t code) {
    if (!opt.log) return;
    std::string line = what;
    if (!name.empty()) {
      line.push_back(' ');
      line.append(ToUtf8(name));
    }
    line.append(" -> ");
    line.append(HexCode(code));
    opt.log(line);
  }

  bool Send(const Packet& p) {
    EncodeInto(p, &wire);
    return link.Send(wire.data(), wire.size(), 30000) == transport::Io::kOk;
  }

  bool Answer(std::uint8_t code) { return Send(Packet{code, {}, {}}); }

  // Drops whatever operation is under way and may be called when there is none. put_name,
  // put_has_body and put_failed are left alone, since HandlePut resets them when a new PUT starts.
  void EndOperation() {
    if (op == Op::kPut && put_out.is_open()) {
      // Closed before the removal, because some platforms refuse to delete a file that is still
      // open.
      put_out.close();
      std::error_code ec;
      fs::remove(put_temp, ec);
    }
    get_file.close();
    get_memory.clear();
    get_srm = get_wait = false;
    put_srm = put_discard = false;
    gathered = Packet{};
    gathered_bytes = 0;
    op = Op::kNone;
  }

  // Appends a packet's headers to the request being gathered; false when
  // the request grew too large.
  bool Gather(const Packet& p) {
    for (const auto& h : p.headers) {
      // Bodies do not count towards the limit, so an upload may be of any length while its other
      // headers stay within 64 KiB in total.
      if (h.id == hi::kBody || h.id == hi::kEndOfBody) continue;
      gathered_bytes += h.WireSize();
      if (gathered_bytes > kMaxRequestHeaders) return false;
      gathered.headers.push_back(h);
    }
    return true;
  }

  std::optional<String> NameOf(const Packet& p) const {
    const Header* h = p.Find(hi::kName);
    if (!h) return std::nullopt;
    return h->text;
  }

  bool HandleConnect(const Packet& p) {
    EndOperation();
    if (p.fields.size() < 4) return Answer(rsp::kBadRequest);
    // The fields are version, flags and the client's packet limit, high byte first: 0x20 0x00
    // gives 8192.
    const std::size_t max = (std::size_t(p.fields[2]) << 8) | p.fields[3];
    if (max < kMinPacket) return Answer(rsp::kBadRequest);
    const Header* target = p.Find(hi::kTarget);
    // The four-iterator form also compares the lengths, so a target that is merely a prefix of the
    // UUID does not match. A CONNECT without a target is accepted.
    if (target && !std::equal(target->bytes.begin(), target->bytes.end(), std::begin(kFolderBrowsingUuid),
                              std::end(kFolderBrowsingUuid)))
      return Answer(rsp::kUnavailable);
    if (opt.refuse_who && p.Find(hi::kWho)) {
      Log("CONNECT with Who", {}, rsp::kForbidden);
      return Answer(rsp::kForbidden);
    }
    // Shared by all sessions of the process and atomic because they run on different threads.
    static std::atomic<std::uint32_t> next_id{1};
    // On a packet link an OBEX packet travels whole, within the link's messages.
    // What this end takes in is bounded by the link's incoming messages,
    // what it sends by its outgoing ones; they differ as L2CAP's do.
    const std::size_t link_max = link.MaxMessage();
    const std::size_t link_in = link.MaxIncoming();
    std::size_t ours = opt.max_packet;
    // std::clamp needs its lower bound not to exceed its upper one, so opt.max_packet must be at
    // least kMinPacket. The result is announced in two bytes and so has to fit into 16 bits.
    if (link_in) ours = std::clamp<std::size_t>(link_in, kMinPacket, ours);
    // The smaller of both limits counts, but not less than kMinPacket: a client allowing 8192 on a
    // link with messages of 1000 gets packets of at most 1000. A link_max of 0 means no link
    // limit.
    peer_max = link_max ? std::min(max, std::max(link_max, kMinPacket)) : max;
    connected = true;
    // A second CONNECT on the same link starts over at the root and with a new connection id.
    cwd.clear();
    connection_id = next_id++;
    Packet r{rsp::kSuccess,
             {kObexVersion, 0x00, static_cast<std::uint8_t>(ours >> 8), static_cast<std::uint8_t>(ours & 0xFF)},
             {}};
    r.headers.push_back(Header::Value(hi::kConnectionId, connection_id));
    if (target) r.headers.push_back(Header::Bytes(hi::kWho, kFolderBrowsingUuid, sizeof kFolderBrowsingUuid));
    Log("CONNECT", {}, r.code);
    return Send(r);
  }

  // Works on a copy of the current folder and stores it only at the end, so a refused request
  // leaves the client where it was.
  std::uint8_t SetPath(const Packet& p) {
    if (p.fields.size() < 2) return rsp::kBadRequest;
    const std::uint8_t flags = p.fields[0];
    const auto name = NameOf(p);
    std::vector<String> next = cwd;
    // Up and a name can come together: from a/b, up with the name c leads to a/c. Without the up
    // flag, a missing or empty name leads to the root.
    if (flags & kSetPathUp) {
      if (next.empty() || opt.refuse_parent) return rsp::kNotFound;
      next.pop_back();
    } else if (!name || name->empty()) {
      next.clear();
    }
    if (name && !name->empty()) {
      if (!IsSafeName(*name)) return rsp::kForbidden;
      fs::path dir = root;
      for (const auto& c : next) dir /= LocalPath(c);
      const fs::path target = dir / LocalPath(*name);
      std::error_code ec;
      // symlink_status does not follow links, so a link to a folder is not entered and cannot lead
      // out of the served tree.
      const auto st = fs::symlink_status(target, ec);
      if (st.type() == fs::file_type::directory) {
        next.push_back(*name);
      } else if (st.type() == fs::file_type::not_found || ec) {
        if (flags & kSetPathNoCreate) return rsp::kNotFound;
        // create_directory also returns false without an error when the folder already exists, for
        // instance because another session has just made it.
        if (!fs::create_directory(target, ec) || ec) return rsp::kForbidden;
        next.push_back(*name);
      } else {
        return (flags & kSetPathNoCreate) ? rsp::kNotFound : rsp::kForbidden;
      }
    }
    cwd = std::move(next);
    return rsp::kSuccess;
  }

  // Prepares the listing in memory and returns 0, or an OBEX code for the refusal. A name selects
  // a subfolder of the current folder without changing cwd.
  std::uint8_t StartListing(const Packet& p) {
    fs::path dir = Dir();
    const auto name = NameOf(p);
    if (name && !name->empty()) {
      if (!IsSafeName(*name)) return rsp::kForbidden;
      dir /= LocalPath(*name);
    }
    std::error_code ec;
    if (fs::symlink_status(dir, ec).type() != fs::file_type::directory) return rsp::kNotFound;
    std::vector<ListingEntry> entries;
    // With `ec`, a failing step ends the loop instead of throwing, and the check after the loop
    // tells that from a normal end. Errors of single entries go to `eq`, so one unreadable file
    // does not cost the whole listing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      ListingEntry e;
      if (!FileNameOf(it->path(), &e.name) || !IsSafeName(e.name)) continue;
      std::error_code eq;
      const auto type = it->symlink_status(eq).type();
      if (type == fs::file_type::directory) {
        e.folder = true;
      } else if (type == fs::file_type::regular) {
        e.size = it->file_size(eq);
        if (eq) continue;
      } else {
        continue;
      }
      const auto t = it->last_write_time(eq);
      if (!eq) e.modified = ToDateTime(t);
      e.perms = kPermRead | kPermWrite | kPermDelete;
      entries.push_back(std::move(e));
    }
    if (ec) return rsp::kInternalError;
    // Folders come first, then files, each group by name, because directory_iterator promises no
    // order.
    std::sort(entries.begin(), entries.end(), [](const ListingEntry& a, const ListingEntry& b) {
      return a.folder != b.folder ? a.folder : a.name < b.name;
    });
    // The second argument is true when the listed folder lies below the root, whether reached
    // through cwd or through the name in this request.
    get_memory = EncodeFolderListing(entries, !cwd.empty() || (name && !name->empty()));
    get_from_file = false;
    get_size = get_left = get_memory.size();
    return 0;
  }

  // Opens the file and fixes its length for the whole transfer. Bytes appended later are not sent;
  // a file that shrinks makes SendGetPart fail.
  std::uint8_t StartFile(const Packet& p) {
    const auto name = NameOf(p);
    if (!name || name->empty()) return rsp::kBadRequest;
    if (!IsSafeName(*name)) return rsp::kForbidden;
    const fs::path path = Dir() / LocalPath(*name);
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular) return rsp::kNotFound;
    get_size = fs::file_size(path, ec);
    if (ec) return rsp::kNotFound;
    get_file.open(path, std::ios::binary);
    if (!get_file.is_open()) return rsp::kForbidden;
    get_from_file = true;
    get_left = get_size;
    return 0;
  }

  // Sends the next packet of a GET answer.
  bool SendGetPart() {
    Packet r{rsp::kContinue, {}, {}};
    if (get_first && get_size <= 0xFFFFFFFFu)
      r.headers.push_back(Header::Value(hi::kLength, static_cast<std::uint32_t>(get_size)));
    if (get_first && get_srm) r.headers.push_back(Header::Value(hi::kSrm, kSrmEnable));
    get_first = false;
    // The 3 bytes are the body header's own id and length. With a peer_max of 1000 and 11 bytes
    // already used, 986 are left for data.
    const std::size_t room = peer_max - r.WireSize() - 3;
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(room, get_left));
    // An empty object is complete at once, as 0 == 0, and goes out as one empty End-of-Body. With
    // room for 900 bytes each time, 2000 bytes go as 900, 900 and 200.
    const bool last = chunk == get_left;
    if (last) r.code = rsp::kSuccess;
    std::size_t size = 0;
    const std::size_t at = EncodeWithBody(r, last ? hi::kEndOfBody : hi::kBody, chunk, &wire_head, &wire, &size);
    char* body = reinterpret_cast<char*>(wire.data() + at);
    if (get_from_file) {
      get_file.read(body, static_cast<std::streamsize>(chunk));
      // The length has been announced, so a short read cannot be passed off as the end of the
      // object; the GET ends with an error answer instead.
      if (static_cast<std::size_t>(get_file.gcount()) != chunk) {
        EndOperation();
        return Answer(rsp::kInternalError);
      }
    } else {
      // With 2000 bytes in all and 1100 left, the next part starts at 900.
      const std::size_t from = get_memory.size() - static_cast<std::size_t>(get_left);
      std::memcpy(body, get_memory.data() + from, chunk);
    }
    get_left -= chunk;
    // The packet is already encoded in `wire`, which EndOperation() does not touch, so the source
    // can be released before sending.
    if (last) EndOperation();
    return link.Send(wire.data(), size, 30000) == transport::Io::kOk;
  }

  static bool AsksToWait(const Packet& p) {
    const Header* h = p.Find(hi::kSrmParams);
    return h && h->value == kSrmpWait;
  }

  // Gathers headers until the final packet, then opens the source and sends the first part. After
  // that, each further GET packet simply asks for the next part.
  bool HandleGet(const Packet& p) {
    if (op == Op::kGetBody) {
      get_wait = AsksToWait(p);
      return SendGetPart();
    }
    if (op != Op::kGetHeaders) {
      EndOperation();
      op = Op::kGetHeaders;
    }
    if (!Gather(p)) {
      EndOperation();
      return Answer(rsp::kBadRequest);
    }
    if (!(p.code & kFinal)) return Answer(rsp::kContinue);
    // Taken out first, because EndOperation() empties `gathered`.
    const Packet req = std::move(gathered);
    EndOperation();
    const std::string type = TypeOf(req);
    const auto name = NameOf(req);
    std::uint8_t err = 0;
    if (type == kFolderListingType) {
      err = StartListing(req);
    } else if (type.empty()) {
      err = StartFile(req);
    } else {
      err = rsp::kNotFound;
    }
    Log(type.empty() ? "GET" : "GET " + type, name ? *name : String(), err ? err : rsp::kSuccess);
    if (err) {
      EndOperation();
      return Answer(err);
    }
    op = Op::kGetBody;
    get_first = true;
    const Header* srm = req.Find(hi::kSrm);
    // Streaming needs both the option here and the client's request; SendGetPart confirms it in
    // the first answer.
    get_srm = opt.srm && srm && srm->value == kSrmEnable;
    // Looks at the last packet rather than the gathered request, since a wait holds only for the
    // packet that asks for it.
    get_wait = AsksToWait(p);
    return SendGetPart();
  }

  // Carries out a PUT that came without any body. A folder goes only when empty, and a symbolic
  // link is removed itself, not what it points to.
  std::uint8_t Delete(StringView name) {
    if (!IsSafeName(name)) return rsp::kForbidden;
    const fs::path path = Dir() / LocalPath(name);
    std::error_code ec;
    const auto st = fs::symlink_status(path, ec);
    if (st.type() == fs::file_type::not_found) return rsp::kNotFound;
    if (st.type() == fs::file_type::directory && !fs::is_empty(path, ec)) return rsp::kPreconditionFailed;
    if (!fs::remove(path, ec) || ec) return rsp::kForbidden;
    return rsp::kSuccess;
  }

  // Writes a PUT packet's body to the temporary file, opened at the first
  // body; failures are remembered in put_failed. Always true.
  bool PutBody(const Packet& p) {
    for (const auto& h : p.headers) {
      if (h.id != hi::kBody && h.id != hi::kEndOfBody) continue;
      if (!put_has_body) {
        // Set for an empty body too: an empty End-of-Body creates an empty file, whereas no body
        // header at all means delete.
        put_has_body = true;
        if (!IsSafeName(put_name)) {
          put_failed = true;
        } else {
          static std::atomic<unsigned> counter{0};
          // Placed in the target's folder so that the final rename stays on one file system. The
          // process-wide counter keeps uploads of the same name apart, as in ".a.txt.tw7.part".
          // The folder cannot change meanwhile, because SETPATH ends the PUT first.
          put_temp = Dir() / LocalPath(u"." + put_name + u".tw" + FromUtf8(std::to_string(++counter)) + u".part");
          put_out.open(put_temp, std::ios::binary | std::ios::trunc);
          if (!put_out.is_open()) put_failed = true;
        }
      }
      if (!put_failed && !h.bytes.empty()) {
        put_out.write(reinterpret_cast<const char*>(h.bytes.data()), static_cast<std::streamsize>(h.bytes.size()));
        if (!put_out) put_failed = true;
      }
    }
    return true;
  }

  // After a PUT packet that is not the last: a failure is answered at once
  // and ends the PUT; otherwise Continue, which only the first packet gets
  // in Single Response Mode (`first`: this is it, and it confirms the mode).
  bool AnswerPutPart(bool first) {
    if (put_failed) {
      const std::uint8_t code = IsSafeName(put_name) ? rsp::kInternalError : rsp::kForbidden;
      Log("PUT", put_name, code);
      // The first packet's answer is awaited: only a failure later in the
      // stream has packets behind it.
      const bool discard = put_srm && !first;
      // Clears put_srm and `op`, which is why `discard` is worked out before it and the discarding
      // state is set up after it.
      EndOperation();
      if (discard) {
        op = Op::kPut;
        put_discard = true;
      }
      return Answer(code);
    }
    if (first) {
      Packet r{rsp::kContinue, {}, {}};
      r.headers.push_back(Header::Value(hi::kSrm, kSrmEnable));
      return Send(r);
    }
    if (put_srm) return true;
    return Answer(rsp::kContinue);
  }

  // The first packet resets the PUT state. Later ones add headers and body, and the final one
  // decides between storing and deleting.
  bool HandlePut(const Packet& p) {
    if (op != Op::kPut) {
      EndOperation();
      op = Op::kPut;
      put_name.clear();
      put_has_body = false;
      put_failed = false;
      const Header* srm = p.Find(hi::kSrm);
      // A PUT that fits into one final packet has no intermediate answers to save, so the mode is
      // not used for it.
      put_srm = opt.srm && srm && srm->value == kSrmEnable && !(p.code & kFinal);
      put_discard = false;
      if (put_srm) {
        // Confirmed in the answer to this first packet; the ones after it
        // until the last go unanswered.
        if (!Gather(p)) {
          EndOperation();
          return Answer(rsp::kBadRequest);
        }
        // The name has to be known before PutBody, which builds the temporary name from it at the
        // first body.
        if (const auto name = NameOf(gathered)) put_name = *name;
        return PutBody(p) && AnswerPutPart(true);
      }
    }
    if (put_discard) {
      // The client already has its failure answer, so the last packet ends the discarding without
      // a second one.
      if (p.code & kFinal) EndOperation();
      return true;
    }
    if (!Gather(p)) {
      EndOperation();
      return Answer(rsp::kBadRequest);
    }
    if (put_name.empty()) {
      if (const auto name = NameOf(gathered)) put_name = *name;
    }
    PutBody(p);
    if (!(p.code & kFinal)) return AnswerPutPart(false);
    std::uint8_t code;
    if (put_name.empty()) {
      code = rsp::kBadRequest;
    } else if (!put_has_body) {
      code = Delete(put_name);
      Log("DELETE", put_name, code);
      EndOperation();
      return Answer(code);
    } else if (put_failed) {
      code = IsSafeName(put_name) ? rsp::kInternalError : rsp::kForbidden;
    } else {
      // Closing flushes what is still buffered, so a full disk may show only here; hence the
      // fail() check below. It also takes the file out of EndOperation()'s care, so failures after
      // this point remove it here.
      put_out.close();
      std::error_code ec;
      const fs::path target = Dir() / LocalPath(put_name);
      const auto st = fs::symlink_status(target, ec);
      if (put_out.fail()) {
        // An existing regular file is replaced, but a folder or a link of that name is left alone.
        code = rsp::kInternalError;
      } else if (st.type() != fs::file_type::not_found && st.type() != fs::file_type::regular) {
        code = rsp::kForbidden;
      } else {
        fs::rename(put_temp, target, ec);
        code = ec ? rsp::kForbidden : rsp::kSuccess;
      }
      if (code != rsp::kSuccess) fs::remove(put_temp, ec);
    }
    Log("PUT", put_name, code);
    EndOperation();
    return Answer(code);
  }

  // A relative destination, '/'-separated, resolved against the current
  // folder; ".." may climb, but never above the served folder.
  std::optional<std::vector<String>> Resolve(StringView text) const {
    // From a/b, "../c" gives a/c and "/x" gives x, while "../../.." climbs too far and is refused.
    std::vector<String> at = cwd;
    if (!text.empty() && text.front() == u'/') {
      at.clear();
      text.remove_prefix(1);
    }
    while (!text.empty()) {
      const std::size_t slash = text.find(u'/');
      const StringView part = text.substr(0, slash);
      text = slash == StringView::npos ? StringView() : text.substr(slash + 1);
      if (part.empty() || part == u".") continue;
      if (part == u"..") {
        if (at.empty()) return std::nullopt;
        at.pop_back();
        continue;
      }
      if (!IsSafeName(part)) return std::nullopt;
      at.emplace_back(part);
    }
    // The root itself cannot be a destination.
    if (at.empty()) return std::nullopt;
    return at;
  }

  // Moves or copies an entry of the current folder. The checks all come before the first change on
  // disk.
  std::uint8_t Action(const Packet& p) {
    const Header* id = p.Find(hi::kActionId);
    const Header* src = p.Find(hi::kName);
    const Header* dst = p.Find(hi::kDestName);
    if (!id || !src || !dst) return rsp::kBadRequest;
    if (id->value != kActionMove && id->value != kActionCopy) return rsp::kNotImplemented;
    if (!IsSafeName(src->text)) return rsp::kForbidden;
    const auto to = Resolve(dst->text);
    if (!to) return rsp::kForbidden;
    const fs::path from = Dir() / LocalPath(src->text);
    fs::path dest = root;
    for (const auto& c : *to) dest /= LocalPath(c);
    std::error_code ec;
    const auto st = fs::symlink_status(from, ec);
    if (st.type() != fs::file_type::regular && st.type() != fs::file_type::directory) return rsp::kNotFound;
    // Existing entries are not overwritten. Copy() relies on this too: it may remove `dest` after
    // a failure because nothing was there before.
    if (fs::symlink_status(dest, ec).type() != fs::file_type::not_found) return rsp::kForbidden;
    if (fs::symlink_status(dest.parent_path(), ec).type() != fs::file_type::directory) return rsp::kNotFound;
    // A folder must not move (or be copied) into itself.
    if (st.type() == fs::file_type::directory) {
      // From a, the destination a/b/c is "b/c" in relative terms and is refused; ab is "../ab" and
      // is allowed. Comparing the path texts by prefix would wrongly match ab.
      const auto& fromv = from;
      auto d = dest.lexically_relative(fromv);
      if (!d.empty() && *d.begin() != "..") return rsp::kForbidden;
    }
    if (id->value == kActionCopy) return Copy(from, dest, st.type() == fs::file_type::directory);
    fs::rename(from, dest, ec);
    return ec ? rsp::kForbidden : rsp::kSuccess;
  }

  // Copies a file or a folder tree (symbolic links inside it are left out,
  // as the listing leaves them out); a copy that fails part-way is removed,
  // so the device holds the whole copy or none.
  std::uint8_t Copy(const fs::path& from, const fs::path& dest, bool folder) {
    std::error_code ec;
    if (folder) fs::copy(from, dest, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
    else fs::copy_file(from, dest, fs::copy_options::none, ec);
    if (!ec) return rsp::kSuccess;
    std::error_code ignored;
    fs::remove_all(dest, ignored);
    return rsp::kInternalError;
  }

  // Returns false when the session is to end: after DISCONNECT, on a failed send, or for fewer
  // than 3 bytes. A refused request is answered and keeps the session going.
  bool Handle(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return false;
    Packet p;
    const std::uint8_t opcode = data[0];
    if (DecodePacket(data, size, RequestFieldBytes(opcode), &p) != Decode::kOk) {
      EndOperation();
      return Answer(rsp::kBadRequest);
    }
    // CONNECT, DISCONNECT and ABORT come before the `connected` check because they are valid
    // without a connection.
    if (opcode == op::kConnect) return HandleConnect(p);
    if (opcode == op::kDisconnect) {
      EndOperation();
      Log("DISCONNECT", {}, rsp::kSuccess);
      Answer(rsp::kSuccess);
      return false;
    }
    if (opcode == op::kAbort) {
      EndOperation();
      Log("ABORT", {}, rsp::kSuccess);
      return Answer(rsp::kSuccess);
    }
    if (!connected) {
      EndOperation();
      return Answer(rsp::kForbidden);
    }
    // The header is optional; only a wrong id is refused.
    if (const Header* id = p.Find(hi::kConnectionId); id && id->value != connection_id) {
      EndOperation();
      return Answer(rsp::kUnavailable);
    }
    // The final bit is masked off because GET and PUT arrive both with and without it: 0x02 and
    // 0x82 are both PUT.
    switch (opcode & 0x7F) {
      case op::kGet: return HandleGet(p);
      case op::kPut: return HandlePut(p);
      default: break;
    }
    // The remaining requests are single packets. An unfinished GET or PUT ends before SetPath can
    // change the folder it works in.
    EndOperation();
    std::uint8_t code = rsp::kNotImplemented;
    if (opcode == op::kSetPath) {
      code = SetPath(p);
      const auto name = NameOf(p);
      Log(p.fields.size() >= 1 && (p.fields[0] & kSetPathUp) ? "SETPATH .." : "SETPATH", name ? *name : String(), code);
    } else if (opcode == op::kAction) {
      code = Action(p);
      Log("ACTION", NameOf(p).value_or(String()), code);
    }
    return Answer(code);
  }

  // Reads on at the request in `in`: 1 when it is whole (in_need bytes),
  // 0 when more is yet to come after `timeout_ms`, -1 when the link is gone.
  int Read(int timeout_ms) {
    // A timeout keeps what has arrived in in_have, and the next call carries on from there, so a
    // packet may trickle in over many calls.
    if (in.size() < 3) in.resize(3);
    while (in_have < in_need) {
      std::size_t got = 0;
      const auto io = link.Receive(in.data() + in_have, in_need - in_have, timeout_ms, &got);
      if (io == transport::Io::kTimeout) return 0;
      if (io != transport::Io::kOk) return -1;
      in_have += got;
      // The length counts the whole packet: 0x01 0x05 means 261, so 258 more bytes follow. A
      // packet of just 3 bytes leaves in_need at 3 and ends the loop.
      if (in_have == 3 && in_need == 3) {
        in_need = PacketLength(in.data());
        // A length shorter than its own prefix leaves no way to find the next packet, so the link
        // is given up.
        if (in_need < 3) return -1;
        if (in.size() < in_need) in.resize(in_need);
      }
    }
    return 1;
  }
  // Called only after the packet is handled, as the handler reads straight from `in`.
  void Consumed() { in_have = 0, in_need = 3; }
};

ServerSession::ServerSession(transport::Stream& link, const String& root, const ServerOptions& options)
    : s_(std::make_unique<State>(link, root, options)) {}

// Removes the temporary file of an unfinished upload even when Run() was not used.
ServerSession::~ServerSession() { s_->EndOperation(); }

bool ServerSession::Handle(const std::uint8_t* packet, std::size_t size) {
  try {
    return s_->Handle(packet, size);
  } catch (...) {
    // A filesystem or allocation failure ends this one session, never the host.
    s_->EndOperation();
    return false;
  }
}

void ServerSession::Run() {
  for (;;) {
    const bool streaming = s_->Streaming();
    // While streaming, a zero timeout just looks for a packet between two parts, so that an ABORT
    // can stop a long GET.
    const int got = s_->Read(streaming ? 0 : kIdleSliceMs);
    if (got < 0) break;
    if (got == 0) {
      // An idle client is not dropped; the wait simply starts again.
      if (!streaming) continue;
      bool sent = false;
      try {
        sent = s_->SendGetPart();
      } catch (...) {
      }
      if (!sent) break;
      continue;
    }
    const bool more = Handle(s_->in.data(), s_->in_need);
    s_->Consumed();
    if (!more) break;
  }
  s_->EndOperation();
  s_->link.Close();
}

// Owns the link for as long as the thread uses it; Reap() joins the thread before destroying
// either.
struct FolderServer::Session {
  std::unique_ptr<transport::Stream> link;
  std::thread thread;
  std::atomic<bool> done{false};
};

FolderServer::FolderServer(String root, ServerOptions options) : root_(std::move(root)), options_(std::move(options)) {}

FolderServer::~FolderServer() { Stop(); }

bool FolderServer::ListenTcp(std::uint16_t port, const std::string& host) {
  listener_ = transport::TcpListener::Open(port, host);
  if (!listener_) return false;
  port_ = listener_->Port();
  accept_thread_ = std::thread([this] {
    while (!stopping_) {
      std::unique_ptr<transport::Stream> link;
      // The short timeout lets the loop notice `stopping_` regularly.
      const auto io = listener_->Accept(200, &link);
      if (io == transport::Io::kOk) {
        Serve(std::move(link));
      } else if (io != transport::Io::kTimeout) {
        if (stopping_) break;
        // Keeps a lasting accept error from turning the loop into a busy one.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  });
  return true;
}

// Starts a thread for the link, after clearing away the sessions that have finished since the last
// one.
void FolderServer::Serve(std::unique_ptr<transport::Stream> link) {
  std::lock_guard lock(mu_);
  Reap(false);
  // Checked under the lock. Stop() sets the flag before it takes the lock, so a session is either
  // in the list when Stop() reaps or not started at all.
  if (stopping_) return;
  auto s = std::make_unique<Session>();
  s->link = std::move(link);
  // Stays valid when the unique_ptr moves into the list, since the Session itself does not move.
  Session* raw = s.get();
  s->thread = std::thread([this, raw] {
    ServerSession session(*raw->link, root_, options_);
    session.Run();
    // Set last, so joining a session marked done hardly waits.
    raw->done = true;
  });
  sessions_.push_back(std::move(s));
}

// The caller must hold mu_. With `all`, running sessions end as well: closing the link makes their
// pending Receive return, and without that the join could wait indefinitely.
void FolderServer::Reap(bool all) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (all || (*it)->done) {
      (*it)->link->Close();
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

void FolderServer::Stop() {
  stopping_ = true;
  if (listener_) listener_->Close();
  // Joined before mu_ is taken, because the accept thread locks mu_ in Serve() and the two would
  // otherwise wait for each other. A repeated Stop(), as from the destructor, finds nothing left
  // to join.
  if (accept_thread_.joinable()) accept_thread_.join();
  std::lock_guard lock(mu_);
  Reap(true);
}

}  // namespace tw::obex
