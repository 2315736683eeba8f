// Connecting and disconnecting a device: traffic, the host's log lines, a
// session the device refuses, and the choice of the service class.
#include "tests/connections/harness.h"

#include "kit/obex/server.h"

namespace tw::conn_test {
namespace {

using obex::test::Hex;
using obex::test::ScriptedPeer;

TEST_F(ConnTest, ConnectsOnceAndLogsEachEndOfTheLink) {
  AddDevice("Phone", 1);
  Start();
  CBTConnection& c = Connection(1, "Phone");

  ASSERT_EQ(c.Connect(), 0);
  ASSERT_TRUE(c.IsConnected());
  EXPECT_EQ(c.Connect(), 0);  // already up: nothing sent, nothing logged
  EXPECT_EQ(Count("Phone", "CONNECT"), 1);
  EXPECT_EQ(control_->links_opened, 1);
  EXPECT_EQ(HostLog(), (std::vector<LogLine>{{1, Line("CONNECT", "Phone")}}));
  EXPECT_FALSE(c.m_bVendorService);

  EXPECT_EQ(c.Disconnect(), 1);
  EXPECT_FALSE(c.IsConnected());
  EXPECT_EQ(Count("Phone", "DISCONNECT"), 1);  // the session was closed before the link
  EXPECT_EQ(c.Disconnect(), 1);                // idle: answered at once
  EXPECT_EQ(HostLog(), (std::vector<LogLine>{{1, Line("CONNECT", "Phone")}, {2, Line("DISCONNECT", "Phone")}}));

  ForgetHostLog();
  ASSERT_EQ(c.Connect(), 0);
  control_->CutAll();
  ASSERT_TRUE(WaitForLog({2, Line("Lost Connection to", "Phone")}));
  EXPECT_FALSE(c.IsConnected());
  EXPECT_EQ(HostLog(), (std::vector<LogLine>{{1, Line("CONNECT", "Phone")}, {2, Line("Lost Connection to", "Phone")}}));
}

TEST_F(ConnTest, NameTooLongForTheLogLineIsCut) {
  const std::string name(400, 'n');
  AddDevice("Long", 1);
  Start();
  CBTConnection& c = Connection(1, name);
  ASSERT_EQ(c.Connect(), 0);
  const auto log = HostLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, Line("CONNECT", name).substr(0, 259));
}

// A session the device does not open: the link is closed again, the
// session's code comes back, and the log shows no connect.
TEST_F(ConnTest, SessionThatFailsToOpen) {
  struct Case {
    const char* what;
    bool silent;  // else the device refuses the CONNECT
    int code;
  };
  const Case cases[] = {
      {"refused (Forbidden)", false, obex::kDeviceForbidden},
      {"device falls silent", true, obex::kTimeout},
  };
  AddDevice("Refusing", 1);
  auto& silent = AddDevice("Silent", 2);
  silent.services[0].stall_after = 0;
  ScriptedPeer peer;
  // Refused with Who and again without it.
  control_->scripted[Addr(1)] = [&peer] {
    return peer.Start({obex::test::Send(Hex("C3 00 03")), obex::test::Send(Hex("C3 00 03"))});
  };
  Start();
  int n = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ForgetHostLog();
    const std::string name = k.silent ? "Silent" : "Refusing";
    CBTConnection& c = Connection(n++, name);
    if (k.silent) {
      wcl::CwclOBEXParams params = c.m_Client.GetOBEXParams();
      params.SetTimeout(300);
      c.m_Client.SetOBEXParams(params);
    }
    EXPECT_EQ(c.Connect(), k.code);
    EXPECT_FALSE(c.IsConnected());
    EXPECT_EQ(HostLog(), (std::vector<LogLine>{{2, Line("Lost Connection to", name)}}));
  }
  // The two CONNECTs, nothing after them; the second without Who.
  const auto received = peer.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_GT(received[0].size(), received[1].size());
}

