/*
 * Runs text commands against a loaded plug-in and prints what it answers and what it reports
 * through callbacks. RunHost reads the options, loads the module and feeds RunLine or RunScript,
 * which split text into words for Dispatch; the handlers resolve paths, copy them into writable
 * buffers and call an entry point. Callbacks come back through free functions that find the shell
 * in a global set by Start. Both directions print under one mutex that is not recursive, so it
 * must not be held while the plug-in is called.
 */
#include "host/shell.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <mutex>
#include <ostream>

#include "host/native.h"
#include "platform/time.h"

namespace tw::host {
namespace {

// A listing longer than this, or a folder tree deeper, is taken for a
// plug-in that never ends it.
constexpr int kMaxEntries = 100000;
// Walk keeps one find handle open per level, so this also bounds them: depths 0 to 64 give at most
// 65 at once.
constexpr int kMaxDepth = 64;
// The last error of a listing of an empty folder.
constexpr int kNoMoreFiles = 18;
// Texts handed to callbacks are read at most this far, terminated or not.
constexpr std::size_t kMaxCallbackText = 65536;
// Stands for "the plug-in did not write the icon".
const HICON kIconUnset = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(0x7E57));

// Output and the active shell are shared with callbacks that may arrive on a
// plug-in thread, even while the process exits; neither is ever destroyed.
std::mutex& OutputMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
// Set by Start, cleared by the destructor. Callbacks read it under OutputMutex and keep the lock
// while they use the shell, so it cannot be destroyed in the middle of a callback.
Shell* g_active = nullptr;
// Set once the host has finished: as in a real file manager, whose windows
// and objects are gone by then, a callback after it is a fault.
std::atomic<bool> g_ended{false};

// _Exit runs no static destructors or exit handlers, which keeps the process from going on into
// more plug-in code. It need not flush streams either, hence the explicit flush.
void CheckNotEnded(const char* callback) {
  if (!g_ended) return;
  std::fprintf(stderr, "tidewell-host: the plug-in called %s after the host ended\n", callback);
  std::fflush(stderr);
  std::_Exit(217);
}

// Where kSep is the backslash, a slash separates too; where kSep is the slash, a backslash is an
// ordinary character in a name.
bool IsSep(char16_t c) { return c == kSep || (kSep == u'\\' && c == u'/'); }

std::string Text(const String* s) { return s ? ToUtf8(*s) : "(null)"; }

// Null stays distinct from empty all the way to the output: a null text prints as "(null)", an
// empty one as nothing.
std::optional<String> Read(const WCHAR* p) {
  if (!p) return std::nullopt;
  return FromW(p, kMaxCallbackText);
}
std::optional<String> Read(const char* p) {
  if (!p) return std::nullopt;
  return FromUtf8(std::string_view(p, strnlen(p, kMaxCallbackText)));
}
// The result points into the optional, so it is valid only as long as that lives. The callbacks
// keep theirs in locals until the shell's handler has returned.
const String* Ptr(const std::optional<String>& s) { return s ? &*s : nullptr; }

template <class Ch>
int TW_API ProgressCallback(int number, Ch* source, Ch* target, int percent) {
  // The texts are copied before the lock is taken, so plug-in memory is not read while other
  // output waits. With no active shell the answer is 0, which lets the operation continue.
  CheckNotEnded("the progress callback");
  const auto s = Read(source), t = Read(target);
  std::lock_guard lock(OutputMutex());
  return g_active ? g_active->OnProgress(number, Ptr(s), Ptr(t), percent) : 0;
}

template <class Ch>
void TW_API LogCallback(int number, int type, Ch* text) {
  CheckNotEnded("the log callback");
  const auto t = Read(text);
  std::lock_guard lock(OutputMutex());
  if (g_active) g_active->OnLog(number, type, Ptr(t));
}

template <class Ch>
BOOL TW_API RequestCallback(int number, int type, Ch* title, Ch* text, Ch* returned, int max) {
  (void)returned;
  (void)max;
  // A request is printed and then declined: the answer is FALSE and `returned` stays untouched, so
  // a script never stops to wait for input.
  CheckNotEnded("the request callback");
  const auto ti = Read(title), te = Read(text);
  std::lock_guard lock(OutputMutex());
  if (g_active) g_active->OnRequest(number, type, Ptr(ti), Ptr(te));
  return FALSE;
}

// Empty for the number handed to FsInitW, so the suffix appears only when a plug-in calls back
// with a different one.
std::string NumberSuffix(int number) {
  return number == kPluginNumber ? "" : " plugin " + std::to_string(number);
}

// A writable copy of `text` as the plug-in receives it: entry points take
// non-const buffers, and hosts hand them at least a path's worth of room.
std::vector<WCHAR> Buffer(const String& text) {
  // The zero fill supplies the terminator, and the +1 keeps room for it when the text is longer
  // than the minimum size. Shorter texts are followed by zeros up to kMaxHostPath.
  std::vector<WCHAR> buf(std::max<std::size_t>(text.size() + 1, kMaxHostPath), 0);
  std::copy(text.begin(), text.end(), buf.begin());
  return buf;
}
std::vector<char> NarrowBuffer(const std::string& text) {
  std::vector<char> buf(std::max<std::size_t>(text.size() + 1, MAX_PATH), 0);
  std::copy(text.begin(), text.end(), buf.begin());
  return buf;
}

// base() of the reverse iterator is the position just after the separator. "/a/b.txt" gives
// "b.txt", "/a/" gives an empty name, and a path with no separator comes back whole.
String LastName(const String& path) {
  auto it = std::find_if(path.rbegin(), path.rend(), IsSep);
  return String(it.base(), path.end());
}

String Parent(const String& path, const String& fallback) {
  auto it = std::find_if(path.rbegin(), path.rend(), IsSep);
  if (it == path.rend()) return fallback;
  // Turns the reverse position into an index. In "/a/b" the last separator has index 2 and the
  // result is "/a"; in "/a" it has index 0, where cutting would leave nothing, so the root is
  // returned instead.
  const std::size_t at = static_cast<std::size_t>(path.rend() - it) - 1;
  return at == 0 ? String(1, kSep) : path.substr(0, at);
}

String Join(const String& folder, const String& name) {
  // Keeps the root from doubling its separator: "/" and "a" join to "/a", not "//a".
  if (!folder.empty() && IsSep(folder.back())) return folder + name;
  return folder + kSep + name;
}

std::optional<long long> ParseNumber(const std::string& s) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole word has to be a number: "12x", " 5", "+5", an empty word and a value too large for
  // long long are all refused, while "-3" is accepted.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits a line into commands (at ';' and line ends) and words (at blanks).
// Double quotes group words and are dropped; there are no escapes, since the
// Windows separator is the backslash. False on an unterminated quote.
bool SplitLine(std::string_view line, std::vector<std::vector<std::string>>& commands) {
  std::vector<std::string> words;
  std::string word;
  // `in_word` is kept apart from `word` being empty so that "" counts as an argument: a quote
  // starts a word even if no character follows. While `quoted` is set, blanks, ';' and line ends
  // are plain text.
  bool in_word = false, quoted = false;
  auto end_word = [&] {
    if (in_word) words.push_back(word);
    word.clear();
    in_word = false;
  };
  auto end_command = [&] {
    end_word();
    // Empty commands, as in "ls;;pwd", are dropped here, which is why Dispatch may read the first
    // word without checking. The clear() afterwards puts the moved-from vector back into a known
    // state.
    if (!words.empty()) commands.push_back(std::move(words));
    words.clear();
  };
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (quoted) {
      word += c;
    } else if (c == ';' || c == '\n') {
      end_command();
    } else if (c == ' ' || c == '\t' || c == '\r') {
      end_word();
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last command has no ';' after it, so it is closed here.
  end_command();
  return !quoted;
}

// Copy flags from words such as "-o", "-m", "-om". Stops at the first word
// that is not one (or after "--"); false on an unknown letter.
bool TakeFlags(const std::vector<std::string>& a, std::size_t& i, const char* letters, int* flags) {
  // A lone "-" is too short to be a flag word and stays an argument. On return `i` is the index of
  // the first argument after the flags.
  for (; i < a.size() && a[i].size() > 1 && a[i][0] == '-'; ++i) {
    if (a[i] == "--") {
      ++i;
      break;
    }
    for (char c : a[i].substr(1)) {
      // A letter's place in `letters` is its bit. With "orm", "-om" sets bits 0 and 2, giving 5;
      // with an empty list a flag such as "-r" is refused.
      const char* at = std::strchr(letters, c);
      if (!at) return false;
      *flags |= 1 << (at - letters);
    }
  }
  return true;
}

const char kHelp[] =
    "ls [-l] [path]            list a folder\n"
    "ls -R [path]              list a tree, depth-first with the outer listings open\n"
    "cd path | pwd             change or show the current folder\n"
    "get [-o] [-r] [-m] remote [local]   copy out (overwrite, resume, move)\n"
    "put [-o] [-r] [-m] local [remote]   copy in\n"
    "mkdir path | rm [-r] path | rmdir path   make folder, delete (announced as a delete operation)\n"
    "mv [-o] old new | ren [-o] old new | cp [-o] old new\n"
    "open path | props path | exec verb path\n"
    "disconnect root | icon path [small] | status start|end delete|N [dir]\n"
    "root [size] | narrow | exports | abort N|call N|off | echo text | help | quit\n"
    "A path starting with '=' goes to the plug-in unchanged.\n";

}  // namespace

std::string FileTimeText(const FILETIME& time) {
  if (tw::FileTimeValue(time) == 0) return "-";
  SYSTEMTIME t;
  if (!tw::FileTimeToSystemTime(time, t)) return "?";  // past what a file time can mean
  // Six WORD values of at most five digits, five separators and the terminator need 36 bytes, so
  // the text is never cut.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(t.wYear), unsigned(t.wMonth),
                unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
  return buf;
}

// A read-only folder gives "dr", a plain file "--".
std::string AttributeFlags(DWORD attributes) {
  std::string flags = "--";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) flags[0] = 'd';
  if (attributes & FILE_ATTRIBUTE_READONLY) flags[1] = 'r';
  return flags;
}

