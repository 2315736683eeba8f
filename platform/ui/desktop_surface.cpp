/*
 * Shows dialogs and message boxes through a separate helper process, one request and one reply at
 * a time over a socket pair. RunModal starts the helper, sends it the template, then loops over
 * queued thread messages, timers and helper events until EndDialog is called or the session
 * breaks. HelperSession owns the process and the socket, and its broken state is final: later
 * requests fail at once and the loop ends. Message boxes use the open dialog's helper on that
 * dialog's thread, otherwise a helper of their own, and standard error as the last resort.
 */
#include "platform/ui/desktop_surface.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

#include "platform/message_thread.h"
#include "platform/module.h"
#include "platform/ui/desktop_protocol.h"

extern char** environ;

namespace tw::ui {

using Fields = std::vector<std::string>;

namespace {

constexpr char kHelperName[] = "tidewell-dialogs";
// The helper's end of the channel, as its command line names it.
constexpr int kHelperFd = 3;
// How long a helper told to close may take to go before it is killed.
constexpr int kExitGraceMs = 2000;
// While the thread runs a message queue, it is looked at this often.
constexpr int kQueuePollMs = 10;

void Say(const std::string& text) { std::fprintf(stderr, "tidewell: %s\n", text.c_str()); }

// Cuts the line to 80 bytes and masks control characters, so that helper output quoted in a
// message cannot send escape sequences to the terminal.
std::string Shown(const std::string& line) {
  std::string s = line.substr(0, 80);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

// Accepts an event only if its numbers parse, which lets Loop dereference wire::Number without
// testing it again.
bool ValidEvent(const Fields& f) {
  if (f.size() == 3 && f[1] == "command") return wire::Number(f[2]).has_value();
  if (f.size() == 4 && f[1] == "dblclk") return wire::Number(f[2]) && wire::Number(f[3]);
  return false;
}

std::string Dec(int n) { return std::to_string(n); }

}  // namespace

// One running helper and the socket to it. Every wait is bounded or ends
// when the helper's end closes; a helper that misbehaves is killed at once.
class HelperSession {
 public:
  HelperSession() = default;
  HelperSession(const HelperSession&) = delete;
  HelperSession& operator=(const HelperSession&) = delete;
  ~HelperSession() { Close(); }

