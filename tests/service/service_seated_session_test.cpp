// A player's session survives a flood of new sessions: registering seats it.

#include <string>

#include "RemoteServer.h"
#include "ServiceFixture.h"
#include "SessionManager.h"

namespace service_test {
namespace {

// Ann's session is the one that seats a player, while the onlooker's session only reads the player
// list.
TEST_F(ServiceTest, TheSessionThatRegisteredASeatedPlayerIsNeverPushedOut) {
  HttpTestClient ann(Port());
  HttpTestClient onlooker(Port());
  const HttpReply registered = ann.Call("RegisterPlayer/Ann/web");
  // The reply "0" is Ann's player id, the first seat in an empty game.
  ASSERT_EQ(registered.body, "{\"result\":[\"0\"]}");
  const HttpReply looked = onlooker.Call("Players");
  ASSERT_EQ(looked.status, 200u);

  remoting::SessionManager& sessions = module->DSServer1().Sessions();
  const std::size_t cap = module->DSServer1().Options().maxSessions;
  // Creating ten sessions more than maxSessions makes the manager push sessions out; the
  // onlooker's older, idle session is one that goes.
  for (std::size_t i = 0; i < cap + 10; ++i) sessions.Create();

  // Touch tells whether the manager still holds that session id.
  EXPECT_TRUE(sessions.Touch(HttpTestClient::SessionOf(registered))) << "the seated player's session";
  EXPECT_FALSE(sessions.Touch(HttpTestClient::SessionOf(looked))) << "an idle session goes as before";
}

}  // namespace
}  // namespace service_test