Shell::Shell(Plugin& plugin, std::ostream& out, std::ostream& err, ShellOptions options)
    : plugin_(plugin), out_(out), err_(err), options_(options), cwd_(1, kSep) {}

// Taking the lock waits for a callback that is still using this shell. The comparison leaves
// g_active alone if another shell has been started since.
Shell::~Shell() {
  std::lock_guard lock(OutputMutex());
  if (g_active == this) g_active = nullptr;
}

// For code that does not hold the output mutex. The On... handlers run with it held and use
// PrintLocked; locking it a second time on the same thread is undefined behaviour.
void Shell::Print(const std::string& line) {
  std::lock_guard lock(OutputMutex());
  PrintLocked(line);
}

// Ends an unfinished progress bar so that the next text starts on its own line. The caller holds
// the output mutex, which guards bar_open_ as well.
void Shell::EndBarLocked() {
  if (bar_open_) out_ << '\n';
  bar_open_ = false;
}

void Shell::PrintLocked(const std::string& line) {
  EndBarLocked();
  out_ << line << '\n';
  // Flushing after each line means that a crash inside the plug-in does not take earlier lines
  // with it.
  out_.flush();
}

// Returns false so that a handler can return the call directly. Pending output is flushed before
// err is written, which keeps the two streams in order on a shared terminal.
bool Shell::Usage(const std::string& text) {
  {
    std::lock_guard lock(OutputMutex());
    EndBarLocked();
    out_.flush();
  }
  err_ << "tidewell-host: " << text << '\n';
  err_.flush();
  return false;
}