  bool Start(const std::vector<std::string>& command, unsigned reply_ms) {
    reply_ms_ = static_cast<int>(reply_ms);
    int pair[2];
    // Close-on-exec on both ends keeps other programs the host starts from inheriting the channel;
    // the helper gets its end through the dup2 below.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return Fail("no socket pair: " + Errno());
    fd_ = pair[0];
    // The parent closes this end after the spawn. If it kept a copy, the helper's death would not
    // show up as end of file.
    int child = pair[1];
    // dup2 onto the same number would keep close-on-exec set.
    if (child == kHelperFd) {
      // Asks for a number of at least 4, so the later dup2 really makes a new descriptor.
      child = fcntl(pair[1], F_DUPFD_CLOEXEC, kHelperFd + 1);
      ::close(pair[1]);
      if (child < 0) return Fail("no descriptor: " + Errno());
    }
    std::vector<char*> argv;
    // The pointers refer into `command`, which has to stay unchanged until the spawn.
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    // The child carries these actions out in the order they are added.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The host's standard output is its own; the helper says things on stderr.
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_adddup2(&actions, child, kHelperFd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // A signal mask and ignored signals survive exec, so the helper would otherwise start with
    // whatever the host has blocked, or with SIGPIPE ignored.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns the error number
    // instead of setting errno.
    const int r = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(child);
    if (r != 0) return Fail("cannot start " + command[0] + ": " + std::strerror(r));
    pid_ = pid;
    return true;
  }

  bool Broken() const { return broken_; }

  // Sends a request and waits for its answer: the fields after "ok". Events
  // that come first are kept for NextEvent. `bounded` false waits for as
  // long as the user takes (a message box), but not for a dead helper.
  std::optional<Fields> Request(const Fields& request, bool bounded = true) {
    if (broken_ || !Send(request)) return std::nullopt;
    // One deadline covers the whole wait for the reply, so a stream of events does not extend it.
    // Send has a deadline of its own before this one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply_ms_);
    for (;;) {
      // Buffered lines are used up before the socket is read. Lines behind the reply stay in the
      // reader for the next call.
      while (auto line = reader_.Next()) {
        auto f = wire::Split(*line);
        if (!f || f->empty()) return Garbage(*line);
        if ((*f)[0] == "event") {
          if (!ValidEvent(*f)) return Garbage(*line);
          events_.push_back(std::move(*f));
          continue;
        }
        // A bare "ok" gives an empty list, which is different from no value, the sign of failure.
        if ((*f)[0] == "ok") return Fields(f->begin() + 1, f->end());
        // A refusal counts as a failure of the session: Fail kills the helper, and later requests
        // are not sent.
        if ((*f)[0] == "error")
          return Fail("the dialog helper refused \"" + request[0] + "\": " + (f->size() > 1 ? (*f)[1] : "")),
                 std::nullopt;
        return Garbage(*line);
      }
      if (reader_.Broken()) return Fail("the dialog helper sent a line that is too long"), std::nullopt;
      int wait = -1;
      if (bounded) {
        wait = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        // Less than a whole millisecond left rounds to 0 and counts as timed out.
        if (wait <= 0) {
          Fail("the dialog helper did not answer \"" + request[0] + "\" within " + std::to_string(reply_ms_) + " ms");
          return std::nullopt;
        }
      }
      // A false return without a break means a time-out or a wake-up with no data; the next round
      // tests the deadline again.
      if (!Read(wait) && broken_) return std::nullopt;
    }
  }

  // The next event, waiting at most `wait_ms` for one.
  std::optional<Fields> NextEvent(int wait_ms) {
    // Tries the queue, then lines already in the reader, and only then waits on the socket.
    // Without the middle step, an event that arrived together with a reply would sit unseen until
    // more bytes came. If only part of a line arrives, the result is empty before `wait_ms` is
    // over.
    if (events_.empty() && !broken_ && QueueEvents() && events_.empty() && Read(wait_ms)) QueueEvents();
    if (broken_ || events_.empty()) return std::nullopt;
    Fields f = std::move(events_.front());
    events_.pop_front();
    return f;
  }

  // Tells the helper to go, then makes sure it has.
  void Close() {
    if (fd_ >= 0 && !broken_) {
      const int saved = reply_ms_;
      // With the default of 10000 ms the goodbye is cut to 2000 ms, so a hung helper does not hold
      // up the close for the full reply time.
      reply_ms_ = std::min(reply_ms_, kExitGraceMs);
      Request({"close"});
      reply_ms_ = saved;
    }
    if (fd_ >= 0) ::close(fd_);
    // Together with `pid_` at -1 this makes a second Close, such as the destructor's, do nothing.
    fd_ = -1;
    // Runs for a broken session too: Fail only sends the signal, and the dead process still has to
    // be collected.
    Reap(kExitGraceMs);
  }

 private:
  static std::string Errno() { return std::strerror(errno); }

  // Reports only the first failure, since later ones follow from it. It returns false so that
  // callers can return its result directly.
  bool Fail(const std::string& why) {
    if (!broken_) Say(why);
    broken_ = true;
    // The test matters: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) kill(pid_, SIGKILL);
    return false;
  }

  std::nullopt_t Garbage(const std::string& line) {
    Fail("the dialog helper answered something it should not: \"" + Shown(line) + "\"");
    return std::nullopt;
  }

  // Between requests only events may come: whole lines go to the queue.
  bool QueueEvents() {
    while (auto line = reader_.Next()) {
      auto f = wire::Split(*line);
      // A bare "ok" here answers no request, so it ends the session like any other malformed line.
      if (!f || f->empty() || !ValidEvent(*f)) return Garbage(*line), false;
      events_.push_back(std::move(*f));
    }
    if (reader_.Broken()) return Fail("the dialog helper sent a line that is too long");
    return true;
  }

  bool Send(const Fields& request) {
    const std::string out = wire::Join(request) + "\n";
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply_ms_);
    // A stream socket may take only part of the line. MSG_DONTWAIT moves the waiting into poll,
    // where the deadline limits it.
    while (done < out.size()) {
      // MSG_NOSIGNAL: a helper that has gone must not take the host with it.
      const ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLOUT, 0};
        // A poll that times out also returns here for one more send; by then nothing is left of
        // the time, and a socket still full fails.
        if (left > 0 && ::poll(&p, 1, static_cast<int>(left)) >= 0) continue;
        return Fail("the dialog helper stopped reading");
      }
      return Fail("the dialog helper has gone (" + Errno() + ")");
    }
    return true;
  }

