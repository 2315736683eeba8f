/*
 * Exercises the two threading pieces: events, alone or waited on in pairs, and MessageThread,
 * which runs posted messages and tasks in order on its own thread. The message tests register
 * handlers, create the thread suspended, post to it and resume it, so the order of the queue does
 * not depend on timing. They end with a quit message, or with an InitInstance that fails, and look
 * at the results after WaitForEnd.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/message_thread.h"

namespace tw {
namespace {

TEST(Event, AutoResetIsConsumedByOneWait) {
  Event e(Event::Kind::kAuto);
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event e(Event::Kind::kManual, true);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(10));
}

TEST(Event, WakesAWaiterOnAnotherThread) {
  Event e;
  // Set may come before or after the wait begins. The event remembers it, so both orders pass.
  std::thread t([&] { e.Set(); });
  EXPECT_TRUE(e.Wait(5000));
  t.join();
}

TEST(WaitAny, FirstWinsWhenBothAreSetAndOnlyTheWinnerIsConsumed) {
  Event done, progress;
  done.Set();
  progress.Set();
  EXPECT_EQ(WaitAny(done, progress, 0), WaitResult::kFirst);
  // The first call consumed only done, so progress is still set here. This call consumes it in
  // turn, and the third one times out.
  EXPECT_EQ(WaitAny(done, progress, 0), WaitResult::kSecond);
  EXPECT_EQ(WaitAny(done, progress, 10), WaitResult::kTimeout);
}

TEST(WaitAny, ReturnsTheOneSetFromAnotherThread) {
  Event a, b;
  std::thread t([&] { b.Set(); });
  EXPECT_EQ(WaitAny(a, b, 5000), WaitResult::kSecond);
  t.join();
}

class Recorder : public MessageThread {
 public:
  // A plain vector without a lock: handlers fill it on the message thread, and the tests read it
  // only once that thread has ended.
  std::vector<int> seen;
  // Atomic because a test reads it while the thread exists but has not ended.
  std::atomic<bool> inited{false};
  Event ended;

 protected:
  bool InitInstance() override {
    inited = true;
    return true;
  }
  int ExitInstance() override {
    ended.Set();
    return 0;
  }
};

TEST(MessageThread, KeepsMessagesPostedBeforeResumeAndRunsThemInOrder) {
  Recorder t;
  // Adds both parameters, so the posts below give 1 + 0 = 1 and 1 + 2 = 3, with the task's 2
  // between them.
  t.OnMessage(0x400, [&](MsgParam w, MsgLParam l) { t.seen.push_back(static_cast<int>(w + l)); });
  ASSERT_TRUE(t.CreateSuspended());
  ASSERT_TRUE(PostToThread(t.ThreadId(), 0x400, 1, 0));
  EXPECT_FALSE(t.inited);  // still held
  std::uint32_t seen_id = 0;
  ASSERT_TRUE(t.PostTask([&] {
    t.seen.push_back(2);
    seen_id = CurrentMessageThreadId();
  }));
  ASSERT_TRUE(t.Post(0x400, 1, 2));
  ASSERT_TRUE(t.Post(0x401));  // no handler: ignored
  ASSERT_TRUE(t.Post(kQuitMessage));
  t.Resume();
  ASSERT_TRUE(t.WaitForEnd(5000));
  EXPECT_EQ(t.seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(seen_id, t.ThreadId());
  EXPECT_TRUE(t.ended.Wait(0));
  // The test's own thread has no message queue, which reads as id 0.
  EXPECT_EQ(CurrentMessageThreadId(), 0u);
}

TEST(MessageThread, PostingToAnEndedOrUnknownThreadFails) {
  std::uint32_t id;
  {
    Recorder t;
    ASSERT_TRUE(t.CreateSuspended());
    // Kept outside the block because the id is tried again after the object is gone.
    id = t.ThreadId();
    t.Resume();
    t.Post(kQuitMessage);
    ASSERT_TRUE(t.WaitForEnd(5000));
    EXPECT_FALSE(t.Post(0x400));
    EXPECT_FALSE(PostToThread(id, 0x400, 0, 0));
  }
  EXPECT_FALSE(PostToThread(id, 0x400, 0, 0));
  EXPECT_FALSE(PostTaskToThread(id, [] {}));
  EXPECT_FALSE(PostToThread(0xFFFFFF, 0x400, 0, 0));
}

TEST(MessageThread, AHandlerThatThrowsDoesNotEndTheThread) {
  Recorder t;
  t.OnMessage(0x400, [](MsgParam, MsgLParam) { throw std::runtime_error("boom"); });
  Event after;
  ASSERT_TRUE(t.CreateSuspended());
  t.Resume();
  t.Post(0x400);
  // Queued behind the throwing handler, so it runs only if the loop survives the exception.
  t.PostTask([&] { after.Set(); });
  EXPECT_TRUE(after.Wait(5000));
  t.Post(kQuitMessage);
  EXPECT_TRUE(t.WaitForEnd(5000));
}

TEST(MessageThread, AModalLoopRunsWhatIsQueuedUpToAQuit) {
  EXPECT_FALSE(MessageThread::RunQueued()) << "no queue on this thread";
  Recorder t;
  t.OnMessage(0x400, [&](MsgParam w, MsgLParam) { t.seen.push_back(static_cast<int>(w)); });
  std::vector<bool> answers;
  ASSERT_TRUE(t.CreateSuspended());
  // The first task holds the thread, as a modal dialog would, while the
  // messages behind it run through RunQueued; the quit stays for the loop.
  t.PostTask([&] {
    // This call runs message 1 and the task that adds 2, then stops at the quit and returns false.
    // The next call meets the same quit and returns false at once, so 99 follows 2.
    answers.push_back(MessageThread::RunQueued());
    answers.push_back(MessageThread::RunQueued());
    t.seen.push_back(99);
  });
  t.Post(0x400, 1);
  t.PostTask([&] { t.seen.push_back(2); });
  t.Post(kQuitMessage);
  // Stands behind the quit, so it never runs and 3 is missing from the result.
  t.Post(0x400, 3);
  t.Resume();
  ASSERT_TRUE(t.WaitForEnd(5000));
  EXPECT_EQ(t.seen, (std::vector<int>{1, 2, 99}));
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
}

TEST(MessageThread, InitInstanceFailingEndsTheThread) {
  struct Failing : MessageThread {
    // No quit is posted in this test: the false result alone has to end the thread.
    bool InitInstance() override { return false; }
  } t;
  ASSERT_TRUE(t.CreateSuspended());
  t.Resume();
  EXPECT_TRUE(t.WaitForEnd(5000));
  EXPECT_FALSE(t.Running());
}

}  // namespace
}  // namespace tw
