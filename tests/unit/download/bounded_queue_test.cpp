/*
 * Checks a queue of fixed capacity between threads: send waits while it is full, receive waits
 * while it is empty, and close ends both waits. After close, send returns false, and receive hands
 * out what is left before it gives nullopt.
 */
#include "download/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace launcher {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, SenderWaitsWhileFullAndItemsKeepTheirOrder) {
  BoundedQueue<int> queue(2);
  ASSERT_TRUE(queue.send(1));
  ASSERT_TRUE(queue.send(2));
  std::atomic<bool> thirdSent{false};
  std::thread sender([&] {
    queue.send(3);
    thirdSent = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(thirdSent) << "a full queue must hold the sender back";
  // Taking one item frees the slot the sender waits for; joining before this would never return.
  EXPECT_EQ(queue.receive(), 1);
  sender.join();
  EXPECT_TRUE(thirdSent);
  EXPECT_EQ(queue.receive(), 2);
  EXPECT_EQ(queue.receive(), 3);
}

TEST(BoundedQueue, CloseDrainsWhatIsQueuedThenEndsReceiversAndRefusesSenders) {
  BoundedQueue<int> queue(5);
  ASSERT_TRUE(queue.send(7));
  queue.close();
  queue.close();  // twice is harmless
  EXPECT_FALSE(queue.send(8));
  EXPECT_EQ(queue.receive(), 7);
  EXPECT_EQ(queue.receive(), std::nullopt);
}

TEST(BoundedQueue, CloseWakesWaitingReceiversAndSenders) {
  BoundedQueue<int> empty(1);
  BoundedQueue<int> full(1);
  ASSERT_TRUE(full.send(0));
  // Both results start as the opposite of what is expected, so a thread that stored nothing would
  // be noticed.
  std::optional<int> received = 42;
  bool sent = true;
  std::thread receiver([&] { received = empty.receive(); });
  std::thread sender([&] { sent = full.send(1); });
  std::this_thread::sleep_for(50ms);
  empty.close();
  full.close();
  receiver.join();
  sender.join();
  EXPECT_EQ(received, std::nullopt);
  EXPECT_FALSE(sent);
}

TEST(BoundedQueue, ManyProducersAndConsumersLoseAndDuplicateNothing) {
  BoundedQueue<int> queue(5);
  constexpr int kPerProducer = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&, p] {
      // Producer p sends p * 2000 to p * 2000 + 1999, so each number from 0 to 7999 is sent once
      // and serves as an index into `seen`.
      for (int i = 0; i < kPerProducer; ++i) queue.send(p * kPerProducer + i);
    });
  }
  std::vector<int> seen(4 * kPerProducer, 0);
  std::mutex seenMutex;
  std::vector<std::thread> consumers;
  for (int c = 0; c < 3; ++c) {
    consumers.emplace_back([&] {
      // The optional is tested, not the number, so item 0 does not end the loop.
      while (auto item = queue.receive()) {
        std::lock_guard lock(seenMutex);
        ++seen[static_cast<size_t>(*item)];
      }
    });
  }
  for (auto& t : producers) t.join();
  // Closed only after the producers are done, since later sends would be refused, and before the
  // consumers are joined, since their loops end only on nullopt.
  queue.close();
  for (auto& t : consumers) t.join();
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "item " << i;
}

}  // namespace
}  // namespace launcher
