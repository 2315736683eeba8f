// A thread with its own message queue and message map, the stand-in for the
// framework's user-interface thread: created suspended, resumed, fed with
// thread messages (a number and two parameters) posted by thread id, and
// with closures posted to it; it ends on a quit message.
//
// The queue exists from construction, so a message posted before the thread
// runs is kept, not lost. Posting to a thread that has ended fails cleanly.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tw {

using MsgParam = std::uintptr_t;
using MsgLParam = std::intptr_t;

// Ends the loop of the thread it is posted to.
inline constexpr unsigned kQuitMessage = 0x0012;

// Posts a message to the thread with this id. False when there is no such
// thread or it has ended (the message is dropped).
bool PostToThread(std::uint32_t thread_id, unsigned msg, MsgParam w, MsgLParam l);
// Posts a closure to run on that thread, in queue order with its messages.
bool PostTaskToThread(std::uint32_t thread_id, std::function<void()> task);
// Id of the calling thread's message queue, or 0 if it runs none.
std::uint32_t CurrentMessageThreadId();

class MessageThread {
 public:
  using Handler = std::function<void(MsgParam, MsgLParam)>;

  MessageThread();
  virtual ~MessageThread();
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;

  // Starts the OS thread, held before InitInstance until Resume.
  bool CreateSuspended();
  void Resume();
  // Waits until the thread has ended; false on time-out. Joins it on success.
  bool WaitForEnd(std::uint32_t timeout_ms);
  bool Running() const;

  std::uint32_t ThreadId() const { return id_; }
  bool Post(unsigned msg, MsgParam w = 0, MsgLParam l = 0);
  bool PostTask(std::function<void()> task);

  // The message map: one handler per message number. Set up before Resume.
  void OnMessage(unsigned msg, Handler handler);

  // Runs what is already queued for the calling thread, as its loop would,
  // without waiting: for a modal loop that holds the thread. False when the
  // calling thread runs no queue, or a quit message is next (it stays queued
  // for the loop to end on).
  static bool RunQueued();

 protected:
  // Run on the thread before its loop; false ends the thread at once.
  virtual bool InitInstance() { return true; }
  // Run on the thread after its loop; the result is the thread's exit code.
  virtual int ExitInstance() { return 0; }
  // A message with no handler in the map.
  virtual void OnUnhandled(unsigned /*msg*/, MsgParam, MsgLParam) {}

 public:
  struct Queue;

 private:
  void Main();
  void Dispatch(unsigned msg, MsgParam w, MsgLParam l, std::function<void()>& task);

  std::shared_ptr<Queue> queue_;
  std::uint32_t id_;
  std::map<unsigned, Handler> handlers_;
  std::thread thread_;
  std::mutex start_lock_;
  std::condition_variable start_cv_;
  bool resumed_ = false;
};

}  // namespace tw
