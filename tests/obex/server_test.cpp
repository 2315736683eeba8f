#include <gtest/gtest.h>

#include "kit/obex/client.h"
#include "kit/obex/server.h"
#include "peer.h"

namespace tw::obex {
namespace {

using namespace test;

// Our client against our server over an in-process pair, serving a scratch folder.
struct Served {
  Served() : server(served.Str()) {
    auto [a, b] = transport::MakePipe();
    server.Serve(std::move(b));
    client = std::make_unique<Client>(std::move(a));
    EXPECT_EQ(client->Connect(), 0);
  }
  std::vector<String> Names() {
    std::vector<ListingEntry> entries;
    EXPECT_EQ(client->ListFolder(&entries), 0);
    std::vector<String> out;
    for (const auto& e : entries) out.push_back((e.folder ? u"d:" : u"f:") + e.name);
    return out;
  }
  ScratchDir served, local;
  FolderServer server;
  std::unique_ptr<Client> client;
};

TEST(Server, ConnectAnswerExactBytes) {
  ScratchDir dir;
  auto [a, b] = transport::MakePipe();
  ServerSession session(*b, dir.Str(), {});
  const Bytes connect = Hex("80 00 1A 10 00 20 00 46 00 13 F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09");
  ASSERT_TRUE(session.Handle(connect.data(), connect.size()));
  const Bytes got = ReadPacket(*a, 1000);
  ASSERT_GE(got.size(), 12u);
  // Connection IDs differ per session: compare around it.
  EXPECT_EQ(ToHex(Bytes(got.begin(), got.begin() + 8)), "A0 00 1F 10 00 20 00 CB");
  EXPECT_EQ(ToHex(Bytes(got.begin() + 12, got.end())), "4A 00 13 F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09");

  // Another service's Target is not ours.
  const Bytes other = Hex("80 00 1A 10 00 20 00 46 00 13 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  ASSERT_TRUE(session.Handle(other.data(), other.size()));
  EXPECT_EQ(ToHex(ReadPacket(*a, 1000)), "D3 00 03");
  // Broken packets get Bad Request, not a crash.
  const Bytes broken = Hex("85 00 08 02 00 01 00 09");
  ASSERT_TRUE(session.Handle(broken.data(), broken.size()));
  EXPECT_EQ(ToHex(ReadPacket(*a, 1000)), "C0 00 03");
}

TEST(Server, RequestsBeforeConnectAreRefused) {
  ScratchDir dir;
  auto [a, b] = transport::MakePipe();
  ServerSession session(*b, dir.Str(), {});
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
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_TRUE(entries[1].modified.utc);
  EXPECT_TRUE(entries[1].modified.IsSet());
  EXPECT_EQ(entries[1].perms, kPermRead | kPermWrite | kPermDelete);

  EXPECT_EQ(c.GetFile(u"a.txt", s.local.Str("a.txt")), 0);
  EXPECT_EQ(s.local.Read("a.txt"), "hello");
  EXPECT_EQ(c.GetFile(u"missing", s.local.Str("m")), kNotFound);

  EXPECT_EQ(c.SetPathDown(u"Sub"), 0);
  std::string xml;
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
  EXPECT_EQ(s.served.Read("Sub/up.txt"), "short");
  s.local.Write("empty", "");
  EXPECT_EQ(c.PutFile(u"empty", s.local.Str("empty")), 0);
  EXPECT_TRUE(s.served.Exists("Sub/empty"));

  EXPECT_EQ(c.SetPathUp(), 0);
  EXPECT_EQ(c.SetPathUp(), kNotFound);  // nothing above the root
  EXPECT_EQ(c.Delete(u"Sub"), kDevicePrecondition);  // not empty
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
  EXPECT_EQ(c.Move(u"g.txt", u"New/Deeper/h.txt"), 0);
  EXPECT_EQ(s.served.Read("New/Deeper/h.txt"), "x");
  EXPECT_EQ(c.SetPathDown(u"New"), 0);
  EXPECT_EQ(c.Move(u"Deeper", u"../Top"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(s.served.path() / "Top"));
  EXPECT_EQ(c.Move(u"missing", u"x"), kNotFound);
  EXPECT_EQ(c.SetPathRoot(), 0);
  s.served.Write("busy", "1");
  EXPECT_EQ(c.Move(u"Top", u"busy"), kDeviceForbidden);  // destination exists
  EXPECT_EQ(c.Move(u"Top", u"Top/Inside"), kDeviceForbidden);  // into itself
}

// Whatever a client names, nothing outside the served folder is touched.
TEST(Server, NamesThatLeaveTheFolderAreRefused) {
  ScratchDir outside;
  Served s;
  Client& c = *s.client;
  s.served.Write("in.txt", "in");
  s.local.Write("payload", "evil");
  const std::u16string escape = u"../" + FromUtf8(outside.path().filename().string()) + u"/x";
  for (const String& bad : {String(u".."), String(u"."), String(u"a/b"), String(u"a\\b"), escape, String(u"x\ny")}) {
    EXPECT_EQ(c.SetPathDown(bad), kDeviceForbidden) << ToUtf8(bad);
    EXPECT_EQ(c.SetPathCreate(bad), kDeviceForbidden) << ToUtf8(bad);
    EXPECT_EQ(c.PutFile(bad, s.local.Str("payload")), kDeviceForbidden) << ToUtf8(bad);
    EXPECT_NE(c.GetFile(bad, s.local.Str("got")), 0) << ToUtf8(bad);
    EXPECT_NE(c.Delete(bad), 0) << ToUtf8(bad);
  }
  EXPECT_EQ(c.Move(u"in.txt", u"../out.txt"), kDeviceForbidden);
  EXPECT_EQ(c.Move(u"in.txt", u"/../out.txt"), kDeviceForbidden);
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
  std::filesystem::create_directory_symlink(outside.path(), s.served.path() / "link", ec1);
  std::filesystem::create_symlink(outside.path() / "secret", s.served.path() / "secret", ec2);
  if (ec1 || ec2) GTEST_SKIP() << "this system makes no symbolic links";
  Client& c = *s.client;
  EXPECT_TRUE(s.Names().empty());
  EXPECT_EQ(c.SetPathDown(u"link"), kNotFound);
  EXPECT_EQ(c.GetFile(u"secret", s.local.Str("s")), kNotFound);
}

TEST(Server, AbortedPutLeavesNothingBehind) {
  Served s;
  s.served.Write("keep", "old");
  s.local.Write("big", std::string(100000, 'b'));
  Client& c = *s.client;
  int calls = 0;
  EXPECT_EQ(c.PutFile(u"keep", s.local.Str("big"), [&](std::uint64_t, std::uint64_t) {
    if (++calls == 3) c.Abort();
  }), kCancelled);
  EXPECT_TRUE(c.LinkUp());
  EXPECT_EQ(s.served.List(), std::vector<std::string>{"keep"});
  EXPECT_EQ(s.served.Read("keep"), "old");
  // The session goes on.
  EXPECT_EQ(c.GetFile(u"keep", s.local.Str("k")), 0);
  EXPECT_EQ(s.local.Read("k"), "old");
}

TEST(Server, TcpLoopback) {
  ScratchDir served, local;
  served.Write("x.bin", std::string(70000, 'x'));
  std::vector<std::string> log;
  std::mutex mu;
  ServerOptions opt;
  opt.log = [&](const std::string& l) {
    std::lock_guard lock(mu);
    log.push_back(l);
  };
  FolderServer server(served.Str(), opt);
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
  server->Stop();
  EXPECT_EQ(c.SetPathRoot(), kLinkLost);
}

}  // namespace
}  // namespace tw::obex
