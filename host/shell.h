// The stand-in host's command interpreter: it gives the plug-in its
// callbacks, turns commands into entry-point calls and prints every answer
// as one parseable line (the formats are listed in host/README.md).
#pragma once

#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugin.h"
#include "platform/text.h"

namespace tw::host {

// The number the host gives the plug-in. Not 0, so that a callback made with
// a number the plug-in never got shows in its line.
inline constexpr int kPluginNumber = 7;
// Set as the thread's last error before each find call, so that a find that
// fails without setting it shows.
inline constexpr int kLastErrorUnset = 1234567;

struct ShellOptions {
  // Answer "abort" to every progress call at or above this percentage.
  std::optional<int> abort_at;
  // Answer "abort" from this progress call on, counted from when it was set
  // (a host whose user presses Cancel while the percentage stands still).
  std::optional<int> abort_call;
  // Draw progress as a bar redrawn with "\r" instead of one line per call.
  bool progress_bar = false;
  // Given to FsSetDefaultParams after FsInitW as the host's own settings
  // file (UTF-8); not called without it.
  std::optional<std::string> default_ini;
};

class Shell {
 public:
  // `out` gets every result line, `err` the reasons a command could not run.
  Shell(Plugin& plugin, std::ostream& out, std::ostream& err, ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // FsInitW with the host's callbacks, then the root's name.
  void Start();
  // Every line reaches `out` and `err` under this lock, also from the
  // plug-in's own threads (its log calls); a reader of those streams holds it.
  static std::mutex& OutputLock();
  // One line of commands separated by ';'. False when any could not be run.
  bool RunLine(std::string_view line);
  // Lines until the end of `in`; blank lines and lines starting with '#' are
  // skipped. With a prompt, it is shown before each line.
  bool RunScript(std::istream& in, bool prompt);

  const String& Cwd() const { return cwd_; }
  // Set by "quit": the caller runs no further commands.
  bool QuitRequested() const { return quit_; }
  // A command's path argument as the host passes it: relative to the current
  // folder, "." and ".." resolved, joined with the host separator. On Windows
  // '/' is taken for '\' too. A leading '=' passes the rest unchanged.
  String Resolve(std::string_view arg) const;

  // Used by the callbacks, which may come from any of the plug-in's threads.
  int OnProgress(int number, const String* source, const String* target, int percent);
  void OnLog(int number, int type, const String* text);
  void OnRequest(int number, int type, const String* title, const String* text);

 private:
  using Args = std::vector<std::string>;
  bool Dispatch(const Args& args);
  void Print(const std::string& line);
  void PrintLocked(const std::string& line);
  void EndBarLocked();
  bool Usage(const std::string& text);
  // The answer to a command whose entry point the plug-in does not export.
  bool Unsupported(const char* entry);

  bool Ls(const Args& a);
  bool Cd(const Args& a);
  bool Transfer(const Args& a, bool get);
  // A command handing one path to an entry point that answers BOOL.
  bool PathCall(const Args& a, FsMkDirW_t* entry, const char* name);
  bool Delete(const Args& a, bool folder);
  bool RenMov(const Args& a, bool move);
  bool Execute(const String& path, const String& verb);
  bool Icon(const Args& a);
  bool Status(const Args& a);
  bool Root(const Args& a);
  bool Narrow();
  bool ExportsList();
  bool Abort(const Args& a);

  struct Entry {
    String name;
    bool folder;
  };
  // Lists `folder`, printing each entry when `print`; false when the find
  // failed (its line is printed either way).
  // FsFindFirstW of `folder`, with the thread's last error it left.
  HANDLE FindFirst(const String& folder, WIN32_FIND_DATAW* fd, int* error);
  bool List(const String& folder, bool print, bool detail, std::vector<Entry>* entries);
  // Deletes a folder as a host does: lists it, deletes what it holds (folders
  // first emptied the same way), then removes it. The answer of the removal.
  BOOL DeleteTree(const String& path, int depth);
  // Lists a tree as file managers walk one: each sub-folder is listed the
  // moment its entry comes, while the listing of its parent is still open.
  // `shown` is the folder's name relative to the walk's start.
  void Walk(const String& folder, const String& shown, int depth);

  Plugin& plugin_;
  std::ostream& out_;
  std::ostream& err_;
  ShellOptions options_;
  String cwd_;
  std::string root_name_;
  bool bar_open_ = false;
  int progress_calls_ = 0;  // since the last "abort call"
  bool quit_ = false;
};

// The whole program: options, loading, commands. Returns the exit status:
// 0 every command ran, 1 some command could not be run, 2 bad command line,
// 3 the plug-in could not be loaded.
struct HostIo {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool in_terminal = false;
  bool out_terminal = false;
};
int RunHost(const std::vector<std::string>& args, HostIo io);

// Texts of the output lines, shared with the tests that parse them.
std::string FileTimeText(const FILETIME& time);
std::string AttributeFlags(DWORD attributes);

}  // namespace tw::host
