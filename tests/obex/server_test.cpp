/*
 * Drives the folder server through real requests and checks both the code each one returns and
 * what is then on disk. Most tests use Served, where a connected client talks to the server over
 * an in-process pair; others hand raw packets to a ServerSession to pin down exact bytes, or put a
 * recording, packet or TCP link between the two ends. A session has to start with CONNECT, and
 * names are resolved from the folder it is in, so the order of calls within a test matters. Client
 * calls return 0 on success.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "kit/obex/client.h"
#include "kit/obex/server.h"
#include "kit/transport/socket.h"
#include "peer.h"

namespace tw::obex {
namespace {

using namespace test;

// Our client against our server over an in-process pair, serving a scratch folder.
struct Served {
  // Serve takes its end of the pair before Connect sends the first request, so there is a session
  // to answer it. A failed Connect is reported but does not end the test, since gtest's fatal
  // ASSERT macros cannot be used in a constructor.
  explicit Served(ClientOptions client_options = {}, ServerOptions server_options = {})
      : server(served.Str(), server_options) {
    auto [a, b] = transport::MakePipe();
    server.Serve(std::move(b));
    client = std::make_unique<Client>(std::move(a), client_options);
    EXPECT_EQ(client->Connect(), 0);
  }
  // Lists the session's current folder, so the result changes with SetPath. Entries keep the order
  // in which the server sent them; the tests that compare several names depend on it.
  std::vector<String> Names() {
    std::vector<ListingEntry> entries;
    EXPECT_EQ(client->ListFolder(&entries), 0);
    std::vector<String> out;
    for (const auto& e : entries) out.push_back((e.folder ? u"d:" : u"f:") + e.name);
    return out;
  }
  // The order matters: `served` must exist before `server` is built from its path. Destruction
  // runs backwards, so the client goes first, then the server, and both folders outlast them.
  ScratchDir served, local;
  FolderServer server;
  std::unique_ptr<Client> client;
};

TEST(Server, ConnectAnswerExactBytes) {
  ScratchDir dir;
  auto [a, b] = transport::MakePipe();
  ServerSession session(*b, dir.Str(), {});
  // CONNECT, 26 bytes: version 1.0, no flags, packets of up to 0x2000 bytes, then a 19-byte Target
  // header holding the 16-byte folder browsing UUID.
  const Bytes connect = Hex("80 00 1A 10 00 20 00 46 00 13 F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09");
  // Handle is called directly, without a session thread: the answer waits in the pipe until the
  // other end reads it. It returns true for refused requests too, as the next two show.
  ASSERT_TRUE(session.Handle(connect.data(), connect.size()));
  const Bytes got = ReadPacket(*a, 1000);
  ASSERT_GE(got.size(), 12u);
  // Connection IDs differ per session: compare around it.
  // We take packets of up to 65535 bytes.
  EXPECT_EQ(ToHex(Bytes(got.begin(), got.begin() + 8)), "A0 00 1F 10 00 FF FF CB");
  // Offset 7 holds the CB header code and offsets 8 to 11 the four ID bytes, so the comparison
  // resumes at 12 with the Who header, which repeats the Target. The whole is 7 + 5 + 19 = 31
  // bytes, the 1F in the length field.
  EXPECT_EQ(ToHex(Bytes(got.begin() + 12, got.end())), "4A 00 13 F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09");

  // Another service's Target is not ours.
  const Bytes other = Hex("80 00 1A 10 00 20 00 46 00 13 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  ASSERT_TRUE(session.Handle(other.data(), other.size()));
  EXPECT_EQ(ToHex(ReadPacket(*a, 1000)), "D3 00 03");
  // Broken packets get Bad Request, not a crash.
  const Bytes broken = Hex("85 00 08 02 00 01 00 09");
  // The Name header claims 9 bytes where 3 are left in the packet.
  ASSERT_TRUE(session.Handle(broken.data(), broken.size()));
  EXPECT_EQ(ToHex(ReadPacket(*a, 1000)), "C0 00 03");
}

TEST(Server, RequestsBeforeConnectAreRefused) {
  ScratchDir dir;
  auto [a, b] = transport::MakePipe();
  ServerSession session(*b, dir.Str(), {});
  // A well-formed SETPATH to the root: its Name header is 3 bytes long, so it is empty. The
  // refusal is therefore due to the missing CONNECT and not to the packet.
  const Bytes setpath = Hex("85 00 08 02 00 01 00 03");
  ASSERT_TRUE(session.Handle(setpath.data(), setpath.size()));
  EXPECT_EQ(ToHex(ReadPacket(*a, 1000)), "C3 00 03");
}

TEST(Server, WalkListGetPutDelete) {
  Served s;
  s.served.Write("a.txt", "hello");
  s.served.Write("Sub/inner.bin", std::string(20000, 'q'));
  Client& c = *s.client;
  EXPECT_EQ(s.Names(), (std::vector<String>{u"d:Sub", u"f:a.txt"}));

  std::vector<ListingEntry> entries;
  ASSERT_EQ(c.ListFolder(&entries), 0);
  // Index 1 is a.txt, because the folder comes first in the listing checked above.
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_TRUE(entries[1].modified.utc);
  EXPECT_TRUE(entries[1].modified.IsSet());
  EXPECT_EQ(entries[1].perms, kPermRead | kPermWrite | kPermDelete);

  EXPECT_EQ(c.GetFile(u"a.txt", s.local.Str("a.txt")), 0);
  EXPECT_EQ(s.local.Read("a.txt"), "hello");
  EXPECT_EQ(c.GetFile(u"missing", s.local.Str("m")), kNotFound);

  EXPECT_EQ(c.SetPathDown(u"Sub"), 0);
  std::string xml;
  // The raw text is needed here, since the decoded entries do not show the parent-folder element.
  ASSERT_EQ(c.GetListing(&xml), 0);
  EXPECT_NE(xml.find("<parent-folder/>"), std::string::npos);
  EXPECT_EQ(c.GetFile(u"inner.bin", s.local.Str("inner.bin")), 0);
  EXPECT_EQ(s.local.Read("inner.bin"), std::string(20000, 'q'));

  // PUT creates, then overwrites.
  s.local.Write("up.txt", std::string(30000, 'u'));
  EXPECT_EQ(c.PutFile(u"up.txt", s.local.Str("up.txt")), 0);
  EXPECT_EQ(s.served.Read("Sub/up.txt"), std::string(30000, 'u'));
  s.local.Write("up.txt", "short");
  EXPECT_EQ(c.PutFile(u"up.txt", s.local.Str("up.txt")), 0);
  // 30000 bytes are replaced by 5; a file written over in place without being cut would still end
  // in old data.
  EXPECT_EQ(s.served.Read("Sub/up.txt"), "short");
  s.local.Write("empty", "");
  // In OBEX a PUT without any body header is a delete, so an empty upload has to be told apart
  // from one and still create the file.
  EXPECT_EQ(c.PutFile(u"empty", s.local.Str("empty")), 0);
  EXPECT_TRUE(s.served.Exists("Sub/empty"));

  EXPECT_EQ(c.SetPathUp(), 0);
  EXPECT_EQ(c.SetPathUp(), kNotFound);  // nothing above the root
  EXPECT_EQ(c.Delete(u"Sub"), kDevicePrecondition);  // not empty
  // The refused delete left the session at the root, so it must enter Sub again to empty it, and
  // then leave it before Sub itself can be deleted.
  EXPECT_EQ(c.SetPathDown(u"Sub"), 0);
  for (const char16_t* n : {u"up.txt", u"inner.bin", u"empty"}) EXPECT_EQ(c.Delete(n), 0);
  EXPECT_EQ(c.Delete(u"up.txt"), kNotFound);
  EXPECT_EQ(c.SetPathRoot(), 0);
  EXPECT_EQ(c.Delete(u"Sub"), 0);
  EXPECT_EQ(s.served.List(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(c.Disconnect(), 0);
}

TEST(Server, CreateFoldersAndMove) {
  Served s;
  Client& c = *s.client;
  s.served.Write("f.txt", "x");
  EXPECT_EQ(c.SetPathDown(u"New"), kNotFound);  // no create without leave
  EXPECT_EQ(c.SetPathCreate(u"New"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(s.served.path() / "New"));
  EXPECT_EQ(c.SetPathCreate(u"Deeper"), 0);  // the session is inside New now
  EXPECT_TRUE(std::filesystem::is_directory(s.served.path() / "New" / "Deeper"));
  EXPECT_EQ(c.SetPathRoot(), 0);
  EXPECT_EQ(c.SetPathCreate(u"f.txt"), kDeviceForbidden);  // a file is in the way

  EXPECT_EQ(c.Move(u"f.txt", u"g.txt"), 0);
  EXPECT_EQ(s.served.Read("g.txt"), "x");
  // The destination may be a path through several folders, unlike the single names that SetPath
  // and PUT take.
  EXPECT_EQ(c.Move(u"g.txt", u"New/Deeper/h.txt"), 0);
  EXPECT_EQ(s.served.Read("New/Deeper/h.txt"), "x");
  EXPECT_EQ(c.SetPathDown(u"New"), 0);
  // Both names are taken from New, the current folder. "../Top" climbs one level to the served
  // root and stays within it, so it is allowed.
  EXPECT_EQ(c.Move(u"Deeper", u"../Top"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(s.served.path() / "Top"));
  EXPECT_EQ(c.Move(u"missing", u"x"), kNotFound);
  EXPECT_EQ(c.SetPathRoot(), 0);
  s.served.Write("busy", "1");
  EXPECT_EQ(c.Move(u"Top", u"busy"), kDeviceForbidden);  // destination exists
  // Top is still there because the move before it was refused, so this refusal is about the
  // destination lying inside the source.
  EXPECT_EQ(c.Move(u"Top", u"Top/Inside"), kDeviceForbidden);  // into itself
}

TEST(Server, CopiesFilesAndFolderTreesWhole) {
  Served s;
  Client& c = *s.client;
  s.served.Write("f.txt", "file");
  s.served.Write("Tree/a.txt", "a");
  s.served.Write("Tree/Sub/b.txt", "b");
  s.served.Write("busy", "1");
  EXPECT_EQ(c.Copy(u"f.txt", u"g.txt"), 0);
  EXPECT_EQ(s.served.Read("f.txt"), "file");
  EXPECT_EQ(s.served.Read("g.txt"), "file");
  // The missing parent is not made on the way; the final list, which has no "Other", confirms it.
  EXPECT_EQ(c.Copy(u"Tree", u"/Other/Tree2"), kNotFound);  // no such folder to copy into
  EXPECT_EQ(c.Copy(u"Tree", u"Tree2"), 0);
  EXPECT_EQ(s.served.Read("Tree2/a.txt"), "a");
  EXPECT_EQ(s.served.Read("Tree2/Sub/b.txt"), "b");
  EXPECT_EQ(s.served.Read("Tree/Sub/b.txt"), "b");
  EXPECT_EQ(c.SetPathDown(u"Tree"), 0);
  // From inside Tree, ".." leads to the served root and from there into the copy made above.
  EXPECT_EQ(c.Copy(u"a.txt", u"../Tree2/Sub/c.txt"), 0);
  EXPECT_EQ(s.served.Read("Tree2/Sub/c.txt"), "a");
  EXPECT_EQ(c.SetPathRoot(), 0);
  // Refused, and nothing changes: a destination that exists, a folder into
  // itself, a missing source, a name outside the folder.
  EXPECT_EQ(c.Copy(u"f.txt", u"busy"), kDeviceForbidden);
  EXPECT_EQ(s.served.Read("busy"), "1");
  EXPECT_EQ(c.Copy(u"Tree", u"Tree/Inside"), kDeviceForbidden);
  EXPECT_FALSE(s.served.Exists("Tree/Inside"));
  EXPECT_EQ(c.Copy(u"missing", u"x"), kNotFound);
  EXPECT_EQ(c.Copy(u"f.txt", u"../out.txt"), kDeviceForbidden);
  // The complete list also shows that no refused copy left a partial file or folder at the top
  // level.
  EXPECT_EQ(s.served.List(), (std::vector<std::string>{"Tree", "Tree2", "busy", "f.txt", "g.txt"}));
}

// Whatever a client names, nothing outside the served folder is touched.
TEST(Server, NamesThatLeaveTheFolderAreRefused) {
  ScratchDir outside;
  Served s;
  Client& c = *s.client;
  s.served.Write("in.txt", "in");
  s.local.Write("payload", "evil");
  // Uses the real name of `outside`, so with the two scratch folders side by side it names a file
  // in a folder that exists. A refusal then cannot come merely from a missing folder.
  const std::u16string escape = u"../" + FromUtf8(outside.path().filename().string()) + u"/x";
  for (const String& bad : {String(u".."), String(u"."), String(u"a/b"), String(u"a\\b"), escape, String(u"x\ny")}) {
    EXPECT_EQ(c.SetPathDown(bad), kDeviceForbidden) << ToUtf8(bad);
    EXPECT_EQ(c.SetPathCreate(bad), kDeviceForbidden) << ToUtf8(bad);
    EXPECT_EQ(c.PutFile(bad, s.local.Str("payload")), kDeviceForbidden) << ToUtf8(bad);
    // For GET and DELETE any failure code will do; what counts is that nothing is fetched or
    // removed, which the lists after the loop check.
    EXPECT_NE(c.GetFile(bad, s.local.Str("got")), 0) << ToUtf8(bad);
    EXPECT_NE(c.Delete(bad), 0) << ToUtf8(bad);
  }
  EXPECT_EQ(c.Move(u"in.txt", u"../out.txt"), kDeviceForbidden);
  EXPECT_EQ(c.Move(u"in.txt", u"/../out.txt"), kDeviceForbidden);
  // Starts inside but ends outside: down one into "a", then up two, which is one level above the
  // root. Counting the levels matters, not just how the path begins.
  EXPECT_EQ(c.Move(u"in.txt", u"a/../../out.txt"), kDeviceForbidden);
  EXPECT_TRUE(outside.List().empty());
  EXPECT_EQ(s.served.List(), std::vector<std::string>{"in.txt"});
  EXPECT_FALSE(s.local.Exists("got"));
}

TEST(Server, SymbolicLinksAreNeitherListedNorFollowed) {
  ScratchDir outside;
  outside.Write("secret", "s");
  Served s;
  std::error_code ec1, ec2;
  // The error_code overloads report failure without throwing. Each call has its own variable
  // because a later success would clear an earlier error.
  std::filesystem::create_directory_symlink(outside.path(), s.served.path() / "link", ec1);
  std::filesystem::create_symlink(outside.path() / "secret", s.served.path() / "secret", ec2);
  if (ec1 || ec2) GTEST_SKIP() << "this system makes no symbolic links";
  Client& c = *s.client;
  EXPECT_TRUE(s.Names().empty());
  // The links answer like names that do not exist, in keeping with their absence from the listing.
  EXPECT_EQ(c.SetPathDown(u"link"), kNotFound);
  EXPECT_EQ(c.GetFile(u"secret", s.local.Str("s")), kNotFound);
}

ClientOptions WithSrm(bool on) {
  ClientOptions o;
  o.srm = on;
  return o;
}

ServerOptions ServerWithSrm(bool on) {
  ServerOptions o;
  o.srm = on;
  return o;
}

// Runs the same stops with and without Single Response Mode, because there the packets are not
// answered one by one and more can be under way when the abort comes.
TEST(Server, AbortedTransfersLeaveNothingBehindAndTheSessionGoesOn) {
  // A megabyte is sixteen full packets: the stop comes in the middle.
  const std::string big(1 << 20, 'b');
  for (const bool srm : {false, true}) {
    Served s(WithSrm(srm));
    s.served.Write("keep", "old");
    s.served.Write("big", big);
    s.local.Write("big", big);
    Client& c = *s.client;
    int calls = 0;
    auto stop_at_third = [&](std::uint64_t, std::uint64_t) {
      // Abort is called from within the transfer's own progress callback. Testing for exactly 3
      // sends it once per transfer, even if further calls follow; the counter is reset before the
      // second transfer.
      if (++calls == 3) c.Abort();
    };
    // The upload goes to a name that already exists, so the old content must survive until a new
    // file is complete. The list then shows that no partial file is left beside it.
    EXPECT_EQ(c.PutFile(u"keep", s.local.Str("big"), stop_at_third), kCancelled) << srm;
    // The server runs with its default options here, so this also shows that it accepts the mode
    // unless told otherwise.
    EXPECT_EQ(c.LastTransferUsedSrm(), srm);
    EXPECT_TRUE(c.LinkUp()) << srm;
    EXPECT_EQ(s.served.List(), (std::vector<std::string>{"big", "keep"})) << srm;
    EXPECT_EQ(s.served.Read("keep"), "old") << srm;

    calls = 0;
    EXPECT_EQ(c.GetFile(u"big", s.local.Str("got"), stop_at_third), kCancelled) << srm;
    EXPECT_EQ(c.LastTransferUsedSrm(), srm);
    EXPECT_TRUE(c.LinkUp()) << srm;
    EXPECT_FALSE(s.local.Exists("got")) << srm;

    // The answers still on their way were all read: the next requests get their own.
    EXPECT_EQ(c.GetFile(u"keep", s.local.Str("k")), 0) << srm;
    EXPECT_EQ(s.local.Read("k"), "old") << srm;
    EXPECT_EQ(s.Names(), (std::vector<String>{u"f:big", u"f:keep"})) << srm;
  }
}

TEST(Server, SingleResponseModeOnlyWhenBothEndsTakeIt) {
  std::string data(300000, 0);
  // `i * 31` alone repeats every 256 bytes, so a block lost or moved by a multiple of that could
  // go unseen. Adding `i / 977` shifts the pattern as it goes on.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 977);
  for (const bool client_srm : {false, true}) {
    for (const bool server_srm : {false, true}) {
      Served s(WithSrm(client_srm), ServerWithSrm(server_srm));
      const bool both = client_srm && server_srm;
      s.local.Write("up", data);
      Client& c = *s.client;
      std::uint64_t last = 0;
      int calls = 0;
      // Positions may repeat but not go back, and the total must be right from the first call.
      // `last` is set to 0 again before the download, whose first position would otherwise lie
      // below the upload's last.
      auto progress = [&](std::uint64_t pos, std::uint64_t total) {
        ++calls;
        EXPECT_GE(pos, last);
        EXPECT_EQ(total, data.size());
        last = pos;
      };
      EXPECT_EQ(c.PutFile(u"up", s.local.Str("up"), progress), 0);
      EXPECT_EQ(c.LastTransferUsedSrm(), both) << client_srm << server_srm;
      EXPECT_EQ(s.served.Read("up"), data);
      EXPECT_EQ(last, data.size());
      // 300000 bytes in packets of at most 65535 need at least 5, as four carry no more than
      // 262140.
      EXPECT_GE(calls, 5);  // one per packet of at most 64 KiB
      last = 0;
      EXPECT_EQ(c.GetFile(u"up", s.local.Str("down"), progress), 0);
      EXPECT_EQ(c.LastTransferUsedSrm(), both) << client_srm << server_srm;
      EXPECT_EQ(s.local.Read("down"), data);
      // A failure in the middle of the stream, then the session goes on.
      EXPECT_EQ(c.GetFile(u"missing", s.local.Str("m")), kNotFound);
      EXPECT_EQ(c.PutFile(u"..", s.local.Str("up")), kDeviceForbidden);
      // The list gets its own answer and shows the one uploaded file, so neither failure left a
      // stray answer on the link or a file in the folder.
      EXPECT_EQ(s.Names(), std::vector<String>{u"f:up"});
      EXPECT_EQ(c.Delete(u"up"), 0);
    }
  }
}

// The packet size each end announces bounds what the other sends.
TEST(Server, AnswersFitThePacketSizeTheClientAnnounced) {
  // 255 is the smallest packet size OBEX lets an end announce, and 0xFFFF the largest that the
  // two-byte field can hold.
  for (const std::size_t announced : {std::size_t(255), std::size_t(0xFFFF)}) {
    ScratchDir dir;
    dir.Write("f", std::string(200000, 'f'));
    auto [a, b] = transport::MakePipe();
    ServerSession session(*b, dir.Str(), {});
    std::thread run([&] { session.Run(); });
    // Ends the session thread on every way out, including a failed ASSERT, which returns early.
    // Closing the link has to come before the join, because it is what makes Run return;
    // destroying the thread unjoined would terminate the program.
    struct Join {
      transport::Stream& end;
      std::thread& t;
      ~Join() {
        end.Close();
        t.join();
      }
    } join{*a, run};
    // A CONNECT without a Target; bytes 5 and 6 are filled in below, as 00 FF for 255.
    Bytes connect = Hex("80 00 07 10 00 00 00");
    connect[5] = static_cast<std::uint8_t>(announced >> 8);
    connect[6] = static_cast<std::uint8_t>(announced);
    a->Send(connect.data(), connect.size(), 1000);
    const Bytes answer = ReadPacket(*a, 2000);
    ASSERT_GE(answer.size(), 7u);
    // The server announces its own limit, whatever the client's is.
    EXPECT_EQ(ToHex(Bytes(answer.begin() + 5, answer.begin() + 7)), "FF FF");
    // GET "f", stop and wait.
    const Bytes get = Hex("83 00 0A 01 00 07 00 66 00 00");
    std::size_t biggest = 0, total = 0;
    for (;;) {
      // The same packet is sent again for each part. While the transfer is open the server takes
      // it as a request to go on, not as a new GET from the start.
      a->Send(get.data(), get.size(), 1000);
      const Bytes part = ReadPacket(*a, 2000);
      ASSERT_GE(part.size(), 3u);
      biggest = std::max(biggest, part.size());
      total += part.size();
      if (part[0] != rsp::kContinue) {
        EXPECT_EQ(part[0], rsp::kSuccess);
        break;
      }
      // Bounds the loop should the server keep answering Continue: 200000 bytes of file with their
      // headers stay well below this.
      ASSERT_LT(total, 400000u);
    }
    EXPECT_LE(biggest, announced);
    // The lower bound shows that the server fills the packets it is allowed, as tiny ones would
    // pass the check above.
    EXPECT_GE(biggest, announced == 255 ? 255u : 60000u);
  }
}

// Notes what one end sends over a link: the size its CONNECT (request or
// answer) announced and the largest message it sent.
class Recording final : public transport::Stream {
 public:
  explicit Recording(std::unique_ptr<transport::Stream> inner) : inner_(std::move(inner)) {}
  transport::Io Send(const void* data, std::size_t size, int timeout_ms) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Takes the field from the first message of 7 bytes or more and then leaves it alone. Request
    // and answer both keep the packet size at offsets 5 and 6, so one class serves either end; -1
    // means nothing has been seen yet.
    if (announced_ < 0 && size >= 7) announced_ = (p[5] << 8) | p[6];
    if (size > biggest_) biggest_ = size;
    return inner_->Send(data, size, timeout_ms);
  }
  transport::Io Receive(void* data, std::size_t size, int timeout_ms, std::size_t* received) override {
    return inner_->Receive(data, size, timeout_ms, received);
  }
  void Close() override { inner_->Close(); }
  // Both limits are passed through, so that the end using this wrapper sizes its packets for the
  // real link.
  std::size_t MaxMessage() const override { return inner_->MaxMessage(); }
  std::size_t MaxIncoming() const override { return inner_->MaxIncoming(); }
  // Atomic because the sending thread writes these while the test thread reads them. The test and
  // store in Send are separate steps, which suits one sender at a time.
  std::atomic<int> announced_{-1};
  std::atomic<std::size_t> biggest_{0};

 private:
  std::unique_ptr<transport::Stream> inner_;
};

// Over a packet link (as OBEX over L2CAP) every OBEX packet must fit one
// message of the link: both ends keep theirs within it, in Single Response
// Mode too. A packet too large would be refused by the link and end the
// session. Each end announces what it takes in, which on L2CAP need not be
// what it may send: an end that announced its outgoing size instead held
// the other's packets to it (672 bytes from a server left at the default).
TEST(Server, PacketsFitThePacketLinksMessages) {
  // One equal pair, then both unequal ways round, so that an end which confuses its outgoing and
  // incoming limits fails in at least one of them.
  struct Case {
    std::size_t client_sends, server_sends;
  } cases[] = {{4096, 4096}, {672, 32767}, {32767, 672}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "client sends " << k.client_sends << ", server sends " << k.server_sends);
    auto [a, b] = transport::MakeLocalPacketPair(k.client_sends, k.server_sends);
    if (!a) GTEST_SKIP() << "this system has no local packet sockets";
    ASSERT_EQ(a->MaxMessage(), k.client_sends);
    // What one end may send is what the other can receive, so the client's incoming limit is the
    // server's outgoing one.
    ASSERT_EQ(a->MaxIncoming(), k.server_sends);
    ScratchDir served, local;
    std::string data(100000, 0);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
    served.Write("f", data);
    local.Write("up", data);
    auto client_end = std::make_unique<Recording>(std::move(a));
    auto server_end = std::make_unique<Recording>(std::move(b));
    // Ownership moves to the client and the server below. These plain pointers are for looking on
    // and are last used before Disconnect and Stop.
    Recording* from_client = client_end.get();
    Recording* from_server = server_end.get();
    FolderServer server(served.Str());
    server.Serve(std::move(server_end));
    Client c(std::move(client_end));
    ASSERT_EQ(c.Connect(), 0);
    // With {672, 32767} the client announces 32767, which is what the server may send, and the
    // server announces 672.
    EXPECT_EQ(from_client->announced_, int(k.server_sends));
    EXPECT_EQ(from_server->announced_, int(k.client_sends));
    EXPECT_EQ(c.PeerMaxPacket(), k.client_sends);
    ASSERT_EQ(c.GetFile(u"f", local.Str("got")), 0);
    EXPECT_TRUE(c.LastTransferUsedSrm());
    EXPECT_EQ(local.Read("got"), data);
    // The answers came in the size the link allows them, not the other way's.
    EXPECT_EQ(from_server->biggest_, k.server_sends);
    ASSERT_EQ(c.PutFile(u"back", local.Str("up")), 0);
    EXPECT_TRUE(c.LastTransferUsedSrm());
    EXPECT_EQ(served.Read("back"), data);
    EXPECT_EQ(from_client->biggest_, k.client_sends);
    EXPECT_EQ(c.Disconnect(), 0);
    server.Stop();
  }
}

TEST(Server, TcpLoopback) {
  ScratchDir served, local;
  served.Write("x.bin", std::string(70000, 'x'));
  std::vector<std::string> log;
  std::mutex mu;
  ServerOptions opt;
  // The callback can run on a server thread, hence the lock. The vector and the mutex are declared
  // before the server and so outlive it.
  opt.log = [&](const std::string& l) {
    std::lock_guard lock(mu);
    log.push_back(l);
  };
  FolderServer server(served.Str(), opt);
  // Port 0 lets the system choose a free port, so runs side by side do not collide; Port() then
  // tells which one it was.
  ASSERT_TRUE(server.ListenTcp(0));
  ASSERT_NE(server.Port(), 0);
  for (int round = 0; round < 2; ++round) {  // one session after the other
    std::unique_ptr<transport::Stream> link;
    ASSERT_EQ(transport::TcpConnect("127.0.0.1", server.Port(), 2000, &link), transport::Connect::kOk);
    Client c(std::move(link));
    ASSERT_EQ(c.Connect(), 0);
    EXPECT_EQ(c.GetFile(u"x.bin", local.Str("x.bin")), 0);
    EXPECT_EQ(local.Read("x.bin"), std::string(70000, 'x'));
    EXPECT_EQ(c.Disconnect(), 0);
  }
  // Stopping first means the sessions have ended before the log is searched. A0 in the line is the
  // Success code in hex.
  server.Stop();
  std::lock_guard lock(mu);
  EXPECT_NE(std::find(log.begin(), log.end(), "GET x.bin -> A0"), log.end());
}

TEST(Server, StopEndsOpenSessions) {
  ScratchDir served;
  auto server = std::make_unique<FolderServer>(served.Str());
  auto [a, b] = transport::MakePipe();
  server->Serve(std::move(b));
  Client c(std::move(a));
  ASSERT_EQ(c.Connect(), 0);
  // Stops the server while the client is still connected. The next request must then report the
  // lost link instead of waiting for an answer.
  server->Stop();
  EXPECT_EQ(c.SetPathRoot(), kLinkLost);
}

}  // namespace
}  // namespace tw::obex