// A device that refuses a CONNECT carrying Who (as BlueZ's obexd does) is
// asked again without it on the same link, and from then on only without
// it; another device still gets Who first.
TEST_F(ConnTest, WhoRefusedIsLeftOutForThatDevice) {
  AddDevice("Obexd", 1).services[0].refuse_who = true;
  AddDevice("Other", 2).services[0].refuse_who = true;
  Start();
  CBTConnection& c = Connection(1, "Obexd");

  ASSERT_EQ(c.Connect(), 0);
  EXPECT_EQ(Requests("Obexd"), (std::vector<std::string>{"CONNECT with Who -> C3", "CONNECT -> A0"}));
  EXPECT_EQ(control_->links_opened, 1);  // both on one link
  EXPECT_EQ(HostLog(), (std::vector<LogLine>{{1, Line("CONNECT", "Obexd")}}));
  ASSERT_EQ(c.SetPath(P("")), 0);  // the session works

  EXPECT_EQ(c.Disconnect(), 1);
  ForgetRequests("Obexd");
  ASSERT_EQ(c.Connect(), 0);
  EXPECT_EQ(Requests("Obexd"), (std::vector<std::string>{"CONNECT -> A0"}));

  CBTConnection& other = Connection(2, "Other");
  ASSERT_EQ(other.Connect(), 0);
  EXPECT_EQ(Count("Other", "CONNECT with Who"), 1);
}

// A vendor service whose link or session fails: the standard File Transfer
// service on the same connect, and for that device's later connects.
TEST_F(ConnTest, FailedVendorServiceFallsBackToFileTransfer) {
  struct Case {
    const char* what;
    bool link_fails;  // else the link comes up and drops before the CONNECT's answer
  };
  const Case cases[] = {{"vendor link refused", true}, {"vendor session lost", false}};
  std::uint16_t closed_port = 0;
  {
    obex::FolderServer gone(Text(dir_.path()));
    ASSERT_TRUE(gone.ListenTcp(0));
    closed_port = gone.Port();
  }
  int n = 1;
  for (const Case& k : cases) {
    auto& d = AddDevice("Phone" + std::to_string(n), n);
    auto vendor = Service("Vendor" + std::to_string(n), wcl::kVendorObexClass);
    if (k.link_fails) {
      vendor.folder.clear();
      vendor.host = "127.0.0.1";
      vendor.port = closed_port;
    } else {
      vendor.cut_after = 0;
    }
    d.services.push_back(vendor);
    ++n;
  }
  Start();
  n = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string phone = "Phone" + std::to_string(n);
    CBTConnection& c = Connection(n, phone);
    control_->vendor_links_asked = 0;
    ASSERT_EQ(c.Connect(), 0);
    EXPECT_FALSE(c.m_bVendorService);
    EXPECT_EQ(control_->vendor_links_asked, 1);
    EXPECT_EQ(Count(phone, "CONNECT"), 1);
    ASSERT_EQ(c.SetPath(P("")), 0);

    EXPECT_EQ(c.Disconnect(), 1);
    ASSERT_EQ(c.Connect(), 0);
    EXPECT_EQ(control_->vendor_links_asked, 1);  // not asked again
    EXPECT_EQ(Count(phone, "CONNECT"), 2);
    ++n;
  }
}

// A device that offers the vendor's class is reached through it, and still
// is after the class has gone from its service list.
TEST_F(ConnTest, VendorServiceClassIsChosenAndKept) {
  auto& d = AddDevice("Phone", 1);
  d.services.push_back(Service("Vendor", wcl::kVendorObexClass));
  Start();
  CBTConnection& c = Connection(1, "Phone");

  ASSERT_EQ(c.Connect(), 0);
  EXPECT_TRUE(c.m_bVendorService);
  EXPECT_EQ(c.m_Services.GetCount(), 1);
  EXPECT_EQ(Count("Vendor", "CONNECT"), 1);
  EXPECT_EQ(Count("Phone", "CONNECT"), 0);

  control_->hide_vendor = true;
  EXPECT_EQ(c.Disconnect(), 1);
  ASSERT_EQ(c.Connect(), 0);
  EXPECT_EQ(c.m_Services.GetCount(), 0);
  EXPECT_TRUE(c.m_bVendorService);
  EXPECT_EQ(Count("Vendor", "CONNECT"), 2);
  EXPECT_EQ(Count("Phone", "CONNECT"), 0);
}

TEST_F(ConnTest, DeviceOutOfRangeFailsWithoutLogLines) {
  auto& d = AddDevice("Away", 1);
  d.in_range = false;
  Start();
  CBTConnection& c = Connection(1, "Away");
  // Said as what the user can do something about; a device that answered
  // and refused keeps its own code (SessionThatFailsToOpen).
  EXPECT_EQ(c.Connect(), wcl::kDeviceUnreachable);
  EXPECT_FALSE(c.IsConnected());
  EXPECT_TRUE(HostLog().empty());
  EXPECT_NE(c.SetPath(P("A")), 0);
  EXPECT_EQ(c.GetCurrentPath(), u"");
}

}  // namespace
}  // namespace tw::conn_test