// Returns true: an entry point the plug-in does not have is an answer to print, not a failed
// command.
bool Shell::Unsupported(const char* entry) {
  Print(std::string("unsupported ") + entry);
  return true;
}

int Shell::OnProgress(int number, const String* source, const String* target, int percent) {
  // Counted before the test, so a call limit of 1 aborts the first report. Both tests use >=, so
  // once the call limit is reached later reports are told to abort too. With a percentage limit of
  // 50, a report of 49 continues and one of 50 aborts.
  ++progress_calls_;
  const bool abort = (options_.abort_at && percent >= *options_.abort_at) ||
                     (options_.abort_call && progress_calls_ >= *options_.abort_call);
  const std::string tail = Text(source) + " -> " + Text(target) + " " + std::to_string(percent) + "%" +
                           (abort ? " abort" : "") + NumberSuffix(number);
  if (!options_.progress_bar) {
    PrintLocked("progress " + tail);
    return abort ? 1 : 0;
  }
  // Twenty cells of five percent: 47 fills 9 and leaves 11. Without the clamp a negative
  // percentage would become a huge string length, and one above 104 would make the count of dots
  // negative.
  const int filled = std::clamp(percent, 0, 100) / 5;
  // The carriage return redraws over the previous bar, and the escape sequence erases what is left
  // of a longer earlier text.
  out_ << "\r[" << std::string(filled, '#') << std::string(20 - filled, '.') << "] " << tail << "\033[K";
  // The line stays open between reports and is ended at 100 percent or on abort; if other output
  // comes first, EndBarLocked ends it.
  bar_open_ = !(abort || percent >= 100);
  if (!bar_open_) out_ << '\n';
  out_.flush();
  return abort ? 1 : 0;
}

void Shell::OnLog(int number, int type, const String* text) {
  PrintLocked("log " + std::to_string(type) + " " + Text(text) + NumberSuffix(number));
}

void Shell::OnRequest(int number, int type, const String* title, const String* text) {
  PrintLocked("request " + std::to_string(type) + " " + Text(title) + " | " + Text(text) + NumberSuffix(number));
}

std::mutex& Shell::OutputLock() { return OutputMutex(); }

void Shell::Start() {
  {
    std::lock_guard lock(OutputMutex());
    // Set before FsInitW because the plug-in may call back from inside it. The lock is released
    // first, since those callbacks take it themselves.
    g_active = this;
  }
  const int r = plugin_.FsInitW(kPluginNumber, ProgressCallback<WCHAR>, LogCallback<WCHAR>, RequestCallback<WCHAR>);
  Print("init " + std::to_string(r));
  if (plugin_.FsGetDefRootName) {
    char name[MAX_PATH] = {};
    plugin_.FsGetDefRootName(name, MAX_PATH);
    // A plug-in may fill the whole buffer without a terminator, so the last byte is forced to zero
    // before the text is read.
    name[MAX_PATH - 1] = 0;
    root_name_ = name;
    Print("root " + root_name_);
  }
  if (options_.default_ini) {
    // This name is not in the table Plugin::Load binds, so it is looked up by hand, and only when
    // a default ini file was given.
    auto* set = reinterpret_cast<FsSetDefaultParams_t*>(plugin_.Symbol("FsSetDefaultParams"));
    if (!set) return Print("defaults unsupported");
    FsDefaultParamStruct params{};
    // The size field tells the plug-in how much of the struct it may rely on; the remaining fields
    // start out as zero.
    params.size = static_cast<int>(sizeof params);
    params.PluginInterfaceVersionLow = 0;
    params.PluginInterfaceVersionHi = 2;
    tw::CopyToBuffer(std::string_view(*options_.default_ini), params.DefaultIniName, MAX_PATH);
    set(&params);
    Print("defaults " + *options_.default_ini);
  }
}

// Makes an absolute path without trailing separator. With "/a/b" as the current folder, "../c"
// gives "/a/c", "/x/./y/" gives "/x/y", and ".." at the root stays there. After a leading '=' the
// rest is returned as typed.
String Shell::Resolve(std::string_view arg) const {
  const String p = FromUtf8(arg);
  if (!p.empty() && p[0] == u'=') return p.substr(1);
  std::vector<String> parts;
  auto add = [&parts](const String& path) {
    String part;
    // The loop runs one step past the end, where the missing character counts as a separator and
    // so completes the last part.
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (i < path.size() && !IsSep(path[i])) {
        part += path[i];
        continue;
      }
      if (part == u"..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != u".") {
        parts.push_back(part);
      }
      part.clear();
    }
  };
  // A relative path starts from the parts of the current folder, so an empty argument resolves to
  // that folder itself.
  if (p.empty() || !IsSep(p[0])) add(cwd_);
  add(p);
  if (parts.empty()) return String(1, kSep);
  String out;
  for (const String& part : parts) out += kSep + part;
  return out;
}

// The line is split completely before anything runs, so an unterminated quote prevents all of its
// commands. A failed command does not stop the ones after it. Failure here means misuse reported
// through Usage; a refusal by the plug-in is printed and counts as success.
bool Shell::RunLine(std::string_view line) {
  std::vector<Args> commands;
  if (!SplitLine(line, commands)) return Usage("unterminated quote in: " + std::string(line));
  bool ok = true;
  for (const Args& c : commands) {
    if (quit_) break;
    if (!Dispatch(c)) ok = false;
  }
  return ok;
}

