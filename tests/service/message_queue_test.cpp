// A tunnel's queue keeps runs of equal messages; whatever it stores, it must
// give back exactly what a plain FIFO would, in the same order.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <string>

#include "Tunnel.h"

namespace remoting {
namespace {

QueuedMessage Make(const std::string& channel, const std::string& value, bool named) {
  return {std::make_shared<const ChannelMessage>(ChannelMessage{channel, value}), named};
}

std::string Text(const QueuedMessage& m) {
  return m.message->channel + "|" + m.message->value + (m.named ? "|named" : "");
}

TEST(MessageQueue, GivesBackWhatAPlainFifoWouldAcrossRandomPushesGiveBacksAndPops) {
  // Few distinct texts, each made afresh: runs form from equal content, not
  // from the same object, and a different channel or naming breaks a run.
  const QueuedMessage kinds[] = {Make("PelmUpdate", "\"updateneeded\"", false),
                                 Make("PelmUpdate", "\"registrationneeded\"", false),
                                 Make("Other", "\"updateneeded\"", true),
                                 Make("PelmUpdate", "\"updateneeded\"", true)};
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    MessageQueue queue;
    std::deque<std::string> expected;
    for (int step = 0; step < 300; ++step) {
      const auto& kind = kinds[random() % 4];
      const QueuedMessage fresh = Make(kind.message->channel, kind.message->value, kind.named);
      switch (random() % 5) {
        case 0:
        case 1:
          queue.Push(fresh);
          expected.push_back(Text(fresh));
          break;
        case 2:
          queue.PushFront(fresh);
          expected.push_front(Text(fresh));
          break;
        default:
          if (expected.empty()) break;
          ASSERT_EQ(Text(queue.Pop()), expected.front()) << "round " << round << " step " << step;
          expected.pop_front();
      }
      ASSERT_EQ(queue.Size(), expected.size());
      ASSERT_EQ(queue.Empty(), expected.empty());
    }
    while (!expected.empty()) {
      ASSERT_EQ(Text(queue.Pop()), expected.front());
      expected.pop_front();
    }
    EXPECT_TRUE(queue.Empty());
  }
}

TEST(MessageQueue, ClearForgetsEverything) {
  MessageQueue queue;
  for (int i = 0; i < 1024; ++i) queue.Push(Make("PelmUpdate", "\"updateneeded\"", false));
  queue.Push(Make("PelmUpdate", "\"registrationneeded\"", false));
  EXPECT_EQ(queue.Size(), 1025u);
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  queue.Push(Make("PelmUpdate", "\"x\"", false));
  EXPECT_EQ(Text(queue.Pop()), "PelmUpdate|\"x\"");
}

}  // namespace
}  // namespace remoting
