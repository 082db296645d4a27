/*
 * Exercises observable values: a listener runs once when added and again after each Set that
 * changes the value, until it is removed by its id. Listeners get no argument and read the value
 * with Get, so they call back into the binding while it is notifying them.
 */
#include "toolkit/binding/binding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace toolkit {
namespace {

TEST(Binding, ListenerHearsAtOnceAndAfterEachChangeButNotForTheSameValue) {
  auto text = NewString();
  std::vector<std::string> heard;
  const ListenerId id = text->AddListener([&] { heard.push_back(text->Get()); });
  text->Set("1.00 MB/S");
  text->Set("1.00 MB/S");
  text->Set("819.20 KB/S");
  text->RemoveListener(id);
  text->Set("gone");
  EXPECT_EQ(heard, (std::vector<std::string>{"", "1.00 MB/S", "819.20 KB/S"}));
  EXPECT_EQ(text->Get(), "gone");
}

TEST(Binding, WritesFromManyThreadsEndWithAValueSomeoneWroteAndEveryChangeHeard) {
  auto progress = NewFloat();
  std::atomic<int> calls{0};
  progress->AddListener([&] { ++calls; });  // may itself read the value while others write
  std::vector<std::thread> writers;
  for (int t = 1; t <= 4; ++t) {
    writers.emplace_back([&, t] {
      // Each writer has its own range, 10001 to 11000 for the first, so no two writes are equal
      // and the last value must be some writer's final one.
      for (int i = 1; i <= 1000; ++i) progress->Set(t * 10000 + i);
    });
  }
  for (auto& w : writers) w.join();
  const double last = progress->Get();
  EXPECT_TRUE(last == 11000 || last == 21000 || last == 31000 || last == 41000) << last;
  EXPECT_EQ(calls.load(), 1 + 4 * 1000);  // every written value differs from the one before it
}

TEST(Binding, ListenerMaySetAnotherBindingAndRemoveItselfWithoutDeadlock) {
  auto a = NewFloat();
  auto b = NewString();
  // Declared before the listener, which captures it by reference and first runs inside
  // AddListener, while it is still 0.
  ListenerId id = 0;
  id = a->AddListener([&] {
    b->Set(std::to_string(static_cast<int>(a->Get())));
    if (a->Get() >= 2) a->RemoveListener(id);
  });
  a->Set(1);
  a->Set(2);
  a->Set(3);
  EXPECT_EQ(b->Get(), "2");
}

}  // namespace
}  // namespace toolkit