bool Shell::RunScript(std::istream& in, bool prompt) {
  bool ok = true;
  std::string line;
  while (!quit_) {
    if (prompt) {
      // The lock covers only the prompt. Held across getline, it would block callbacks from
      // plug-in threads for as long as the user is typing.
      std::lock_guard lock(OutputMutex());
      EndBarLocked();
      out_ << (root_name_.empty() ? "" : root_name_ + ":") << ToUtf8(cwd_) << "> " << std::flush;
    }
    if (!std::getline(in, line)) break;
    // A '#' starts a comment only as the first character after blanks; later in a line it is an
    // ordinary word. Each line is split on its own, so quotes cannot span lines.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    if (!RunLine(line)) ok = false;
  }
  return ok;
}

bool Shell::Dispatch(const Args& a) {
  // One row per command: its names, how many arguments it takes (-1: the
  // handler checks them itself), what to say when they are wrong (empty: the
  // command is unknown with those arguments) and its handler.
  struct Command {
    std::initializer_list<std::string_view> names;
    int args;
    const char* usage;
    bool (*run)(Shell&, const Args&);
  };
  // The handlers capture nothing, which is what lets them convert to plain function pointers; the
  // shell arrives as a parameter instead. The table is built once and shared by all shells.
  static const Command kCommands[] = {
      {{"ls", "dir"}, -1, "", [](Shell& s, const Args& a) { return s.Ls(a); }},
      {{"cd"}, -1, "", [](Shell& s, const Args& a) { return s.Cd(a); }},
      {{"pwd"}, -1, "", [](Shell& s, const Args&) { return s.Print("cwd " + ToUtf8(s.cwd_)), true; }},
      {{"get"}, -1, "", [](Shell& s, const Args& a) { return s.Transfer(a, true); }},
      {{"put"}, -1, "", [](Shell& s, const Args& a) { return s.Transfer(a, false); }},
      {{"mkdir"}, -1, "", [](Shell& s, const Args& a) { return s.PathCall(a, s.plugin_.FsMkDirW, "FsMkDirW"); }},
      {{"rm", "del"}, -1, "", [](Shell& s, const Args& a) { return s.Delete(a, false); }},
      {{"rmdir"}, -1, "", [](Shell& s, const Args& a) { return s.Delete(a, true); }},
      {{"mv", "ren"}, -1, "", [](Shell& s, const Args& a) { return s.RenMov(a, true); }},
      {{"cp"}, -1, "", [](Shell& s, const Args& a) { return s.RenMov(a, false); }},
      {{"open"}, 1, "open: give one path", [](Shell& s, const Args& a) { return s.Execute(s.Resolve(a[1]), u"open"); }},
      {{"props"}, 1, "props: give one path",
       [](Shell& s, const Args& a) { return s.Execute(s.Resolve(a[1]), u"properties"); }},
      {{"exec"}, 2, "exec: give a verb and a path",
       [](Shell& s, const Args& a) { return s.Execute(s.Resolve(a[2]), FromUtf8(a[1])); }},
      {{"disconnect"}, -1, "",
       [](Shell& s, const Args& a) { return s.PathCall(a, s.plugin_.FsDisconnectW, "FsDisconnectW"); }},
      {{"icon"}, -1, "", [](Shell& s, const Args& a) { return s.Icon(a); }},
      {{"status"}, -1, "", [](Shell& s, const Args& a) { return s.Status(a); }},
      {{"root"}, -1, "", [](Shell& s, const Args& a) { return s.Root(a); }},
      {{"narrow"}, 0, "", [](Shell& s, const Args&) { return s.Narrow(); }},
      {{"exports"}, 0, "", [](Shell& s, const Args&) { return s.ExportsList(); }},
      {{"abort"}, -1, "", [](Shell& s, const Args& a) { return s.Abort(a); }},
      {{"echo"}, -1, "",
       [](Shell& s, const Args& a) {
         // The words are joined with single blanks, so runs of blanks survive only inside quotes.
         // The comma expression after it supplies the result, since Print returns nothing.
         std::string text;
         for (std::size_t i = 1; i < a.size(); ++i) text += (i > 1 ? " " : "") + a[i];
         return s.Print(text), true;
       }},
      {{"help", "?"}, -1, "", [](Shell& s, const Args&) { return s.Print(std::string(kHelp, sizeof kHelp - 2)), true; }},
      {{"quit", "exit"}, -1, "", [](Shell& s, const Args&) { return s.quit_ = true, true; }},
  };
  const std::string& c = a[0];
  const int n = static_cast<int>(a.size()) - 1;  // arguments after the command word
  for (const Command& command : kCommands) {
    if (std::find(command.names.begin(), command.names.end(), c) == command.names.end()) continue;
    if (command.args < 0 || command.args == n) return command.run(*this, a);
    // "open" without a path prints its own usage text. "narrow x" has no such text, so it leaves
    // the loop and is reported as unknown.
    if (*command.usage) return Usage(command.usage);
    break;
  }
  return Usage("unknown command or arguments: " + c + " (try help)");
}

HANDLE Shell::FindFirst(const String& folder, WIN32_FIND_DATAW* fd, int* error) {
  // Filled with a pattern, not zeros: a plug-in that leaves fields unset
  // shows them.
  std::memset(fd, 0xA5, sizeof *fd);
  std::vector<WCHAR> path = Buffer(folder);
  // A known value is stored right before the call and the result read right after it. This shows
  // whether the plug-in set an error at all, and any other call in between could overwrite it.
  native::SetThreadLastError(kLastErrorUnset);
  HANDLE h = plugin_.FsFindFirstW(path.data(), fd);
  *error = native::ThreadLastError();
  return h;
}

