// A poll whose connection goes: unparked without taking a message while it
// waits, and a message whose answer is not written goes back to the front of
// its queue. Each message still arrives exactly once, in order.

#include <memory>
#include <string>

#include "ChannelsFixture.h"

namespace channels_test {
namespace {

using Gone = ChannelsFixture;

std::shared_ptr<remoting::ClientLink> NewLink() { return std::make_shared<remoting::ClientLink>("127.0.0.1", true); }

TEST_F(Gone, AParkedPollWhoseClientWentTakesNoMessage) {
  Register("m");
  auto first = NewLink();
  link = first;
  auto lost = Poll("m");
  first->Gone();
  EXPECT_TRUE(registry->Broadcast("PelmUpdate", "1"));
  EXPECT_FALSE(lost->Ready());
  link = NewLink();
  EXPECT_EQ(Poll("m")->Text(), Broadcast("1"));
}

TEST_F(Gone, AMessageNotWrittenGoesBackToTheFrontInOrder) {
  Register("m");
  auto first = NewLink();
  link = first;
  auto answered = Poll("m");
  registry->Broadcast("PelmUpdate", "1");
  EXPECT_EQ(answered->Text(), Broadcast("1"));
  registry->Broadcast("PelmUpdate", "2");
  first->Gone();  // "1" could not be written

  auto second = NewLink();
  link = second;
  EXPECT_EQ(Poll("m")->Text(), Broadcast("1"));
  second->Delivered();
  second->Gone();  // after the write: nothing to give back
  link = NewLink();
  EXPECT_EQ(Poll("m")->Text(), Broadcast("2"));
  auto waiting = Poll("m");
  registry->Broadcast("PelmUpdate", "3");
  EXPECT_EQ(waiting->Text(), Broadcast("3"));
}

TEST_F(Gone, AGivenBackMessageGoesToAPollAlreadyWaitingAgain) {
  Register("m");
  auto first = NewLink();
  link = first;
  auto answered = Poll("m");
  registry->Broadcast("PelmUpdate", "1");
  EXPECT_EQ(answered->Text(), Broadcast("1"));
  link = NewLink();
  auto next = Poll("m");  // the client polls again before its old write fails
  first->Gone();
  EXPECT_EQ(next->Text(), Broadcast("1"));
}

TEST_F(Gone, APollOnAConnectionAlreadyGoneTakesNothing) {
  Register("m");
  registry->Broadcast("PelmUpdate", "1");
  link = NewLink();
  link->Gone();
  auto nobody = Poll("m");
  link = NewLink();
  EXPECT_EQ(Poll("m")->Text(), Broadcast("1"));
  EXPECT_FALSE(nobody->Ready());
}

}  // namespace
}  // namespace channels_test