  // Waits up to `wait_ms` (-1: no limit) for bytes. False on time-out or
  // when the helper is gone (then Broken()).
  bool Read(int wait_ms) {
    pollfd p{fd_, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, wait_ms);
    while (r < 0 && errno == EINTR);
    if (r < 0) return Fail("cannot wait for the dialog helper: " + Errno());
    if (r == 0) return false;
    char buf[4096];
    ssize_t n;
    // poll can report data that is then not there, and a blocking recv would hang past `wait_ms`.
    do n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // Zero bytes mean the helper closed its end. ExitNote runs before Fail and clears `pid_` once
    // the process is collected, so Fail does not signal a number that may have been reused.
    if (n <= 0) return Fail("the dialog helper ended unexpectedly" + ExitNote());
    reader_.Feed(buf, static_cast<std::size_t>(n));
    return true;
  }

  std::string ExitNote() {
    if (pid_ <= 0) return "";
    // It has closed its end; give it a moment to be reapable.
    int status = 0;
    // Waits at most 20 times 5 ms, 100 ms in all; a process still running after that is killed by
    // Fail.
    for (int i = 0; i < 20; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        if (WIFSIGNALED(status)) return " (signal " + std::to_string(WTERMSIG(status)) + ")";
        return "";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
  }

  void Reap(int grace_ms) {
    if (pid_ <= 0) return;
    for (int waited = 0; waited < grace_ms; waited += 5) {
      const pid_t r = waitpid(pid_, nullptr, WNOHANG);
      // ECHILD means there is no such child to wait for, for instance because the host has already
      // collected it.
      if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // SIGKILL cannot be caught or ignored, so the wait without a limit that follows comes to an
    // end.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  int fd_ = -1;
  // Above 0 only while there is a child still to be collected.
  pid_t pid_ = -1;
  int reply_ms_ = 10000;
  bool broken_ = false;
  // Holds partial lines between reads, and whole lines not yet handled.
  wire::LineReader reader_;
  std::deque<Fields> events_;
};

namespace {
// The surface whose dialog is open, and the thread it runs on: boxes from
// that thread go through its helper; any other thread's get their own.
std::atomic<DesktopSurface*> g_open{nullptr};
// A default id matches no running thread, so OnDialogThread is false while no dialog is open.
std::atomic<std::thread::id> g_open_thread{};
}  // namespace

DesktopSurface::DesktopSurface(Options options) : options_(std::move(options)) {}
// HelperSession is complete at this point, which deleting one through `session_` needs.
DesktopSurface::~DesktopSurface() = default;

// A variable set to an empty string counts as not set; no connection is tried.
bool DesktopSurface::HaveDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

// A module at /a/b/m.so gives /a/b/ plus the helper's name. A path without a slash gives an empty
// string, which StartHelper treats as a missing helper.
std::string DesktopSurface::HelperBesideModule() {
  const std::string module = ToUtf8(ModulePath());
  const auto slash = module.rfind('/');
  if (slash == std::string::npos) return {};
  return module.substr(0, slash + 1) + kHelperName;
}

// The result has at least three entries, so callers may use command[0] without a test, though it
// can be empty.
std::vector<std::string> DesktopSurface::Command() const {
  std::vector<std::string> command = options_.command;
  if (command.empty()) command.push_back(HelperBesideModule());
  command.push_back("--fd");
  command.push_back(std::to_string(kHelperFd));
  return command;
}

std::unique_ptr<HelperSession> DesktopSurface::StartHelper(const String& what, bool for_box) const {
  const std::string shown = ToUtf8(what);
  // Without a display or a helper the user learns it from a message box,
  // which then goes to standard error; a box itself just falls back there.
  const auto tell = [&](const String& why) {
    // The message box can come back through ShowBox into this method with `for_box` true; telling
    // about that failure as well would recurse.
    if (!for_box) ShowMessageBox(nullptr, what + u" cannot be shown: " + why, u"Tidewell", kMbOk | kMbIconError);
    return nullptr;
  };
  if (!HaveDisplay()) return tell(u"there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set).");
  const auto command = Command();
  if (command[0].empty() || access(command[0].c_str(), X_OK) != 0)
    return tell(u"the dialog helper " + FromUtf8(command[0].empty() ? std::string(kHelperName) : command[0]) +
                u" is missing.");
  auto session = std::make_unique<HelperSession>();
  if (!session->Start(command, options_.reply_ms)) return nullptr;
  // The greeting proves that the started program runs and speaks this protocol version before
  // anything else is sent.
  auto hello = session->Request({"hello", std::to_string(wire::kVersion)});
  if (!hello || hello->size() != 2 || (*hello)[0] != kHelperName || (*hello)[1] != std::to_string(wire::kVersion)) {
    // Without an answer, Request has already printed the cause.
    if (hello) Say("the dialog helper " + command[0] + " speaks another protocol");
    Say(shown + " cannot be shown.");
    return nullptr;
  }
  return session;
}

bool DesktopSurface::Build(const DialogTemplate& t) {
  auto ok = [&](const Fields& f) { return session_->Request(f).has_value(); };
  if (!ok({"dialog", ToUtf8(t.caption ? t.caption : u""), Dec(t.width), Dec(t.height), ToUtf8(t.font ? t.font : u""),
           Dec(t.point_size), std::to_string(t.style)}))
    return false;
  for (const auto& c : t.controls) {
    const auto kind = static_cast<std::size_t>(c.kind);
    // A kind without a wire name is left out; using it as an index would read past the table.
    if (kind >= std::size(wire::kKindNames)) continue;
    if (!ok({"control", Dec(c.id), wire::kKindNames[kind], ToUtf8(c.text ? c.text : u""), Dec(c.rect.x),
             Dec(c.rect.y), Dec(c.rect.width), Dec(c.rect.height), std::to_string(c.style)}))
      return false;
  }
  // The window is built only now, after the controls have been sent.
  return ok({"show"});
}

// Returns -1 when the dialog could not be shown or its helper failed, otherwise the value given to
// EndDialog. The call blocks until then.
int DesktopSurface::RunModal(CDialog& dialog) {
  const DialogTemplate& t = dialog.Template();
  const String what = Format(u"The dialog \"%s\"", t.caption ? t.caption : u"");
  // A surface has a single session, so it refuses a second dialog while one is open.
  if (session_) {
    Say(ToUtf8(what) + " cannot be shown: another dialog is open.");
    return -1;
  }
  session_ = StartHelper(what, false);
  if (!session_) return -1;
  if (!Build(t)) {
    Say(ToUtf8(what) + " cannot be shown.");
    session_.reset();
    return -1;
  }
  dialog_ = &dialog;
  // Set before OnInitDialog, because SetTimer and EndDialog do nothing while this is false.
  open_ = true;
  result_ = kIdCancel;
  timers_.clear();
  wait_depth_ = 0;
  // The previous values are put back after the loop, so a dialog of another surface opened from
  // inside this one leaves the outer dialog current again.
  const std::thread::id outer_thread = g_open_thread.exchange(std::this_thread::get_id());
  DesktopSurface* outer = g_open.exchange(this);
  dialog.OnInitDialog();
  // If OnInitDialog has already ended the dialog, this returns at once.
  Loop();
  g_open = outer;
  g_open_thread = outer_thread;
  // Read now, as the session is gone after the reset.
  const bool broken = session_->Broken();
  session_.reset();  // closes the window and waits for the helper to go
  dialog_ = nullptr;
  open_ = false;
  timers_.clear();
  if (broken) {
    Say(ToUtf8(what) + " ended: its helper failed.");
    return -1;
  }
  return result_;
}

void DesktopSurface::Loop() {
  const bool queue = CurrentMessageThreadId() != 0;
  while (open_ && !session_->Broken()) {
    if (queue) MessageThread::DispatchPending();
    FireDueTimers();
    // A queued message or a timer handler may have ended the dialog; waiting now could block with
    // nobody left to answer.
    if (!open_) break;
    int wait = -1;
    if (!timers_.empty()) {
      auto next = timers_.begin()->second.due;
      for (const auto& [id, timer] : timers_) next = std::min(next, timer.due);
      // An overdue timer would give a negative wait, which poll takes as no limit, so it is raised
      // to 0.
      wait = static_cast<int>(
          std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
    }
    // Posted messages do not wake the socket wait, so the wait is capped: a timer due in 40 ms
    // still means looking again after 10.
    if (queue) wait = wait < 0 ? kQueuePollMs : std::min(wait, kQueuePollMs);
    auto event = session_->NextEvent(wait);
    // No event can mean a time-out or a break; the loop condition tells them apart.
    if (!event || !open_) continue;
    const int id = *wire::Number((*event)[2]);
    if ((*event)[1] == "command")
      dialog_->Command(id);
    else
      dialog_->ListDoubleClick(id, *wire::Number((*event)[3]));
  }
}

void DesktopSurface::FireDueTimers() {
  const auto now = Clock::now();
  // The ids are copied first because a Timer handler may add or remove timers, which would upset a
  // walk over the map.
  std::vector<int> due;
  for (auto& [id, timer] : timers_)
    if (timer.due <= now) due.push_back(id);
  for (int id : due) {
    // Looked up again, as an earlier handler in this round may have killed this timer or ended the
    // dialog.
    auto it = timers_.find(id);
    if (!open_ || it == timers_.end()) continue;
    // Counted from now, not from the missed time: a 100 ms timer handled 250 ms late fires once
    // and is next due 100 ms later. Set before the handler runs, so the handler can still change
    // or kill it.
    it->second.due = Clock::now() + std::chrono::milliseconds(it->second.period_ms);
    dialog_->Timer(id);
  }
}

// Only marks the end; RunModal closes the window once the handler returns to the loop. A second
// call is ignored, so the first result stands.
void DesktopSurface::EndDialog(int result) {
  if (!open_) return;
  open_ = false;
  result_ = result;
}

// An empty list can mean no dialog, a failure or a reply without fields; callers check the size
// they expect.
Fields DesktopSurface::Ask(Fields request) const {
  if (!session_) return {};
  auto answer = session_->Request(request);
  return answer ? *answer : Fields{};
}

// Waits for the reply but drops it. A failure is left in the session, where Loop sees it.
void DesktopSurface::Tell(Fields request) {
  if (session_) session_->Request(request);
}

int DesktopSurface::AskNumber(Fields request, int otherwise) const {
  const Fields answer = Ask(std::move(request));
  if (answer.size() != 1) return otherwise;
  return wire::Number(answer[0]).value_or(otherwise);
}

void DesktopSurface::SetTitle(const String& text) { Tell({"title", ToUtf8(text)}); }

String DesktopSurface::GetText(int id) const {
  const Fields answer = Ask({"gettext", Dec(id)});
  return answer.size() == 1 ? FromUtf8(answer[0]) : String();
}

void DesktopSurface::SetText(int id, const String& text) { Tell({"text", Dec(id), ToUtf8(text)}); }
// Any state other than 0 reads as 1.
int DesktopSurface::GetCheck(int id) const { return AskNumber({"getcheck", Dec(id)}, 0) ? 1 : 0; }
void DesktopSurface::SetCheck(int id, int state) { Tell({"check", Dec(id), state ? "1" : "0"}); }
void DesktopSurface::Enable(int id, bool on) { Tell({"enable", Dec(id), on ? "1" : "0"}); }
void DesktopSurface::Repaint(int id) { Tell({"repaint", Dec(id)}); }

void DesktopSurface::SetTimer(int timer, unsigned period_ms) {
  if (!open_) return;
  // Setting an existing id replaces its period and starts it afresh.
  timers_[timer] = {period_ms, Clock::now() + std::chrono::milliseconds(period_ms)};
}

void DesktopSurface::KillTimer(int timer) { timers_.erase(timer); }

void DesktopSurface::WaitCursor(bool on) {
  const bool was = wait_depth_ > 0;
  // Calls nest, and the helper is told only when the depth leaves or reaches 0: on, on, off, off
  // sends "1" at the first and "0" at the last. A surplus off stays at 0.
  wait_depth_ = std::max(0, wait_depth_ + (on ? 1 : -1));
  if (was != (wait_depth_ > 0)) Tell({"wait", wait_depth_ > 0 ? "1" : "0"});
}

void DesktopSurface::ListAddExStyle(int id, unsigned bits) { Tell({"exstyle", Dec(id), std::to_string(bits)}); }

void DesktopSurface::ListInsertColumn(int id, int column, const String& heading, int width) {
  Tell({"column", Dec(id), Dec(column), ToUtf8(heading), Dec(width)});
}

int DesktopSurface::ListInsertRow(int id, int row, const String& text) {
  return AskNumber({"row", Dec(id), Dec(row), ToUtf8(text)}, -1);
}

bool DesktopSurface::ListSetCell(int id, int row, int column, const String& text) {
  return AskNumber({"cell", Dec(id), Dec(row), Dec(column), ToUtf8(text)}, 0) == 1;
}

String DesktopSurface::ListGetCell(int id, int row, int column) const {
  const Fields answer = Ask({"getcell", Dec(id), Dec(row), Dec(column)});
  return answer.size() == 1 ? FromUtf8(answer[0]) : String();
}

// A negative count is raised to 0, so callers can use it as a loop limit.
int DesktopSurface::ListRowCount(int id) const { return std::max(0, AskNumber({"rowcount", Dec(id)}, 0)); }
int DesktopSurface::ListFirstSelected(int id) const { return AskNumber({"selected", Dec(id)}, -1); }
void DesktopSurface::ListDeleteAll(int id) { Tell({"clear", Dec(id)}); }
void DesktopSurface::ListSetColumnWidth(int id, int column, int width) {
  Tell({"width", Dec(id), Dec(column), Dec(width)});
}

bool DesktopSurface::OnDialogThread() const {
  // The order matters: `session_` is not shared safely between threads, so it is read only after
  // the thread id has matched.
  return g_open == this && g_open_thread.load() == std::this_thread::get_id() && session_;
}

// Returns kIdOk on every path, including when the text only reached standard error.
int DesktopSurface::ShowBox(const String& text, const String& caption, unsigned flags) {
  const Fields box{"box", std::to_string(flags), ToUtf8(caption), ToUtf8(text)};
  if (OnDialogThread() && !session_->Broken()) {
    // Not bounded, as the user may leave the box open for any time; a dead helper still ends the
    // wait.
    if (session_->Request(box, false)) return kIdOk;
  } else if (auto alone = StartHelper(u"A message box", true)) {
    // Also reached on the dialog's own thread when its session has broken. This helper serves one
    // box and is closed on return.
    if (alone->Request(box, false)) return kIdOk;
  }
  std::fprintf(stderr, "tidewell: [%s] %s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
  return kIdOk;
}

MessageBoxHook DesktopSurface::BoxHook() {
  // Both functions keep `this`, so the surface must outlive the hook.
  return {[this](HWND, const String& text, const String& caption, unsigned flags) {
            return ShowBox(text, caption, flags);
          },
          [this] {
            // Without an open dialog on this thread there is no sound; no helper is started just
            // for a beep.
            if (OnDialogThread()) session_->Request({"beep"});
          }};
}

Surface& DesktopDefault() {
  // Never deleted, so a hook bound to it stays valid during exit.
  static DesktopSurface* s = new DesktopSurface({});
  return *s;
}

namespace {
// Boxes shown before any dialog ("No bluetooth adapter found") reach the
// desktop too, once there is one to show them on; otherwise they keep going
// to standard error.
struct DesktopBoxes {
  DesktopBoxes() {
    // Checked once, while the module is being loaded. An empty helper path fails the access test,
    // so no hook is set.
    if (DesktopSurface::HaveDisplay() && access(DesktopSurface::HelperBesideModule().c_str(), X_OK) == 0)
      SetMessageBoxHook(static_cast<DesktopSurface&>(DesktopDefault()).BoxHook());
  }
} g_desktop_boxes;
}  // namespace

}  // namespace tw::ui