// Serves both `ls`, which prints, and DeleteTree, which collects entries silently. False means
// that the listing did not open, in which case there is no handle to close.
bool Shell::List(const String& folder, bool print, bool detail, std::vector<Entry>* entries) {
  WIN32_FIND_DATAW fd;
  int error;
  HANDLE h = FindFirst(folder, &fd, &error);
  if (h == INVALID_HANDLE_VALUE) {
    if (print) Print("find -1 error " + std::to_string(error));
    return false;
  }
  int count = 0;
  bool more = true;
  // Entries are counted with "." and ".." included. If the limit ends the loop while the plug-in
  // still has more, `more` stays true and the last line says "cut".
  while (more && count < kMaxEntries) {
    ++count;
    const String name = FromW(fd.cFileName, MAX_PATH);
    // The two dot entries are printed but not collected; DeleteTree would otherwise descend into
    // the same folder again and into its parent.
    if (entries && name != u"." && name != u"..") {
      entries->push_back({name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    }
    if (print) {
      // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296. The cast comes
      // before the shift because shifting a 32-bit value by 32 is undefined.
      const unsigned long long size = (static_cast<unsigned long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
      char head[64];
      std::snprintf(head, sizeof head, "entry %s 0x%08x %llu ", AttributeFlags(fd.dwFileAttributes).c_str(),
                    static_cast<unsigned>(fd.dwFileAttributes), size);
      std::string line = head + FileTimeText(fd.ftLastWriteTime) + " " + FileTimeText(fd.ftCreationTime) + " ";
      if (detail) {
        char reserved[32];
        std::snprintf(reserved, sizeof reserved, " 0x%08x 0x%08x \"", static_cast<unsigned>(fd.dwReserved0),
                      static_cast<unsigned>(fd.dwReserved1));
        line += FileTimeText(fd.ftLastAccessTime) + reserved + ToUtf8(FromW(fd.cAlternateFileName, 14)) + "\" ";
      }
      Print(line + ToUtf8(name));
    }
    // The pattern is restored before each call, so a field the plug-in leaves unset does not show
    // the previous entry's value.
    std::memset(&fd, 0xA5, sizeof fd);
    more = plugin_.FsFindNextW(h, &fd) != FALSE;
  }
  const int closed = plugin_.FsFindClose(h);
  if (print) Print("end " + std::to_string(count) + " close " + std::to_string(closed) + (more ? " cut" : ""));
  return true;
}

bool Shell::Ls(const Args& a) {
  std::size_t i = 1;
  int flags = 0;
  // The letters give l the value 1 and R the value 2, so 3 means both were given, which is
  // refused.
  if (!TakeFlags(a, i, "lR", &flags) || a.size() - i > 1 || flags == 3) return Usage("ls: ls [-l | -R] [path]");
  const String folder = i < a.size() ? Resolve(a[i]) : cwd_;
  if (flags & 2) {
    Walk(folder, u"", 0);
    Print("walked");
  } else {
    List(folder, true, flags != 0, nullptr);
  }
  return true;
}

void Shell::Walk(const String& folder, const String& shown, int depth) {
  WIN32_FIND_DATAW fd;
  int error;
  HANDLE h = FindFirst(folder, &fd, &error);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty folder answers "no more files"; anything else is a failure.
    if (error != kNoMoreFiles) Print("tree " + ToUtf8(shown) + " find -1 error " + std::to_string(error));
    return;
  }
  bool more = true;
  for (int count = 0; more && count < kMaxEntries; ++count) {
    const String name = FromW(fd.cFileName, MAX_PATH);
    if (name != u"." && name != u"..") {
      const bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // Two paths run side by side: `folder` is what the plug-in receives, with kSep, while `rel`
      // is for display and uses '/' on each platform.
      const String rel = shown.empty() ? name : shown + u"/" + name;
      Print(std::string("tree ") + (dir ? "d " : "- ") + ToUtf8(rel));
      // The recursion runs while this level's handle is still open, so the plug-in has to keep
      // nested listings apart. Each level has its own find data for the same reason. A folder at
      // the depth limit is printed but not entered.
      if (dir && depth < kMaxDepth) Walk(Join(folder, name), rel, depth + 1);
    }
    std::memset(&fd, 0xA5, sizeof fd);
    more = plugin_.FsFindNextW(h, &fd) != FALSE;
  }
  plugin_.FsFindClose(h);
}

bool Shell::Cd(const Args& a) {
  if (a.size() != 2) return Usage("cd: give one path");
  // The plug-in is not asked whether the folder exists. After "cd =a//b" the current folder is
  // "a//b" as typed, and it is split into parts only when a relative path is resolved against it.
  cwd_ = Resolve(a[1]);
  Print("cwd " + ToUtf8(cwd_));
  return true;
}

bool Shell::Transfer(const Args& a, bool get) {
  std::size_t i = 1;
  int flags = 0;
  // Letter order gives the bit: o 1 overwrite, r 2 resume, m 4 move.
  if (!TakeFlags(a, i, "orm", &flags) || a.size() - i < 1 || a.size() - i > 2) {
    return Usage(get ? "get: get [-o] [-r] [-m] remote [local]" : "put: put [-o] [-r] [-m] local [remote]");
  }
  const bool named = a.size() - i == 2;
  if (get) {
    if (!plugin_.FsGetFileW) return Unsupported("FsGetFileW");
    const String remote = Resolve(a[i]);
    // Without a local name the file takes the last part of the remote path and lands in the
    // process's working directory. "get /" has no last part and is refused below.
    const String local = named ? FromUtf8(a[i + 1]) : LastName(remote);
    if (local.empty()) return Usage("get: give a local name");
    std::vector<WCHAR> r = Buffer(remote), l = Buffer(local);
    // The struct is zeroed rather than filled from a listing, so the plug-in gets no size or time
    // from the host.
    RemoteInfoStruct info{};
    Print("result " + std::to_string(plugin_.FsGetFileW(r.data(), l.data(), flags, &info)));
  } else {
    if (!plugin_.FsPutFileW) return Unsupported("FsPutFileW");
    const String local = FromUtf8(a[i]);
    // The local path goes through unresolved, since the shell's current folder is a remote one.
    // Only its last part is used for the default target: "put dir/f.txt" in "/a" goes to
    // "/a/f.txt".
    const String remote = named ? Resolve(a[i + 1]) : Join(cwd_, LastName(local));
    if (LastName(local).empty()) return Usage("put: give a local file name");
    std::vector<WCHAR> l = Buffer(local), r = Buffer(remote);
    Print("result " + std::to_string(plugin_.FsPutFileW(l.data(), r.data(), flags)));
  }
  return true;
}

// Shared by mkdir and disconnect, whose entry points have the same signature. The value is printed
// as the number the plug-in returned, so a result other than 0 or 1 remains visible.
bool Shell::PathCall(const Args& a, FsMkDirW_t* entry, const char* name) {
  if (a.size() != 2) return Usage(a[0] + ": give one path");
  if (!entry) return Unsupported(name);
  std::vector<WCHAR> p = Buffer(Resolve(a[1]));
  Print("bool " + std::to_string(entry(p.data())));
  return true;
}

bool Shell::Delete(const Args& a, bool folder) {
  std::size_t i = 1;
  int flags = 0;
  if (!TakeFlags(a, i, folder ? "" : "r", &flags) || a.size() - i != 1) {
    return Usage(folder ? "rmdir: give one path" : "rm: rm [-r] path");
  }
  const bool tree = flags != 0;
  // Whatever can refuse the command is checked before the start announcement, so each start gets
  // its end. A tree delete needs both entry points, as DeleteTree calls them without a null check.
  if ((folder || tree) && !plugin_.FsRemoveDirW) return Unsupported("FsRemoveDirW");
  if (!folder && !plugin_.FsDeleteFileW) return Unsupported("FsDeleteFileW");
  const String path = Resolve(a[i]);
  // Hosts announce every delete operation to the plug-in, in the folder it
  // happens in.
  std::vector<WCHAR> dir = Buffer(Parent(path, cwd_));
  if (plugin_.FsStatusInfoW) plugin_.FsStatusInfoW(dir.data(), wfx::kStatusStart, wfx::kStatusOpDelete);
  BOOL r;
  if (tree) {
    r = DeleteTree(path, 0);
  } else {
    std::vector<WCHAR> p = Buffer(path);
    r = folder ? plugin_.FsRemoveDirW(p.data()) : plugin_.FsDeleteFileW(p.data());
  }
  if (plugin_.FsStatusInfoW) plugin_.FsStatusInfoW(dir.data(), wfx::kStatusEnd, wfx::kStatusOpDelete);
  Print("bool " + std::to_string(r));
  return true;
}

// Deletes contents first and then the folder, since a folder usually has to be empty to be
// removed. A failed child is printed and the rest still runs; the result is that of the folder's
// own removal.
BOOL Shell::DeleteTree(const String& path, int depth) {
  std::vector<Entry> entries;
  // List has closed its handle before the first delete, so nothing is removed under an open
  // listing. At the depth limit, or if the listing fails, there are no entries and only the
  // removal itself is tried.
  if (depth < kMaxDepth) List(path, false, false, &entries);
  for (const Entry& e : entries) {
    const String child = Join(path, e.name);
    if (e.folder) {
      // The recursive call is evaluated before Print runs, so the lines of the children appear
      // above the line of their folder.
      Print("rmdir " + ToUtf8(child) + " bool " + std::to_string(DeleteTree(child, depth + 1)));
    } else {
      std::vector<WCHAR> p = Buffer(child);
      Print("rm " + ToUtf8(child) + " bool " + std::to_string(plugin_.FsDeleteFileW(p.data())));
    }
  }
  std::vector<WCHAR> p = Buffer(path);
  return plugin_.FsRemoveDirW(p.data());
}

bool Shell::RenMov(const Args& a, bool move) {
  std::size_t i = 1;
  int flags = 0;
  if (!TakeFlags(a, i, "o", &flags) || a.size() - i != 2) return Usage(a[0] + ": " + a[0] + " [-o] old new");
  if (!plugin_.FsRenMovFileW) return Unsupported("FsRenMovFileW");
  std::vector<WCHAR> from = Buffer(Resolve(a[i])), to = Buffer(Resolve(a[i + 1]));
  RemoteInfoStruct info{};
  // Copy and move share this entry point and differ only in the third argument; the fourth permits
  // overwriting.
  const int r = plugin_.FsRenMovFileW(from.data(), to.data(), move ? TRUE : FALSE, flags ? TRUE : FALSE, &info);
  Print("result " + std::to_string(r));
  return true;
}

bool Shell::Execute(const String& path, const String& verb) {
  if (!plugin_.FsExecuteFileW) return Unsupported("FsExecuteFileW");
  std::vector<WCHAR> p = Buffer(path), v = Buffer(verb);
  Print("result " + std::to_string(plugin_.FsExecuteFileW(native::MainWindow(), p.data(), v.data())));
  // Collects what the plug-in posted to the window it was given. A message posted after this loop
  // waits in the queue for the next execute command.
  for (const native::PostedMessage& m : native::TakePostedMessages()) {
    Print("message " + std::to_string(m.message) + " " + std::to_string(m.wparam) + " " + std::to_string(m.lparam));
  }
  return true;
}

bool Shell::Icon(const Args& a) {
  if (a.size() < 2 || a.size() > 3 || (a.size() == 3 && a[2] != "small")) return Usage("icon: icon path [small]");
  if (!plugin_.FsExtractCustomIconW) return Unsupported("FsExtractCustomIconW");
  const String path = Resolve(a[1]);
  std::vector<WCHAR> p = Buffer(path);
  // The marker separates a plug-in that never wrote the icon from one that wrote null.
  HICON icon = kIconUnset;
  const int r = plugin_.FsExtractCustomIconW(p.data(), a.size() == 3 ? wfx::kIconFlagSmall : 0, &icon);
  std::string line = "result " + std::to_string(r) + " icon ";
  line += icon == kIconUnset ? "untouched" : icon ? "set" : "null";
  // The path buffer is writable, and a plug-in may return a name for the icon in it; the name is
  // printed only if it differs from what was passed in.
  const String after = FromW(p.data(), p.size());
  if (after != path) line += " name " + ToUtf8(after);
  Print(line);
  return true;
}

bool Shell::Status(const Args& a) {
  if (a.size() < 3 || a.size() > 4) return Usage("status: status start|end delete|N [dir]");
  // Numbers are accepted as well as the words, so a script can send phases and operations that
  // have no word here.
  std::optional<long long> phase = a[1] == "start" ? 0 : a[1] == "end" ? 1 : ParseNumber(a[1]);
  std::optional<long long> op = a[2] == "delete" ? wfx::kStatusOpDelete : ParseNumber(a[2]);
  if (!phase || !op) return Usage("status: status start|end delete|N [dir]");
  if (!plugin_.FsStatusInfoW) return Unsupported("FsStatusInfoW");
  std::vector<WCHAR> dir = Buffer(a.size() == 4 ? Resolve(a[3]) : cwd_);
  plugin_.FsStatusInfoW(dir.data(), static_cast<int>(*phase), static_cast<int>(*op));
  Print("done");
  return true;
}

bool Shell::Root(const Args& a) {
  if (a.size() > 2) return Usage("root: root [size]");
  if (!plugin_.FsGetDefRootName) return Unsupported("FsGetDefRootName");
  if (a.size() == 1) {
    char name[MAX_PATH] = {};
    plugin_.FsGetDefRootName(name, MAX_PATH);
    Print("root " + std::string(name, strnlen(name, MAX_PATH)));
    return true;
  }
  const auto size = ParseNumber(a[1]);
  if (!size || *size < 0 || *size > 4096) return Usage("root: size 0 to 4096");
  // Guard bytes after the buffer show a plug-in that writes past it.
  constexpr std::size_t kGuard = 16;
  const std::size_t n = static_cast<std::size_t>(*size);
  // Filled with a nonzero byte, so a missing terminator is not hidden by zeros that were there
  // already. For size 4, a plug-in that writes four letters and no zero gives "terminated 0"; size
  // 0 gives that too, as there is no room for a terminator.
  std::vector<char> buf(n + kGuard, '\x7f');
  plugin_.FsGetDefRootName(buf.data(), static_cast<int>(n));
  const std::size_t len = strnlen(buf.data(), n);
  const bool overrun = std::any_of(buf.begin() + static_cast<std::ptrdiff_t>(n), buf.end(),
                                   [](char c) { return c != '\x7f'; });
  Print("root size " + std::to_string(n) + " text \"" + std::string(buf.data(), len) + "\" terminated " +
        std::to_string(len < n) + " overrun " + std::to_string(overrun));
  return true;
}

bool Shell::Narrow() {
  // Made-up names: these calls are for plug-ins whose narrow entry points are
  // fixed stubs.
  const std::string sep(1, static_cast<char>(kSep));
  const std::string path = sep + "narrow", other = sep + "narrow2", local = "narrow.tmp";
  // `answer` is worked out by the caller before this runs, so testing `present` here protects no
  // call; each caller has to test its pointer first.
  auto report = [this](const char* name, bool present, const std::string& answer) {
    Print(std::string("narrow ") + name + " " + (present ? answer : "missing"));
  };
  auto call_path = [&](const char* name, auto* fn) {
    std::vector<char> p = NarrowBuffer(path);
    report(name, fn, fn ? "bool " + std::to_string(fn(p.data())) : "");
  };
  std::vector<char> p = NarrowBuffer(path), q = NarrowBuffer(other), l = NarrowBuffer(local);
  RemoteInfoStruct info{};
  auto& e = plugin_;

  report("FsInit", e.FsInit,
         e.FsInit ? "result " + std::to_string(e.FsInit(kPluginNumber, ProgressCallback<char>, LogCallback<char>,
                                                        RequestCallback<char>))
                  : "");
  if (e.FsFindFirst) {
    WIN32_FIND_DATAA fd{};
    native::SetThreadLastError(kLastErrorUnset);
    HANDLE h = e.FsFindFirst(p.data(), &fd);
    // Read before the handle is closed, because the close may change the error. FsFindClose needs
    // no null test: Load refuses a module without it.
    const int error = native::ThreadLastError();
    if (h != INVALID_HANDLE_VALUE) e.FsFindClose(h);
    report("FsFindFirst", true,
           std::string("handle ") + (h == INVALID_HANDLE_VALUE ? "-1" : "valid") + " error " + std::to_string(error));
  } else {
    report("FsFindFirst", false, "");
  }
  if (e.FsFindNext) {
    WIN32_FIND_DATAA fd{};
    // No narrow listing is open at this point, so the call is made with the invalid handle.
    report("FsFindNext", true, "bool " + std::to_string(e.FsFindNext(INVALID_HANDLE_VALUE, &fd)));
  } else {
    report("FsFindNext", false, "");
  }
  call_path("FsMkDir", e.FsMkDir);
  call_path("FsRemoveDir", e.FsRemoveDir);
  call_path("FsDeleteFile", e.FsDeleteFile);
  call_path("FsDisconnect", e.FsDisconnect);
  report("FsRenMovFile", e.FsRenMovFile,
         e.FsRenMovFile ? "result " + std::to_string(e.FsRenMovFile(p.data(), q.data(), TRUE, FALSE, &info)) : "");
  report("FsGetFile", e.FsGetFile,
         e.FsGetFile ? "result " + std::to_string(e.FsGetFile(p.data(), l.data(), 0, &info)) : "");
  report("FsPutFile", e.FsPutFile, e.FsPutFile ? "result " + std::to_string(e.FsPutFile(l.data(), p.data(), 0)) : "");
  if (e.FsExecuteFile) {
    std::vector<char> verb = NarrowBuffer("open");
    report("FsExecuteFile", true, "result " + std::to_string(e.FsExecuteFile(nullptr, p.data(), verb.data())));
  } else {
    report("FsExecuteFile", false, "");
  }
  if (e.FsExtractCustomIcon) {
    HICON icon = kIconUnset;
    report("FsExtractCustomIcon", true, "result " + std::to_string(e.FsExtractCustomIcon(p.data(), 0, &icon)));
  } else {
    report("FsExtractCustomIcon", false, "");
  }
  if (e.FsStatusInfo) {
    // Start and end are sent as a pair, so a plug-in that tracks operations is not left inside
    // one.
    e.FsStatusInfo(p.data(), wfx::kStatusStart, wfx::kStatusOpDelete);
    e.FsStatusInfo(p.data(), wfx::kStatusEnd, wfx::kStatusOpDelete);
  }
  report("FsStatusInfo", e.FsStatusInfo, "done");
  return true;
}

bool Shell::ExportsList() {
  for (const Export& e : plugin_.Exports()) Print(std::string("export ") + e.name + " " + (e.found ? "1" : "0"));
  return true;
}

bool Shell::Abort(const Args& a) {
  if (a.size() == 2 && a[1] == "off") {
    // The percentage and the call limit are independent: setting one leaves the other in force,
    // and only "off" clears both.
    options_.abort_at.reset();
    options_.abort_call.reset();
    Print("abort off");
    return true;
  }
  if (a.size() == 3 && a[1] == "call") {
    const auto n = ParseNumber(a[2]);
    if (!n || *n < 1 || *n > 1000000) return Usage("abort: abort call N (1 or more)");
    options_.abort_call = static_cast<int>(*n);
    // Counting restarts here, so "abort call 3" stops the third report after this command,
    // whatever came before.
    progress_calls_ = 0;
    Print("abort call " + std::to_string(*n));
    return true;
  }
  const auto at = a.size() == 2 ? ParseNumber(a[1]) : std::nullopt;
  // Zero aborts the first report that is not negative. Values above 100 are accepted and matter
  // only for a plug-in that reports that much.
  if (!at || *at < 0 || *at > 1000) return Usage("abort: abort PERCENT|call N|off");
  options_.abort_at = static_cast<int>(*at);
  Print("abort " + std::to_string(*at));
  return true;
}

// Returns 0 on success, 1 if a command failed or a script could not be read, 2 for wrong options
// and 3 if the plug-in could not be loaded.
int RunHost(const std::vector<std::string>& args, HostIo io) {
  static const char kUsage[] =
      "usage: tidewell-host [-c \"cmd; cmd\"] [-s script] [--abort-at PERCENT] [--no-progress-bar] "
      "[--default-ini FILE] PLUGIN\n";
  auto usage = [&io](const std::string& why) {
    io.err << "tidewell-host: " << why << '\n' << kUsage;
    return 2;
  };
  g_ended = false;  // a new run (tests run several in one process)
  ShellOptions options;
  options.progress_bar = io.out_terminal;
  std::vector<std::pair<char, std::string>> actions;
  std::string module;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "-c" || a == "-s") {
      if (!has_value) return usage(a + " needs a value");
      // The letter after the dash is kept as the kind, and one list holds both kinds, so -c and -s
      // run in the order given. The next word is taken as the value even if it starts with '-',
      // which is how "-s -" can name standard input.
      actions.emplace_back(a[1], args[++i]);
    } else if (a == "--abort-at") {
      const auto at = has_value ? ParseNumber(args[++i]) : std::nullopt;
      if (!at || *at < 0 || *at > 1000) return usage("--abort-at needs a percentage");
      options.abort_at = static_cast<int>(*at);
    } else if (a == "--no-progress-bar") {
      options.progress_bar = false;
    } else if (a == "--default-ini") {
      if (!has_value) return usage(a + " needs a file");
      options.default_ini = args[++i];
    } else if (a == "-h" || a == "--help") {
      io.out << kUsage << kHelp;
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else if (!module.empty()) {
      return usage("one plug-in only");
    } else {
      module = a;
    }
  }
  if (module.empty()) return usage("name the plug-in module");

  std::string error;
  std::unique_ptr<Plugin> plugin = Plugin::Load(module, error);
  if (!plugin) {
    io.err << "tidewell-host: cannot load " << module << ": " << error << '\n';
    return 3;
  }
  bool ok = true;
  {
    // Declared after the plug-in and in an inner scope, so the shell is gone before the plug-in
    // object is destroyed and before g_ended is set.
    Shell shell(*plugin, io.out, io.err, options);
    shell.Start();
    if (actions.empty()) ok = shell.RunScript(io.in, io.in_terminal);
    for (const auto& [kind, text] : actions) {
      if (shell.QuitRequested()) break;
      if (kind == 'c') {
        // The call stands left of && on purpose: with `ok` first, one failure would skip all later
        // actions.
        ok = shell.RunLine(text) && ok;
      } else if (text == "-") {
        ok = shell.RunScript(io.in, false) && ok;
      } else {
        std::ifstream script(std::filesystem::path(FromUtf8(text)));
        if (!script) {
          io.err << "tidewell-host: cannot read script " << text << '\n';
          ok = false;
        } else {
          ok = shell.RunScript(script, false) && ok;
        }
      }
    }
    // Unloaded while the shell still takes callbacks, so that what the
    // plug-in logs on its way out is printed.
    plugin->Unload();
  }
  // From here on a late callback ends the process through CheckNotEnded. Set any earlier, it would
  // also catch the callbacks made during Unload.
  g_ended = true;
  return ok ? 0 : 1;
}

}  // namespace tw::host
