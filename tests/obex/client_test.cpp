/*
 * Runs the OBEX client against a scripted peer and checks both ends: the result codes the caller
 * gets and the exact bytes the device sees. A test lists the peer's replies in order; Session puts
 * the CONNECT answer in front, opens the session and later returns the recorded requests as hex.
 * Replies without end come from a function handed to the peer beside the list. The peer is stopped
 * before a complete record is read, and the time-outs have to suit the script: short where it
 * falls silent, long elsewhere.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "kit/obex/client.h"
#include "peer.h"

namespace tw::obex {
namespace {

using namespace test;

const char* kUuid = "F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09";
// We take packets of up to 65535 bytes.
const std::string kConnectRequest = std::string("80 00 20 10 00 FF FF 46 00 13 ") + kUuid + " 4A 00 06 57 43 4C";
// The device takes 1024-byte packets and gives Connection ID 1.
const std::string kConnectAnswer = std::string("A0 00 1F 10 00 04 00 CB 00 00 00 01 4A 00 13 ") + kUuid;
const char* kOk = "A0 00 03";

ClientOptions FastOptions() {
  ClientOptions o;
  o.obex_timeout_ms = 300;
  o.silence_timeout_ms = 300;
  return o;
}

// Where the script never falls silent, a slow machine must not be taken for
// a silent device: the short time-outs are only for scripts that test them.
ClientOptions OptionsFor(const std::vector<Reply>& replies) {
  // One silent reply anywhere picks the short limits for the whole script. A script that just ends
  // while the client still waits is not noticed here, so such a test has to pass FastOptions
  // itself.
  for (const auto& r : replies)
    if (r.kind == Reply::kSilent) return FastOptions();
  ClientOptions o;
  o.obex_timeout_ms = 5000;
  o.silence_timeout_ms = 5000;
  return o;
}

// A client whose session is open against a scripted peer. `replies` answer
// the requests after CONNECT.
struct Session {
  explicit Session(std::vector<Reply> replies, std::optional<ClientOptions> options = std::nullopt,
                   const std::string& connect_answer = kConnectAnswer) {
    if (!options) options = OptionsFor(replies);
    // Replies are used in order, so the CONNECT answer has to come first. Without it the first
    // scripted reply would be spent on CONNECT and the rest would be one request off.
    replies.insert(replies.begin(), Send(Hex(connect_answer)));
    client = std::make_unique<Client>(peer.Start(std::move(replies)), *options);
    EXPECT_EQ(client->Connect(), 0);
  }
  // Requests after CONNECT, as the peer got them.
  std::vector<std::string> Requests() {
    // Stopping comes first, so that the record is final when it is copied. Index 0 is the CONNECT,
    // so the copy starts at 1; with no request after it the list is empty.
    peer.Stop();
    std::vector<std::string> out;
    const auto got = peer.Received();
    for (std::size_t i = 1; i < got.size(); ++i) out.push_back(ToHex(got[i]));
    return out;
  }
  // Declared before `client`, so it is destroyed after it: the client works on what peer.Start
  // returned.
  ScriptedPeer peer;
  std::unique_ptr<Client> client;
};

TEST(ClientConnect, SendsTargetWhoAndPacketSize) {
  Session s({});
  EXPECT_EQ(ToHex(s.peer.Received().at(0)), ToHex(Hex(kConnectRequest)));
  EXPECT_EQ(s.client->PeerMaxPacket(), 1024u);
  EXPECT_TRUE(s.client->SessionOpen());
}

// Whether the link survives depends on how far the answer could be read. A refusal or a bad value
// comes in a packet whose own length is right, so the next packet can still be found. A length of
// 1 is less than the 3 bytes of code and length, so the start of the next packet is lost and the
// link goes down, as it does on silence. The size 00 FE is 254, one under the smallest that OBEX
// allows.
TEST(ClientConnect, FailuresEndInCodes) {
  struct Case {
    const char* what;
    Reply reply;
    int result;
    bool link_up;
  } cases[] = {
      {"refused", Send(Hex("C3 00 07 10 00 00 FF")), kDeviceForbidden, true},
      {"refused without fields", Send(Hex("D3 00 03")), kDeviceUnavailable, true},
      {"packet size below the minimum", Send(Hex("A0 00 07 10 00 00 FE")), kProtocolError, true},
      {"success without fields", Send(Hex("A0 00 03")), kProtocolError, true},
      {"silence", Silent(), kTimeout, false},
      {"link closed", CloseLink(), kLinkLost, false},
      {"length below 3", Send(Hex("A0 00 01")), kProtocolError, false},
  };
  for (auto& c : cases) {
    ScriptedPeer peer;
    Client client(peer.Start({c.reply}), FastOptions());
    EXPECT_EQ(client.Connect(), c.result) << c.what;
    EXPECT_FALSE(client.SessionOpen()) << c.what;
    EXPECT_EQ(client.LinkUp(), c.link_up) << c.what;
  }
}

// Lengths add up from the parts: "down one level" is 3 for code and length, 2 for the SETPATH
// fields, 5 for the Connection ID and 7 for the Name, together 17 or 00 11. The Name takes 7
// because "a" and its NUL are two UTF-16 units after a 3-byte header. The first field byte tells
// the SETPATH calls apart: 02 forbids creating, 03 also goes up, 00 allows creating.
TEST(ClientRequests, ExactBytes) {
  struct Case {
    const char* what;
    std::function<int(Client&)> call;
    const char* request;
  } cases[] = {
      {"root: empty Name, no create", [](Client& c) { return c.SetPathRoot(); }, "85 00 0D 02 00 CB 00 00 00 01 01 00 03"},
      {"down one level", [](Client& c) { return c.SetPathDown(u"a"); }, "85 00 11 02 00 CB 00 00 00 01 01 00 07 00 61 00 00"},
      {"up: no Name", [](Client& c) { return c.SetPathUp(); }, "85 00 0A 03 00 CB 00 00 00 01"},
      {"create allowed", [](Client& c) { return c.SetPathCreate(u"a"); }, "85 00 11 00 00 CB 00 00 00 01 01 00 07 00 61 00 00"},
      {"delete: PUT without body", [](Client& c) { return c.Delete(u"a"); }, "82 00 0F CB 00 00 00 01 01 00 07 00 61 00 00"},
      {"move", [](Client& c) { return c.Move(u"a", u"b"); },
       "86 00 18 CB 00 00 00 01 94 01 01 00 07 00 61 00 00 15 00 07 00 62 00 00"},
      {"copy", [](Client& c) { return c.Copy(u"a", u"b"); },
       "86 00 18 CB 00 00 00 01 94 00 01 00 07 00 61 00 00 15 00 07 00 62 00 00"},
      {"disconnect", [](Client& c) { return c.Disconnect(); }, "81 00 08 CB 00 00 00 01"},
  };
  for (const auto& c : cases) {
    // Each call runs in a fresh session for both answers: a refusal must change the result and not
    // the bytes sent. The cast gives both pairs the same type, as the braced list needs.
    for (const auto& [answer, result] : {std::pair{kOk, 0}, std::pair{"C4 00 03", int(kNotFound)}}) {
      Session s({Send(Hex(answer))});
      EXPECT_EQ(c.call(*s.client), result) << c.what;
      EXPECT_EQ(s.Requests(), std::vector<std::string>{ToHex(Hex(c.request))}) << c.what;
    }
  }
}

TEST(ClientRequests, NoConnectionIdWhenTheDeviceGaveNone) {
  Session s({Send(Hex(kOk))}, FastOptions(), "A0 00 07 10 00 04 00");
  EXPECT_EQ(s.client->SetPathRoot(), 0);
  EXPECT_EQ(s.Requests(), std::vector<std::string>{"85 00 08 02 00 01 00 03"});
}

// The code depends on the state: before CONNECT the session is not active, and after Drop there is
// no link, which holds for Connect too, so a dropped client can't be opened again. An empty name
// must not reach the wire, because in a SETPATH it would mean the root folder.
TEST(ClientRequests, RefusedAtOnce) {
  ScriptedPeer peer;
  Client client(peer.Start({Send(Hex(kConnectAnswer))}), FastOptions());
  EXPECT_EQ(client.SetPathRoot(), kSessionNotActive);
  ASSERT_EQ(client.Connect(), 0);
  EXPECT_EQ(client.SetPathDown(u""), kInvalidArgument);
  EXPECT_EQ(client.SetPathCreate(u""), kInvalidArgument);
  EXPECT_EQ(client.Delete(u""), kInvalidArgument);
  EXPECT_EQ(client.Move(u"a", u""), kInvalidArgument);
  EXPECT_EQ(client.Copy(u"", u"b"), kInvalidArgument);
  client.Drop();
  EXPECT_EQ(client.SetPathRoot(), kNotConnected);
  EXPECT_EQ(client.Connect(), kNotConnected);
  peer.Stop();
  EXPECT_EQ(peer.Received().size(), 1u);  // nothing but the CONNECT reached the device
}

// Every GET offers Single Response Mode (97 01).
const std::string kListingGet =
    "83 00 23 CB 00 00 00 01 42 00 19 78 2D 6F 62 65 78 2F 66 6F 6C 64 65 72 2D 6C 69 73 74 69 6E 67 00 97 01";

// The listing is cut inside a tag: 10 bytes, then 8, which make the announced 18 (00 12). The
// client therefore has to join the pieces before it parses them. The second GET is bare, as the
// headers of the first hold for the whole request.
TEST(ClientListing, AcrossPacketsAndInTheFinalAnswer) {
  // "<file name="a"/>" in two pieces; then the whole listing in one success answer.
  Session s({Send(Hex("90 00 15 C3 00 00 00 12 48 00 0D 3C 66 69 6C 65 20 6E 61 6D 65")),
             Send(Hex("A0 00 0E 49 00 0B 3D 22 61 22 2F 3E 20 20"))});
  std::vector<ListingEntry> entries;
  ASSERT_EQ(s.client->ListFolder(&entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, u"a");
  EXPECT_EQ(s.Requests(), (std::vector<std::string>{ToHex(Hex(kListingGet)), "83 00 03"}));

  Session one({Send(Hex("A0 00 16 49 00 13 3C 66 69 6C 65 20 6E 61 6D 65 3D 22 62 22 2F 3E"))});
  // `entries` still holds "a" from the first listing; a size of 1 afterwards shows that the list
  // is replaced, not added to.
  ASSERT_EQ(one.client->ListFolder(&entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, u"b");
}

TEST(ClientListing, TooLargeIsStopped) {
  // Endless 8000-byte pieces: the client gives up at the size limit and aborts.
  ScriptedPeer peer;
  // The packet length 1F 46 is 8006: 3 bytes for code and length, a 3-byte Body header and 8000 of
  // text. The Body's own length, 1F 43, is 8003.
  const Bytes piece = Cat({Hex("90 1F 46 48 1F 43"), Bytes(8000, 'x')});
  Client client(peer.Start({Send(Hex("A0 00 0C 10 00 20 00 CB 00 00 00 01"))},
                           [&](std::size_t n) {
                             // The ABORT's answer after the last piece the client takes.
                             return n <= kMaxListingBytes / 8000 ? Send(piece) : Send(Hex(kOk));
                           }),
                OptionsFor({}));
  ASSERT_EQ(client.Connect(), 0);
  std::string xml;
  EXPECT_EQ(client.GetListing(&xml), kListingTooLarge);
  EXPECT_TRUE(client.LinkUp());
  peer.Stop();
  EXPECT_EQ(ToHex(peer.Received().back()), "FF 00 08 CB 00 00 00 01");
}

// An answer of the device: code, optional Length, and a Body (End-of-Body
// in a final answer) when `body` is not empty.
Reply Answer(std::uint8_t code, std::optional<std::uint32_t> length, const std::string& body, int delay_ms = 0) {
  Packet p{code, {}, {}};
  if (length) p.headers.push_back(Header::Value(hi::kLength, *length));
  if (!body.empty()) p.headers.push_back(Header::Bytes(code == rsp::kContinue ? hi::kBody : hi::kEndOfBody, body));
  Reply r = Send(Encode(p));
  r.delay_ms = delay_ms;
  return r;
}
const std::uint8_t kMore = rsp::kContinue, kDone = 0xA0;

// A listing that never ends: answers of `piece` bytes each, `delay_ms` apart.
struct Endless {
  // Passed to the peer as its source of further replies. The index is ignored, so there is no last
  // answer and the client itself has to end the request.
  std::string piece;
  int delay_ms = 0;
  Reply operator()(std::size_t) const { return Answer(kMore, std::nullopt, piece, delay_ms); }
};

// Two bounds are at work, one on bytes per answer and one on bytes per second. Without them a
// listing that trickles in could stay below the size limit for a very long time and still not run
// into a time-out, since answers keep coming. The slow case brings 200 bytes every 0.1 s, at most
// 2000 a second.
TEST(ClientListing, ThatNeverEndsEndsWithAProtocolError) {
  ClientOptions o = OptionsFor({});
  o.listing_grace_ms = 400;
  struct Case {
    const char* what;
    Endless answers;
    int result;
  } cases[] = {
      // Crumbs: the answers' average payload falls below the bound once the
      // grace answers are used.
      {"one byte per answer", {"x", 0}, kProtocolError},
      {"just under the bytes per answer", {std::string(kListingMinPerAnswer - 1, 'x'), 0}, kProtocolError},
      // Slow: below the minimum rate once the grace time has passed.
      {"200 bytes every 100 ms", {std::string(200, 'x'), 100}, kProtocolError},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer;
    Client client(peer.Start({Send(Hex("A0 00 0C 10 00 20 00 CB 00 00 00 01"))}, c.answers), o);
    ASSERT_EQ(client.Connect(), 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<ListingEntry> entries;
    EXPECT_EQ(client.ListFolder(&entries), c.result) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.what;
    peer.Stop();
    const auto requests = peer.Received().size();
    if (c.answers.piece.size() < kListingMinPerAnswer) {
      EXPECT_LE(requests, kListingGraceAnswers + 3) << c.what;  // CONNECT, the answers, an ABORT
    }
  }
}

// The first pause of 300 ms fits into the grace time of 400. By the end at least 800 ms have
// passed and about 12000 bytes have come, some 15000 a second against 2000 in the slow case above.
// The spaces make up the rate without adding entries, so two remain.
TEST(ClientListing, SlowButSteadyIsTaken) {
  // Silent for a while (building the listing), then at a fair pace.
  ClientOptions o = OptionsFor({});
  o.listing_grace_ms = 400;
  const std::string entry = "<file name=\"a\"/>";
  std::vector<Reply> replies = {Answer(kMore, std::nullopt, entry + std::string(2000, ' '), 300)};
  for (int i = 0; i < 5; ++i) replies.push_back(Answer(kMore, std::nullopt, std::string(2000, ' '), 100));
  replies.push_back(Answer(kDone, std::nullopt, "<folder name=\"b\"/>"));
  Session s(replies, o);
  std::vector<ListingEntry> entries;
  ASSERT_EQ(s.client->ListFolder(&entries), 0);
  EXPECT_EQ(entries.size(), 2u);
}

TEST(ClientListing, AbortStopsOne) {
  ScriptedPeer peer;
  Client client(peer.Start({Send(Hex("A0 00 0C 10 00 20 00 CB 00 00 00 01"))}, Endless{std::string(1000, 'x'), 20}),
                OptionsFor({}));
  ASSERT_EQ(client.Connect(), 0);
  std::uint64_t seen = 0;
  std::string xml;
  EXPECT_EQ(client.GetListing(&xml, [&](std::uint64_t position, std::uint64_t total) {
              EXPECT_EQ(total, 0u);
              seen = position;
              // Positions grow by 1000, so the fifth call asks for the abort. `seen` staying at
              // 5000 shows that no progress is reported after that, though the peer has more to
              // send.
              if (position >= 5000) client.Abort();
            }),
            kCancelled);
  EXPECT_EQ(seen, 5000u);
  peer.Stop();
  EXPECT_EQ(ToHex(peer.Received().back()), "FF 00 08 CB 00 00 00 01");
}

TEST(ClientListing, EndlessEmptyContinuesAreAProtocolError) {
  // An empty continue adds no bytes, so the size limit can't end this. The script has to be longer
  // than the run of empty answers the client puts up with, or it would run out before the client
  // gives up.
  std::vector<Reply> replies(1100, Send(Hex("90 00 03")));
  Session s(replies);
  std::string xml;
  EXPECT_EQ(s.client->GetListing(&xml), kProtocolError);
}

struct Progressed {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  // The callback holds `this`, so the object has to stay in place and outlive the transfer.
  Progress fn() {
    return [this](std::uint64_t p, std::uint64_t t) { calls.emplace_back(p, t); };
  }
};

// The target exists beforehand, which shows that a finished download replaces it. Positions count
// the bytes so far and not the piece: 3, then 6.
TEST(ClientGetFile, StreamsIntoPlaceWithProgress) {
  struct Case {
    const char* what;
    std::vector<Reply> replies;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  } cases[] = {
      {"with Length",
       {Send(Hex("90 00 0E C3 00 00 00 06 48 00 06 61 62 63")), Send(Hex("A0 00 09 49 00 06 64 65 66"))},
       {{3, 6}, {6, 6}}},
      // The size is not known: 0, not the bytes so far (which would read as done).
      {"without Length", {Send(Hex("90 00 09 48 00 06 61 62 63")), Send(Hex("A0 00 09 49 00 06 64 65 66"))},
       {{3, 0}, {6, 0}}},
      {"all in the success answer", {Send(Hex("A0 00 11 C3 00 00 00 06 49 00 09 61 62 63 64 65 66"))}, {{6, 6}}},
  };
  for (auto& c : cases) {
    ScratchDir dir;
    dir.Write("old.txt", "previous");
    Session s(c.replies);
    Progressed p;
    ASSERT_EQ(s.client->GetFile(u"f.txt", dir.Str("old.txt"), p.fn()), 0) << c.what;
    EXPECT_EQ(dir.Read("old.txt"), "abcdef") << c.what;
    EXPECT_EQ(p.calls, c.progress) << c.what;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"old.txt"}) << c.what;  // no temporary file left
    EXPECT_EQ(s.Requests().at(0), "83 00 19 CB 00 00 00 01 01 00 0F 00 66 00 2E 00 74 00 78 00 74 00 00 97 01") << c.what;
  }
}

// The failures come before the first byte, after some and at the very end, and the old file has to
// survive them all. Ten bytes announced (00 0A) and three delivered are a length mismatch. In the
// broken header the Body claims 9 bytes, while the 9-byte packet has 6 left for it.
TEST(ClientGetFile, FailureLeavesTheLocalFileAlone) {
  struct Case {
    const char* what;
    std::vector<Reply> replies;
    int result;
  } cases[] = {
      {"not found", {Send(Hex("C4 00 03"))}, kNotFound},
      {"refused after the first piece", {Send(Hex("90 00 09 48 00 06 61 62 63")), Send(Hex("D0 00 03"))},
       kDeviceInternalError},
      {"link lost midway", {Send(Hex("90 00 09 48 00 06 61 62 63")), CloseLink()}, kLinkLost},
      {"silence midway", {Send(Hex("90 00 09 48 00 06 61 62 63")), Silent()}, kTimeout},
      {"shorter than announced", {Send(Hex("A0 00 0E C3 00 00 00 0A 49 00 06 61 62 63"))}, kLengthMismatch},
      {"broken header", {Send(Hex("90 00 09 48 00 09 61 62 63"))}, kProtocolError},
  };
  for (auto& c : cases) {
    ScratchDir dir;
    dir.Write("keep.txt", "previous");
    Session s(c.replies);
    EXPECT_EQ(s.client->GetFile(u"f", dir.Str("keep.txt")), c.result) << c.what;
    EXPECT_EQ(dir.Read("keep.txt"), "previous") << c.what;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"keep.txt"}) << c.what;
  }
}

// Past the Length it announced, a device is not believed: the request
// ends, the link is dropped and nothing is stored.
TEST(ClientGetFile, BodyPastItsLengthIsAProtocolError) {
  // Too short ends in kLengthMismatch, too long in kProtocolError. In the last case six bytes have
  // already come when a Length of 3 follows, so the check has to hold when the Length arrives as
  // well as when bytes do.
  struct Case {
    const char* what;
    std::vector<Reply> replies;
    std::function<Reply(std::size_t)> more;
  } cases[] = {
      {"all in the final answer", {Answer(kDone, 3, "abcdef")}, {}},
      {"one byte too many at the end", {Answer(kMore, 3, "abc"), Answer(kDone, std::nullopt, "d")}, {}},
      {"endless continues after it", {Answer(kMore, 1000, std::string(1000, 'x'))},
       [](std::size_t) { return Answer(kMore, std::nullopt, std::string(1000, 'x')); }},
      {"the Length after more bytes than it says", {Answer(kMore, std::nullopt, "abcdef"), Answer(kDone, 3, "")}, {}},
  };
  for (auto& c : cases) {
    ScratchDir dir;
    dir.Write("keep.txt", "previous");
    // Set up by hand, as Session has no way to pass `more`, which supplies replies beyond the
    // list. It is empty for the scripts that end by themselves.
    ScriptedPeer peer;
    std::vector<Reply> replies = c.replies;
    replies.insert(replies.begin(), Send(Hex(kConnectAnswer)));
    Client client(peer.Start(replies, c.more), OptionsFor(replies));
    ASSERT_EQ(client.Connect(), 0);
    Progressed p;
    EXPECT_EQ(client.GetFile(u"f", dir.Str("keep.txt"), p.fn()), kProtocolError) << c.what;
    EXPECT_FALSE(client.LinkUp()) << c.what;
    EXPECT_EQ(dir.Read("keep.txt"), "previous") << c.what;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"keep.txt"}) << c.what;
    for (const auto& [position, total] : p.calls) EXPECT_LE(position, 1000u) << c.what;
    peer.Stop();
    EXPECT_LE(peer.Received().size(), 3u) << c.what;  // CONNECT and the GET's packets, nothing more
  }
}

TEST(ClientGetFile, AbortSendsAbortAndEndsCancelled) {
  // Both runs end as cancelled, since that is what the caller asked for; the device's answer
  // decides what becomes of the link. The silent run gets the short limits from OptionsFor.
  for (const bool answers : {true, false}) {
    ScratchDir dir;
    std::vector<Reply> replies = {Send(Hex("90 00 09 48 00 06 61 62 63"))};
    replies.push_back(answers ? Send(Hex(kOk)) : Silent());
    Session s(replies);
    Client& c = *s.client;
    EXPECT_EQ(c.GetFile(u"f", dir.Str("x"), [&](std::uint64_t, std::uint64_t) { c.Abort(); }), kCancelled);
    EXPECT_EQ(c.LinkUp(), answers);  // a device that does not answer the ABORT loses its link
    EXPECT_EQ(s.Requests().back(), "FF 00 08 CB 00 00 00 01");
    EXPECT_TRUE(dir.List().empty());
  }
}

TEST(ClientGetFile, AnotherRequestDuringATransferIsRefused) {
  ScratchDir dir;
  Session s({Send(Hex("90 00 09 48 00 06 61 62 63")), Send(Hex("A0 00 06 49 00 03"))});
  Client& c = *s.client;
  // Starts at a value other than kBusy, so a callback that never ran would fail the test. The
  // refused call must leave the outer GET untouched, which still returns 0.
  int inner = -1;
  EXPECT_EQ(c.GetFile(u"f", dir.Str("x"), [&](std::uint64_t, std::uint64_t) { inner = c.SetPathRoot(); }), 0);
  EXPECT_EQ(inner, kBusy);
}

// The first packet is 3 + 5 + 7 + 5 + 5 = 25 bytes (00 19), the empty file's 3 + 5 + 7 + 5 + 3 =
// 23 (00 17). A file that fits into one packet goes out as a final PUT at once, with no offer of
// Single Response Mode.
TEST(ClientPut, SmallAndEmptyFilesExactBytes) {
  struct Case {
    std::string data;
    const char* request;
  } cases[] = {
      {"hi", "82 00 19 CB 00 00 00 01 01 00 07 00 61 00 00 C3 00 00 00 02 49 00 05 68 69"},
      // An empty file still carries an (empty) End-of-Body, or it would be a delete.
      {"", "82 00 17 CB 00 00 00 01 01 00 07 00 61 00 00 C3 00 00 00 00 49 00 03"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Write("a", c.data);
    Session s({Send(Hex(kOk))});
    EXPECT_EQ(s.client->PutFile(u"a", dir.Str("a")), 0);
    EXPECT_EQ(s.Requests(), std::vector<std::string>{ToHex(Hex(c.request))});
  }
}

// The size from the CONNECT answer bounds the whole packet, headers included. The first one spends
// 36 bytes on its start, Connection ID, Name, Length and SRM header and 3 on the Body header,
// which leaves 216 for data; later ones hold up to 249. As 216 + 3 * 249 is 963, 1000 bytes take a
// fifth packet.
TEST(ClientPut, HonoursTheDevicePacketSize) {
  ScratchDir dir;
  std::string data;
  // The pattern repeats after 256 bytes, while a packet holds at most 249 of them, so a lost,
  // doubled or swapped piece would show in the joined body.
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7));
  dir.Write("f", data);
  // A device that takes 255-byte packets.
  Session s({Send(Hex("90 00 03")), Send(Hex("90 00 03")), Send(Hex("90 00 03")), Send(Hex("90 00 03")),
             Send(Hex("A0 00 03"))},
            FastOptions(), "A0 00 0C 10 00 00 FF CB 00 00 00 01");
  Progressed p;
  ASSERT_EQ(s.client->PutFile(u"name.bin", dir.Str("f"), p.fn()), 0);
  s.peer.Stop();
  const auto got = s.peer.Received();
  ASSERT_EQ(got.size(), 6u);
  std::string body;
  for (std::size_t i = 1; i < got.size(); ++i) {
    EXPECT_LE(got[i].size(), 255u);
    Packet pk;
    ASSERT_EQ(DecodePacket(got[i].data(), got[i].size(), 0, &pk), Decode::kOk);
    // 0x80 is the final bit; on the last packet it tells the device that the object is complete.
    EXPECT_EQ(pk.code, i + 1 == got.size() ? 0x82 : 0x02);
    EXPECT_EQ(pk.Find(hi::kName) != nullptr, i == 1);
    EXPECT_EQ(pk.Find(hi::kConnectionId) != nullptr, i == 1);
    if (i == 1) {
      EXPECT_EQ(pk.Find(hi::kLength)->value, 1000u);
    }
    const Header* b = pk.Find(i + 1 == got.size() ? hi::kEndOfBody : hi::kBody);
    ASSERT_NE(b, nullptr);
    body.append(b->bytes.begin(), b->bytes.end());
  }
  EXPECT_EQ(body, data);
  ASSERT_FALSE(p.calls.empty());
  EXPECT_EQ(p.calls.back().first, p.calls.back().second);
  EXPECT_EQ(p.calls.back().second, 1000u);
}

// Hands out zeros for an object of any size without holding it.
class ZeroSource final : public ObjectSource {
 public:
  explicit ZeroSource(std::uint64_t size) : size_(size) {}
  std::uint64_t Size() const override { return size_; }
  int Read(std::uint8_t* data, std::size_t size) override {
    std::fill(data, data + size, 0);
    return 0;
  }

 private:
  std::uint64_t size_;
};

TEST(ClientPut, LengthOnlyWhereItFitsIn32Bits) {
  // The largest 32-bit value, the one after it and 5 GiB. Cut to 32 bits, the second would be
  // announced as 0 and the third as 1 GiB, so the header is left out instead.
  for (const std::uint64_t size : {0xFFFFFFFFull, 0x100000000ull, 5ull << 30}) {
    // Refused on the first packet, so the test does not have to send gigabytes.
    Session s({Send(Hex("C3 00 03"))});
    ZeroSource src(size);
    EXPECT_EQ(s.client->Put(u"big", src), kDeviceForbidden);
    s.peer.Stop();
    const auto got = s.peer.Received().at(1);
    Packet pk;
    ASSERT_EQ(DecodePacket(got.data(), got.size(), 0, &pk), Decode::kOk);
    EXPECT_EQ(pk.code, op::kPut);
    EXPECT_EQ(pk.Find(hi::kLength) != nullptr, size <= 0xFFFFFFFFull) << size;
    // The first packet is full with or without a Length: the five bytes saved go to the Body.
    EXPECT_EQ(got.size(), 1024u);
  }
}

// 5000 bytes need at least five packets of 1024, so these answers arrive in mid-transfer. A
// success is then a protocol error, since the object has not been sent in full. After a failure
// the last request is still a PUT (02): no ABORT follows.
TEST(ClientPut, FailuresAndAbort) {
  struct Case {
    const char* what;
    std::vector<Reply> replies;
    bool abort;
    int result;
    const char* last_request;  // prefix
  } cases[] = {
      {"full device", {Send(Hex("90 00 03")), Send(Hex("E0 00 03"))}, false, kDeviceFull, "02"},
      {"success before the end", {Send(Hex("A0 00 03"))}, false, kProtocolError, "02"},
      {"no answer", {Silent()}, false, kTimeout, "02"},
      {"abort answered", {Send(Hex("90 00 03")), Send(Hex(kOk))}, true, kCancelled, "FF 00 08"},
      {"abort unanswered", {Send(Hex("90 00 03")), Silent()}, true, kCancelled, "FF 00 08"},
  };
  for (auto& c : cases) {
    ScratchDir dir;
    dir.Write("f", std::string(5000, 'z'));
    Session s(c.replies);
    Client& cl = *s.client;
    EXPECT_EQ(cl.PutFile(u"f", dir.Str("f"), [&](std::uint64_t, std::uint64_t) { if (c.abort) cl.Abort(); }), c.result)
        << c.what;
    EXPECT_EQ(s.Requests().back().rfind(c.last_request, 0), 0u) << c.what;
  }
  // A file that can't be read fails before the first PUT, so the device is not left with part of
  // an object.
  Session s({});
  EXPECT_EQ(s.client->PutFile(u"f", u"/nonexistent/file"), kLocalReadError);
  EXPECT_EQ(s.Requests().size(), 0u);
}

// Single Response Mode: once the device confirms it in its first answer, a
// GET's answers come back to back after one request, and a PUT's packets go
// out without an answer each.
TEST(ClientSrm, GetTakesTheAnswersUnaskedOnceConfirmed) {
  const Bytes first_confirming = Hex("90 00 0B 97 01 48 00 06 61 62 63");
  const Bytes first = Hex("90 00 09 48 00 06 61 62 63"), second = Hex("90 00 09 48 00 06 64 65 66");
  const Bytes end = Hex("A0 00 06 49 00 03");
  // The confirmed script joins three answers in one reply, because just one request is made to
  // trigger them. Where nothing was offered, the 97 01 in the answer must be ignored: the client
  // goes on asking, three requests in all.
  struct Case {
    const char* what;
    bool offer;
    std::vector<Reply> replies;
    bool srm;
    std::size_t requests;
  } cases[] = {
      {"confirmed", true, {Send(Cat({first_confirming, second, end}))}, true, 1},
      {"not confirmed: one answer per request", true, {Send(first), Send(second), Send(end)}, false, 3},
      {"not offered", false, {Send(first_confirming), Send(second), Send(end)}, false, 3},
  };
  for (auto& c : cases) {
    ScratchDir dir;
    auto o = OptionsFor(c.replies);
    o.srm = c.offer;
    Session s(c.replies, o);
    Progressed p;
    ASSERT_EQ(s.client->GetFile(u"f", dir.Str("f"), p.fn()), 0) << c.what;
    EXPECT_EQ(dir.Read("f"), "abcdef") << c.what;
    EXPECT_EQ(s.client->LastTransferUsedSrm(), c.srm) << c.what;
    const auto reqs = s.Requests();
    EXPECT_EQ(reqs.size(), c.requests) << c.what;
    EXPECT_EQ(reqs.at(0).find("97 01") != std::string::npos, c.offer) << c.what;
  }
}

// The object's end, A0 00 06, and the ABORT's answer, A0 00 03, are both successes. Had the client
// stopped reading at the first, the second would be taken for the answer to the SETPATH, which
// would then return 0 in place of kNotFound.
TEST(ClientSrm, AbortedGetReadsWhatWasOnItsWayThenTheAbortsAnswer) {
  ScratchDir dir;
  // After the ABORT: the rest of the stream (the object's end included),
  // then the ABORT's answer, then the answer to the next request.
  Session s({Send(Hex("90 00 0B 97 01 48 00 06 61 62 63")),
             Send(Cat({Hex("90 00 09 48 00 06 64 65 66"), Hex("A0 00 06 49 00 03"), Hex(kOk)})),
             Send(Hex("C4 00 03"))});
  Client& c = *s.client;
  EXPECT_EQ(c.GetFile(u"f", dir.Str("f"), [&](std::uint64_t, std::uint64_t) { c.Abort(); }), kCancelled);
  EXPECT_TRUE(c.LinkUp());
  EXPECT_TRUE(dir.List().empty());
  EXPECT_EQ(c.SetPathDown(u"x"), kNotFound);  // its own answer, not one left over
  const auto reqs = s.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1], "FF 00 08 CB 00 00 00 01");
}

// A device that falls silent in the middle of a stream ends the transfer
// with a time-out and loses its link; nothing partial is left behind.
TEST(ClientSrm, SilenceInTheStreamIsATimeOut) {
  ScratchDir dir;
  dir.Write("keep", "previous");
  // FastOptions has to be given here: the script holds no silent reply, it just ends, so Session
  // would pick the five-second limits.
  Session get({Send(Hex("90 00 0B 97 01 48 00 06 61 62 63"))}, FastOptions());
  EXPECT_EQ(get.client->GetFile(u"f", dir.Str("keep")), kTimeout);
  EXPECT_FALSE(get.client->LinkUp());
  EXPECT_EQ(dir.Read("keep"), "previous");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"keep"});

  // The last packet's answer never comes.
  dir.Write("up", std::string(1000, 'u'));
  Session put({Send(Hex("90 00 05 97 01"))}, FastOptions(), "A0 00 0C 10 00 00 FF CB 00 00 00 01");
  EXPECT_EQ(put.client->PutFile(u"up", dir.Str("up")), kTimeout);
  EXPECT_TRUE(put.client->LastTransferUsedSrm());
  EXPECT_FALSE(put.client->LinkUp());
}

// The script has one entry per packet the peer gets, so Silent stands for a packet that is not
// answered, as Single Response Mode wants between the first and the last.
TEST(ClientSrm, PutStreamsAfterTheFirstAnswer) {
  // A device that takes 255-byte packets: 1000 bytes are five packets.
  const std::string small_device = "A0 00 0C 10 00 00 FF CB 00 00 00 01";
  const Reply confirm = Send(Hex("90 00 05 97 01"));
  struct Case {
    const char* what;
    std::vector<Reply> replies;
    bool abort_after_second;
    int result;
  } cases[] = {
      {"streamed", {confirm, Silent(), Silent(), Silent(), Send(Hex(kOk))}, false, 0},
      {"aborted", {confirm, Silent(), Send(Hex(kOk))}, true, kCancelled},
      // The device's failure ends the transfer however far the stream got.
      {"device fails midway", {confirm, Send(Hex("C3 00 03")), Send(Hex(kOk)), Send(Hex(kOk)), Send(Hex(kOk))}, false,
       kDeviceForbidden},
  };
  for (auto& c : cases) {
    ScratchDir dir;
    std::string data;
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7));
    dir.Write("f", data);
    // The long limits are passed in because the Silent entries would otherwise select the short
    // ones, though the client is not meant to wait at those points.
    Session s(c.replies, OptionsFor({}), small_device);
    Client& cl = *s.client;
    int calls = 0;
    const int r = cl.PutFile(u"name.bin", dir.Str("f"), [&](std::uint64_t, std::uint64_t) {
      // By the second call the device has confirmed the mode, so the ABORT falls into the stream.
      // The peer then has four packets: CONNECT, two PUTs and the ABORT.
      if (++calls == 2 && c.abort_after_second) cl.Abort();
    });
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_TRUE(cl.LastTransferUsedSrm()) << c.what;
    s.peer.Stop();
    const auto got = s.peer.Received();
    if (c.result == 0) {
      ASSERT_EQ(got.size(), 6u) << c.what;
      std::string body;
      for (std::size_t i = 1; i < got.size(); ++i) {
        EXPECT_LE(got[i].size(), 255u);
        Packet pk;
        ASSERT_EQ(DecodePacket(got[i].data(), got[i].size(), 0, &pk), Decode::kOk);
        EXPECT_EQ(pk.Find(hi::kSrm) != nullptr, i == 1);
        for (const auto& h : pk.headers)
          if (h.id == hi::kBody || h.id == hi::kEndOfBody) body.append(h.bytes.begin(), h.bytes.end());
      }
      EXPECT_EQ(body, data);
    }
    if (c.abort_after_second) {
      ASSERT_EQ(got.size(), 4u) << c.what;
      EXPECT_EQ(ToHex(got.back()), "FF 00 08 CB 00 00 00 01");
      EXPECT_TRUE(cl.LinkUp());
    }
  }
}

// The two limits are far apart, 0.2 s and 60 s, so the elapsed time shows which one a PUT obeys.
// If it took the silence limit, the test would run for a minute and fail.
TEST(ClientTimeouts, PutWaitsTheObexTimeOutOthersTheSilenceTimeOut) {
  ClientOptions o;
  o.obex_timeout_ms = 200;
  o.silence_timeout_ms = 60000;
  ScratchDir dir;
  dir.Write("f", "data");
  Session s({Silent()}, o);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.client->PutFile(u"f", dir.Str("f")), kTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(o.silence_timeout_ms));
  EXPECT_FALSE(s.client->LinkUp());

  // A silent device ends a set-path with a time-out and loses its link.
  Session t({Silent()});
  EXPECT_EQ(t.client->SetPathDown(u"x"), kTimeout);
  EXPECT_FALSE(t.client->LinkUp());
  EXPECT_EQ(t.client->SetPathRoot(), kNotConnected);
  EXPECT_EQ(kSilenceTimeoutMs, ClientOptions{}.silence_timeout_ms);
}

TEST(ClientLink, DropFromAnotherThreadEndsTheRequest) {
  ClientOptions o;
  o.silence_timeout_ms = 60000;
  Session s({Silent()}, o);
  // The pause lets SetPathRoot send its request and block; a Drop before that would end in
  // kNotConnected. With a limit of 60 s the time-out does not come first, so kLinkLost is the
  // effect of the Drop.
  std::thread dropper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s.client->Drop();
  });
  EXPECT_EQ(s.client->SetPathRoot(), kLinkLost);
  // The thread uses `s` by reference, so it has to end before the Session is destroyed.
  dropper.join();
  EXPECT_FALSE(s.client->LinkUp());
}

}  // namespace
}  // namespace tw::obex
