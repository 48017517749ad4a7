#include "platform/dbus/portal_request.h"

#include <gtest/gtest.h>

#include "platform/run_loop.h"
#include "private_bus.h"
#include "stand_in_shortcuts_portal.h"

namespace tavrin::platform::dbus {
namespace {

// A portal request's answer is the owner's only while it holds the request:
// one dropped before the portal answers never calls back, and one kept is
// answered once, with the response code and its results.
TEST(PortalRequest, AnAnswerComesOnceAndNeverAfterTheRequestIsDropped) {
  RunLoop loop;
  MainRunLoopOverride main(loop);
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  // Its answers come a moment after the reply, so a drop can fall between them.
  StandInShortcutsPortal desktop(bus.address(), StandInShortcutsPortal::Answer::otherRequestPath);
  sd_bus* client = connectTo(bus.address());
  ASSERT_NE(client, nullptr);
  SourceHandle source = loop.addReadSource(sd_bus_get_fd(client), [client] {
    while (sd_bus_process(client, nullptr) > 0) {
    }
  });
  const auto createSession = [](sd_bus_message* call, const std::string& token) {
    int r = sd_bus_message_open_container(call, 'a', "{sv}");
    if (r >= 0) r = PortalRequest::appendHandleToken(call, token);
    if (r >= 0) r = sd_bus_message_close_container(call);
    return r;
  };
  for (const bool dropped : {true, false}) {
    SCOPED_TRACE(dropped ? "dropped" : "kept");
    int answers = 0;
    std::uint32_t code = 99;
    auto sent = PortalRequest::send(client, "org.freedesktop.portal.GlobalShortcuts", "CreateSession", createSession,
                                    [&](Result<PortalRequest::Response> response) {
                                      ++answers;
                                      if (response) code = response->code;
                                    });
    ASSERT_TRUE(sent) << sent.error().message;
    std::unique_ptr<PortalRequest> request = std::move(*sent);
    // The reply names the request's real path; the answer is still to come.
    ASSERT_TRUE(loop.runUntil([&] { return request->path().find("/elsewhere/") != std::string::npos; }, 5));
    if (dropped) request.reset();
    loop.runUntil([] { return false; }, 0.5);
    EXPECT_EQ(answers, dropped ? 0 : 1);
    if (!dropped) {
      EXPECT_EQ(code, 0u);
      EXPECT_TRUE(request->answered());
    }
  }
  source.cancel();
  sd_bus_flush_close_unref(client);
}

}  // namespace
}  // namespace tavrin::platform::dbus
