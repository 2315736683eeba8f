/*
 * Gives an end-to-end test its own folder with a copy of the built plug-in and drives that copy
 * through the host's shell. Settings and phones are gathered as ini text in members, and Start
 * writes them beside the copy before it loads the module and builds the shell. After that Run
 * sends a command line and hands back what it printed, First and Names pick from those lines, and
 * Requests reads the log of what reached the phone. Calls that add settings or phones therefore
 * come before Start, commands after it.
 */
#include "tests/e2e/e2e_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/module.h"

namespace tw::e2e {

namespace {

String U(const std::string& s) { return FromUtf8(s); }

std::string Sep() { return std::string(1, static_cast<char>(kSep)); }

bool CopyFile(const String& from, const String& to) {
  File in = File::OpenRead(from);
  File out = File::CreateAlways(to);
  if (!in.IsOpen() || !out.IsOpen()) return false;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const auto n = in.Read(buf.data(), buf.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!out.Write(buf.data(), static_cast<std::size_t>(n))) return false;
  }
}

// The exit status is dropped on purpose: on a first run there is no folder to remove, and that is
// no failure.
void RemoveTree(const String& path) {
  // Only folders the tests made themselves.
#ifdef _WIN32
  std::string cmd = "cmd /c rmdir /s /q \"" + ToUtf8(path) + "\" >nul 2>&1";
#else
  std::string cmd = "rm -rf '" + ToUtf8(path) + "'";
#endif
  [[maybe_unused]] const int ignored = std::system(cmd.c_str());
}

}  // namespace

Drive::Drive() {
  // Null outside a running test, so a Drive must be made in a test body or as a fixture member,
  // not as a global.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const String base = FolderOf(ModulePath()) + kSep + u"e2e-work";
  MakeFolder(base);
  // A test that makes several drives gets a folder for each: the module a
  // drive loaded stays mapped, so its file cannot be written over.
  static int made = 0;
  // The counter runs over the whole process, not per test: the fourth drive made ends in ".4" even
  // if it is its test's first. A later run can reach the same name, hence the clearing below.
  folder = ToUtf8(base) + Sep() + info->test_suite_name() + "." + info->name() + "." + std::to_string(++made);
  RemoveTree(U(folder));
  MakeFolder(U(folder));
}

Drive::~Drive() {
  shell_.reset();
  // The module stays loaded (it pins itself); its folder stays for a look
  // after a failure and is cleared at the next run.
}

std::string Drive::Local(const std::string& relative) const {
  std::string r = relative;
  for (auto& c : r)
    if (c == '/') c = static_cast<char>(kSep);
  return folder + Sep() + r;
}

void Drive::WriteFile(const std::string& relative, const std::string& content) {
  // Parent folders first.
  std::string path = Local(relative);
  // Starts past the drive's own folder and stops at each separator, so "phone/Images/a.jpg" makes
  // "phone", then "phone/Images", and never a folder for the last name.
  for (std::size_t i = folder.size() + 1; i < path.size(); ++i)
    if (path[i] == static_cast<char>(kSep)) MakeFolder(U(path.substr(0, i)));
  File f = File::CreateAlways(U(path));
  ASSERT_TRUE(f.IsOpen()) << path;
  ASSERT_TRUE(f.Write(content.data(), content.size()));
}

