// The registry of devices and its section in the settings file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connections/bt_connection.h"
#include "connections/bt_connections.h"
#include "kit/wcl_types.h"
#include "platform/profile.h"
#include "tests/connections/harness.h"

namespace tw::conn_test {
namespace {

String Address(int n) { return wcl::FormatAddress(0x00AABBCC0000ull + static_cast<wcl::BtAddress>(n)); }

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = Text(dir_ / "Tidewell.ini"); }

  // A registry on the scratch settings file.
  std::unique_ptr<CBTConnections> Registry() {
    auto r = std::make_unique<CBTConnections>();
    r->m_strPath = file_;
    return r;
  }
  void WriteFile(const std::string& text) { dir_.Write("Tidewell.ini", text); }
  // The section's lines as the profile functions read them back.
  std::vector<String> Keys() {
    std::vector<WCHAR> buf(1 << 16);
    const String section = u"Devices";
    const DWORD n = GetProfileString(&section, nullptr, nullptr, buf.data(), static_cast<DWORD>(buf.size()), file_);
    std::vector<String> out;
    for (DWORD i = 0; i < n && buf[i];) {
      out.push_back(FromW(buf.data() + i));
      i += static_cast<DWORD>(out.back().size()) + 1;
    }
    return out;
  }
  static std::unique_ptr<CBTConnection> Device(int n, const String& name) {
    return std::make_unique<CBTConnection>(Address(n), name);
  }

  Scratch dir_;
  String file_;
};

// Every device loaded or added takes the packet size of the settings,
// brought into the range OBEX allows.
TEST_F(RegistryTest, MaxPacketSizeComesFromTheSettings) {
  const struct {
    const char* line;
    int size;
  } cases[] = {
      {"", 65535}, {"MaxPacketSize=8192\n", 8192}, {"MaxPacketSize=100\n", 255},
      {"MaxPacketSize=70000\n", 65535}, {"MaxPacketSize=-5\n", 255}, {"MaxPacketSize=x\n", 255},
  };
  for (const auto& k : cases) {
    WriteFile(std::string("[Configuration]\n") + k.line + "[Devices]\n" + ToUtf8(Address(1)) + "=Phone\n");
    auto r = Registry();
    ASSERT_EQ(r->Load(), 1);
    EXPECT_EQ(r->FindByName(u"Phone")->m_Client.GetOBEXParams().GetPacketSize(), k.size) << k.line;
    r->Add(Address(2), Device(2, u"Added"));
    EXPECT_EQ(r->FindByName(u"Added")->m_Client.GetOBEXParams().GetPacketSize(), k.size) << k.line;
  }
}

TEST_F(RegistryTest, LoadSkipsKeysThatAreNoAddress) {
  WriteFile("[Configuration]\nx=1\n[Devices]\n" + ToUtf8(Address(1)) + "=Office phone\n" + ToUtf8(Address(2)) +
            "=Tablet\nnot an address=Broken\n(00:11:22:33:44)=Short\n" + ToUtf8(Address(3)) + "=\n");
  auto r = Registry();
  EXPECT_EQ(r->Load(), 5);  // every key read counts
  EXPECT_EQ(r->GetCount(), 3u);
  CBTConnection* office = r->FindByName(u"Office phone");
  ASSERT_NE(office, nullptr);
  EXPECT_EQ(office->m_strAddress, Address(1));
  EXPECT_EQ(office->GetAddress(), Address(1));
  EXPECT_EQ(r->FindByName(u"office phone"), nullptr);  // names match exactly
  EXPECT_EQ(r->FindByName(u"Broken"), nullptr);
  EXPECT_EQ(r->FindByName(u"Short"), nullptr);

  // Saved back: the broken keys and the device without a name are gone,
  // the other section is untouched.
  r->Save();
  EXPECT_EQ(Keys(), (std::vector<String>{Address(1), Address(2)}));
  EXPECT_EQ(GetProfileString(u"Configuration", u"x", u"", file_), u"1");
}

