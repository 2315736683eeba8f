/*
 * Runs posted messages and closures one after another on a thread owned by the object. Posts
 * arrive through the object, or by id through a process-wide table, and land in a shared queue
 * that a poster keeps alive while it adds its item. Main waits for Resume, then runs InitInstance,
 * the loop and ExitInstance, and closes the queue last. The table, each queue and the start flag
 * have their own locks, and handlers run with none of these held.
 */
#include "platform/message_thread.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <unordered_map>

#include "platform/trace.h"

namespace tw {

// Both flags only go from false to true: closed refuses further posts, and ended tells WaitForEnd
// that ExitInstance is over too.
struct MessageThread::Queue {
  struct Item {
    unsigned msg;
    MsgParam w;
    MsgLParam l;
    std::function<void()> task;
  };
  std::mutex lock;
  std::condition_variable cv;
  std::deque<Item> items;
  bool closed = false;
  bool ended = false;

  bool Push(Item item) {
    std::lock_guard<std::mutex> g(lock);
    if (closed) return false;
    items.push_back(std::move(item));
    cv.notify_all();  // the same variable also wakes WaitForEnd
    return true;
  }
};

namespace {

// Never destroyed: threads end during static destruction too.
struct Registry {
  std::mutex lock;
  // Weak, so the table never keeps a queue alive; Find turns an entry into a shared pointer or
  // null.
  std::unordered_map<std::uint32_t, std::weak_ptr<MessageThread::Queue>> queues;
};
Registry& Threads() {
  static Registry* r = new Registry;
  return *r;
}
// Starts at 1 because 0 stands for a thread that runs no queue.
std::atomic<std::uint32_t> g_next_id{1};
thread_local std::uint32_t t_current_id = 0;
thread_local MessageThread* t_current = nullptr;

std::shared_ptr<MessageThread::Queue> Find(std::uint32_t id) {
  std::lock_guard<std::mutex> g(Threads().lock);
  auto it = Threads().queues.find(id);
  return it == Threads().queues.end() ? nullptr : it->second.lock();
}

}  // namespace

bool PostToThread(std::uint32_t thread_id, unsigned msg, MsgParam w, MsgLParam l) {
  auto q = Find(thread_id);
  return q && q->Push({msg, w, l, nullptr});
}

bool PostTaskToThread(std::uint32_t thread_id, std::function<void()> task) {
  auto q = Find(thread_id);
  // An empty closure is refused, since the loop would take it for message 0.
  return q && task && q->Push({0, 0, 0, std::move(task)});
}

std::uint32_t CurrentMessageThreadId() { return t_current_id; }

MessageThread::MessageThread() : queue_(std::make_shared<Queue>()), id_(g_next_id++) {
  std::lock_guard<std::mutex> g(Threads().lock);
  Threads().queues[id_] = queue_;
}

MessageThread::~MessageThread() {
  {
    std::lock_guard<std::mutex> g(Threads().lock);
    Threads().queues.erase(id_);
  }
  {
    std::lock_guard<std::mutex> g(queue_->lock);
    queue_->closed = true;
  }
  if (thread_.joinable()) {
    // Owners end the thread first (WaitForEnd); a thread still running here
    // is told to quit, and left alone if it does not, rather than hang.
    {
      std::lock_guard<std::mutex> g(start_lock_);
      resumed_ = true;
    }
    start_cv_.notify_all();
    {
      std::lock_guard<std::mutex> g(queue_->lock);
      // Put in directly, as Push refuses everything once closed is set. Items queued earlier still
      // come before it.
      queue_->items.push_back({kQuitMessage, 0, 0, nullptr});
      queue_->cv.notify_all();
    }
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else if (!WaitForEnd(5000)) {
      thread_.detach();
    }
  }
}

bool MessageThread::CreateSuspended() {
  if (thread_.joinable()) return false;
  try {
    thread_ = std::thread([this] { Main(); });
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void MessageThread::Resume() {
  {
    std::lock_guard<std::mutex> g(start_lock_);
    resumed_ = true;
  }
  start_cv_.notify_all();
}

bool MessageThread::WaitForEnd(std::uint32_t timeout_ms) {
  if (!thread_.joinable()) return true;
  {
    std::unique_lock<std::mutex> lk(queue_->lock);
    // Push wakes this variable too, so the predicate sends such wake-ups back to wait out the
    // remaining time.
    if (!queue_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return queue_->ended; }))
      return false;
  }
  thread_.join();
  return true;
}

bool MessageThread::Running() const {
  std::lock_guard<std::mutex> g(queue_->lock);
  return thread_.joinable() && !queue_->ended;
}

bool MessageThread::Post(unsigned msg, MsgParam w, MsgLParam l) { return queue_->Push({msg, w, l, nullptr}); }

bool MessageThread::PostTask(std::function<void()> task) {
  return task && queue_->Push({0, 0, 0, std::move(task)});
}

void MessageThread::OnMessage(unsigned msg, Handler handler) { handlers_[msg] = std::move(handler); }

void MessageThread::Main() {
  {
    std::unique_lock<std::mutex> lk(start_lock_);
    // The flag is tested before sleeping, so a Resume that came first is not missed.
    start_cv_.wait(lk, [&] { return resumed_; });
  }
  t_current_id = id_;
  t_current = this;
  // No exception may leave a thread: on Windows it cannot unwind through
  // system frames, and on any system it would end the host process.
  bool run = false;
  try {
    run = InitInstance();
  } catch (const std::exception& e) {
    TraceLine(Format(u"MessageThread: InitInstance failed: %hs\n", e.what()));
  } catch (...) {
  }
  // When InitInstance returns false or throws, the loop is skipped but ExitInstance still runs.
  while (run) {
    Queue::Item item;
    {
      std::unique_lock<std::mutex> lk(queue_->lock);
      queue_->cv.wait(lk, [&] { return !queue_->items.empty(); });
      item = std::move(queue_->items.front());
      queue_->items.pop_front();
    }
    // Items behind the quit message are not run; they are cleared below.
    if (!item.task && item.msg == kQuitMessage) break;
    Dispatch(item.msg, item.w, item.l, item.task);
  }
  try {
    ExitInstance();
  } catch (...) {
  }
  t_current_id = 0;
  t_current = nullptr;
  {
    std::lock_guard<std::mutex> g(queue_->lock);
    // Set in one hold of the lock, so a racing post is either queued before this and cleared here,
    // or refused.
    queue_->closed = true;
    queue_->ended = true;
    queue_->items.clear();
  }
  queue_->cv.notify_all();
}

// Exceptions stop here, so a failing handler costs its own message and not the loop.
void MessageThread::Dispatch(unsigned msg, MsgParam w, MsgLParam l, std::function<void()>& task) {
  try {
    if (task) {
      task();
    } else if (auto it = handlers_.find(msg); it != handlers_.end()) {
      it->second(w, l);
    } else {
      OnUnhandled(msg, w, l);
    }
  } catch (const std::exception& e) {
    TraceLine(Format(u"MessageThread: message %u failed: %hs\n", msg, e.what()));
  } catch (...) {
  }
}

// The lock is held just to look at and take the front item, so handlers may post or call this
// again. With 300 ordinary items waiting, 256 run, 44 stay queued and the result is true.
bool MessageThread::RunQueued() {
  MessageThread* self = t_current;
  if (!self) return false;
  // Bounded, so that handlers which post again cannot keep the caller here.
  for (int i = 0; i < 256; ++i) {
    Queue::Item item;
    {
      std::lock_guard<std::mutex> g(self->queue_->lock);
      if (self->queue_->items.empty()) return true;
      if (!self->queue_->items.front().task && self->queue_->items.front().msg == kQuitMessage) return false;
      item = std::move(self->queue_->items.front());
      self->queue_->items.pop_front();
    }
    self->Dispatch(item.msg, item.w, item.l, item.task);
  }
  return true;
}

}  // namespace tw