std::string Drive::ReadFile(const std::string& relative) const {
  File f = File::OpenRead(U(Local(relative)));
  std::string s;
  char buf[4096];
  // Zero and negative both end the loop, so a read error midway returns the bytes read so far.
  for (std::int64_t n; (n = f.Read(buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

bool Drive::Exists(const std::string& relative) const { return PathExists(U(Local(relative))); }

void Drive::WriteSettings(const std::string& ini) { settings_ = ini; }

void Drive::AddPhone(const std::string& name, const std::string& address, const std::string& phone_folder,
                     const std::string& extra, bool registered) {
  emulated_ += "[Device" + std::to_string(++phones_) + "]\r\nAddress=" + address + "\r\nName=" + name +
               "\r\nClass=0x5A020C\r\nServices=1\r\nService1.Name=OBEX File Transfer\r\nService1.Folder=" +
               phone_folder + "\r\nService1.Log=" + phone_folder + ".log\r\n" + extra;
  MakeFolder(U(Local(phone_folder)));
  // Requests reads "phone.log" only, so it follows the phone with the default folder; one serving
  // "tablet" logs to "tablet.log".
  WriteFile(phone_folder + ".log", "");
  // An unregistered phone is still emulated, but the settings do not list it.
  if (registered) devices_ += address + "=" + name + "\r\n";
}

void Drive::AddTcpPhone(std::uint16_t port) {
  emulated_ += "[Device" + std::to_string(++phones_) +
               "]\r\nAddress=(00:1A:7D:DA:71:13)\r\nName=Phone\r\nServices=1\r\nService1.Tcp=127.0.0.1:" +
               std::to_string(port) + "\r\n";
  devices_ += "(00:1A:7D:DA:71:13)=Phone\r\n";
}

void Drive::Start() {
  const String copy = U(folder) + kSep + u"" TW_PLUGIN_FILE_NAME;
  ASSERT_TRUE(CopyFile(U(TW_PLUGIN_FILE), copy)) << "to " << ToUtf8(copy) << ", error " << GetLastErrorValue();
  std::string ini = settings_;
  // The header is appended directly, so the text given to WriteSettings has to end with a line
  // break or "[Devices]" would join its last line.
  if (!devices_.empty()) ini += "[Devices]\r\n" + devices_;
  // With no settings and no registered phone there is no ini file at all, which is a case of its
  // own for the plug-in.
  if (!ini.empty()) WriteFile("Tidewell.ini", ini);
  if (!emulated_.empty()) WriteFile("Tidewell.emulated.ini", "[Radio]\r\nDiscoveryUnitMs=1\r\n" + emulated_);
  std::string error;
  plugin_ = host::Plugin::Load(ToUtf8(copy), error);
  ASSERT_TRUE(plugin_) << error;
  shell_ = std::make_unique<host::Shell>(*plugin_, out_, err_, host::ShellOptions{});
  shell_->Start();
  Flush();
}

void Drive::Flush() {
  std::lock_guard lock(host::Shell::OutputLock());
  out_.str("");
  err_.str("");
}

std::vector<std::string> Drive::Run(const std::string& commands) {
  Flush();
  // A failed ASSERT in Start returns only from Start, so a test that goes on arrives here without
  // a shell.
  if (!shell_) {
    ADD_FAILURE() << "the drive did not start: " << commands;
    return {};
  }
  const bool ran = shell_->RunLine(commands);
  std::string out, err;
  {
    // A lost link's log line may still be arriving from the service thread.
    std::lock_guard lock(host::Shell::OutputLock());
    out = out_.str();
    err = err_.str();
  }
  EXPECT_TRUE(ran) << commands << ": " << err;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Drive::First(const std::string& commands, const std::string& prefix) {
  for (const auto& l : Run(commands))
    if (l.rfind(prefix, 0) == 0) return l;
  // Returned in place of a line so that a failed comparison shows which prefix was missing.
  return "(no line starting with \"" + prefix + "\")";
}

std::vector<std::string> Drive::Requests() {
  std::vector<std::string> all;
  std::istringstream in(ReadFile("phone.log"));
  for (std::string line; std::getline(in, line);) all.push_back(line);
  // The log is read whole each time and the lines already handed out are skipped. The min keeps
  // the start inside the vector if the log became shorter: 5 seen and 3 present gives an empty
  // result.
  std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(requests_seen_, all.size())), all.end());
  requests_seen_ = all.size();
  return fresh;
}

std::vector<std::string> Names(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const auto& l : lines) {
    if (l.rfind("entry ", 0) != 0) continue;
    // entry FLAGS 0xATTR SIZE WRITE CREATE NAME; times are "-" or two words.
    std::istringstream in(l);
    std::string word, flags, attr, size;
    in >> word >> flags >> attr >> size;
    // For "DATE TIME - a b.txt" the first round takes two words and the second only the "-",
    // leaving the name.
    for (int field = 0; field < 2; ++field) {
      std::string t;
      in >> t;
      if (t != "-") in >> t;
    }
    std::string name;
    // Takes the rest of the line, so a name with spaces such as "Add Device" stays whole.
    std::getline(in >> std::ws, name);
    names.push_back(name);
  }
  return names;
}

}  // namespace tw::e2e