TEST_F(RegistryTest, NoFileAndEmptySection) {
  auto r = Registry();
  EXPECT_EQ(r->Load(), 0);
  EXPECT_EQ(r->GetStartPosition(), nullptr);
  EXPECT_EQ(r->FindByName(u""), nullptr);
  WriteFile("[Devices]\n");
  EXPECT_EQ(r->Load(), 0);
  r->Save();
  EXPECT_TRUE(Keys().empty());
}

TEST_F(RegistryTest, AddOverAnExistingAddress) {
  auto r = Registry();
  r->Add(Address(1), Device(1, u"Old"));
  CBTConnection* old = r->FindByName(u"Old");
  r->Add(Address(1), Device(1, u"New"));
  EXPECT_EQ(r->GetCount(), 1u);
  EXPECT_EQ(r->FindByName(u"Old"), nullptr);
  ASSERT_NE(r->FindByName(u"New"), nullptr);
  EXPECT_EQ(old->m_strName, u"Old");  // replaced, still alive for a thread that holds it
  r->Save();
  EXPECT_EQ(Keys(), (std::vector<String>{Address(1)}));
  EXPECT_EQ(GetProfileString(u"Devices", Address(1), u"", file_), u"New");
}

TEST_F(RegistryTest, KeyListLongerThanOneBufferIsReadWhole) {
  auto r = Registry();
  const int count = 120;  // 120 keys of 19 characters: well past 1024
  for (int i = 0; i < count; ++i) r->Add(Address(i), Device(i, FromUtf8("Device " + std::to_string(i))));
  r->Save();
  auto again = Registry();
  EXPECT_EQ(again->Load(), count);
  EXPECT_EQ(again->GetCount(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    EXPECT_NE(again->FindByName(FromUtf8("Device " + std::to_string(i))), nullptr) << i;

  // Enumeration visits each device once.
  int seen = 0;
  for (auto pos = again->GetStartPosition(); pos;) {
    ASSERT_NE(again->GetNext(pos), nullptr);
    ++seen;
  }
  EXPECT_EQ(seen, count);
}

TEST_F(RegistryTest, NamesSurviveASaveAndALoad) {
  struct Case {
    const char* what;
    String name;
    String loaded;
  };
  const String long_name(1024, u'n');
  const Case cases[] = {
      {"outside ASCII", u"T\u00e9l\u00e9phone \u03a9 \u624b\u673a \U0001F4F1", u"T\u00e9l\u00e9phone \u03a9 \u624b\u673a \U0001F4F1"},
      {"1024 characters", long_name, long_name.substr(0, 1023)},
      {"1023 characters", long_name.substr(0, 1023), long_name.substr(0, 1023)},
      {"line break", u"two\nlines", u"two lines"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = Registry();
    ++n;
    r->Add(Address(n), Device(n, k.name));
    r->Save();
    auto again = Registry();
    EXPECT_EQ(again->Load(), 1);
    ASSERT_EQ(again->GetCount(), 1u);
    EXPECT_EQ(again->Snapshot()[0]->m_strName, k.loaded);
  }
}

TEST_F(RegistryTest, RemovingTheLastDeviceLeavesTheSectionWithoutLines) {
  WriteFile("[Devices]\n" + ToUtf8(Address(1)) + "=Phone\n[Configuration]\nx=1\n");
  auto r = Registry();
  ASSERT_EQ(r->Load(), 1);
  CBTConnection* c = r->FindByName(u"Phone");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(r->Remove(c->m_strAddress));
  EXPECT_FALSE(r->Remove(c->m_strAddress));
  EXPECT_EQ(c->m_strName, u"Phone");  // the object outlives its entry
  r->Save();
  EXPECT_TRUE(Keys().empty());
  EXPECT_EQ(GetProfileString(u"Configuration", u"x", u"", file_), u"1");
  EXPECT_EQ(Registry()->Load(), 0);
}

// Registering and unregistering write the file first: what cannot be
// written is not changed in memory either, or the change would be undone
// silently at the next start.
TEST_F(RegistryTest, RegisterAndUnregisterChangeNothingTheFileCannotHold) {
  WriteFile("[Devices]\n" + ToUtf8(Address(1)) + "=Phone\n");
  auto r = Registry();
  ASSERT_EQ(r->Load(), 1);
  EXPECT_TRUE(r->Register(Address(2), Device(2, u"Tablet")));
  EXPECT_EQ(Keys(), (std::vector<String>{Address(1), Address(2)}));
  EXPECT_TRUE(r->Register(Address(2), Device(2, u"Tablet 2")));
  EXPECT_EQ(GetProfileString(u"Devices", Address(2), u"", file_), u"Tablet 2");
  EXPECT_TRUE(r->Unregister(Address(2)));
  EXPECT_EQ(Keys(), (std::vector<String>{Address(1)}));

  // A folder that is a file: no one, not even an administrator, writes there.
  dir_.Write("blocker", "");
  r->m_strPath = Text(dir_ / "blocker/Tidewell.ini");
  EXPECT_FALSE(r->Register(Address(3), Device(3, u"Watch")));
  EXPECT_EQ(r->FindByName(u"Watch"), nullptr);
  EXPECT_FALSE(r->Register(Address(1), Device(1, u"Renamed")));
  EXPECT_NE(r->FindByName(u"Phone"), nullptr) << "a failed re-registration keeps the device as it was";
  EXPECT_FALSE(r->Unregister(Address(1)));
  EXPECT_NE(r->FindByName(u"Phone"), nullptr);
  EXPECT_EQ(r->GetCount(), 1u);
  EXPECT_FALSE(r->Save());
}

// Settings that move (the module's folder cannot be written) start from
// the file beside the module, which is read until the first write copies it.
TEST_F(RegistryTest, SettingsCarryOverToTheirNewPlaceAtTheFirstWrite) {
  WriteFile("[Configuration]\nUseModTime=1\nMaxPacketSize=1024\n[Devices]\n" + ToUtf8(Address(1)) + "=Phone\n" +
            ToUtf8(Address(2)) + "=Tablet\n");
  const String moved = Text(dir_ / "config/tidewell/Tidewell.ini");
  auto r = Registry();
  r->m_strCarryFrom = file_;
  r->m_strPath = moved;
  EXPECT_EQ(r->ReadPath(), file_);
  ASSERT_EQ(r->Load(), 2);
  ASSERT_NE(r->FindByName(u"Phone"), nullptr);
  EXPECT_EQ(r->FindByName(u"Phone")->m_Client.GetOBEXParams().GetPacketSize(), 1024)
      << "the configuration is read from there too";
  ASSERT_TRUE(r->Unregister(Address(2)));
  EXPECT_EQ(r->ReadPath(), moved);
  EXPECT_EQ(GetProfileString(u"Configuration", u"UseModTime", u"", moved), u"1") << "other settings came along";
  EXPECT_EQ(GetProfileString(u"Devices", Address(1), u"", moved), u"Phone");
  EXPECT_EQ(GetProfileString(u"Devices", Address(2), u"<missing>", moved), u"<missing>");
  EXPECT_EQ(GetProfileString(u"Devices", Address(2), u"", file_), u"Tablet") << "the old file is left as it was";

  // Once there, the new file is the one: the old one is not copied again.
  ASSERT_TRUE(r->Register(Address(3), Device(3, u"Watch")));
  auto again = Registry();
  again->m_strCarryFrom = file_;
  again->m_strPath = moved;
  EXPECT_EQ(again->Load(), 2);
  EXPECT_NE(again->FindByName(u"Watch"), nullptr);
  EXPECT_EQ(again->FindByName(u"Tablet"), nullptr);
}

TEST_F(RegistryTest, EnumerationEndsWhenTheNextDeviceIsRemoved) {
  auto r = Registry();
  for (int i = 0; i < 3; ++i) r->Add(Address(i), Device(i, u"d"));
  auto pos = r->GetStartPosition();
  CBTConnection* first = r->GetNext(pos);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(pos, nullptr);
  r->Remove(Address(1));
  EXPECT_EQ(r->GetNext(pos), nullptr);
  EXPECT_EQ(pos, nullptr);
}

}  // namespace
}  // namespace tw::conn_test
