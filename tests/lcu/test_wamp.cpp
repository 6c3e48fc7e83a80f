// Reading the client's event stream: which messages are events, and what an event carries.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lcu/wamp.h"

namespace kestrova {
namespace {

using json = nlohmann::json;

TEST(Wamp, TopicsAndSubscriptionsAreNamedAsTheClientNamesThem) {
    EXPECT_EQ(event_topic("/lol-champ-select/v1/session"), "OnJsonApiEvent_lol-champ-select_v1_session");
    EXPECT_EQ(event_topic("/lol-gameflow/v1/gameflow-phase"),
              "OnJsonApiEvent_lol-gameflow_v1_gameflow-phase");
    EXPECT_EQ(json::parse(subscribe_message("OnJsonApiEvent_lol-champ-select_v1_session")),
              json::parse(R"([5, "OnJsonApiEvent_lol-champ-select_v1_session"])"));
}

TEST(Wamp, EventsOfEachKindAreRead) {
    struct Case {
        const char* message;
        ClientEvent::Kind kind;
        json data;
    };
    const Case cases[] = {
        {R"([8,"t",{"data":{"benchEnabled":true},"eventType":"Create","uri":"/a"}])",
         ClientEvent::Kind::kCreate,
         {{"benchEnabled", true}}},
        {R"([8,"t",{"data":"ReadyCheck","eventType":"Update","uri":"/a"}])", ClientEvent::Kind::kUpdate,
         "ReadyCheck"},
        {R"([8,"t",{"data":null,"eventType":"Delete","uri":"/a"}])", ClientEvent::Kind::kDelete, nullptr},
        // No data at all reads as null; members the companion does not know are passed over.
        {R"([8,"t",{"eventType":"Delete","uri":"/a","extra":[1,2]}])", ClientEvent::Kind::kDelete, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::optional<ClientEvent> event = parse_client_event(c.message);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->kind, c.kind);
        EXPECT_EQ(event->uri, "/a");
        EXPECT_EQ(event->data, c.data);
    }
}

TEST(Wamp, EverythingElseIsPassedOver) {
    for (const char* message : {
             R"([0,"session-id",1,"client"])",                           // the welcome
             R"([5,"OnJsonApiEvent"])",                                  // a subscription echoed
             R"([42,"x"])",                                              // a type nobody knows
             R"([8,"t"])",                                               // an event without payload
             R"([8,"t",[1,2]])",                                         // a payload of another shape
             R"([8,"t",{"data":1,"eventType":"Update"}])",               // no URI
             R"([8,"t",{"data":1,"eventType":"Update","uri":7}])",       // a URI that is no text
             R"([8,"t",{"data":1,"eventType":"Rename","uri":"/a"}])",    // an unknown kind
             R"([8,"t",{"data":1,"eventType":null,"uri":"/a"}])",        // a kind that is no text
             R"(["8","t",{"data":1,"eventType":"Update","uri":"/a"}])",  // the type as text
             R"({"data": )",                                             // cut off
             "",
             "null",
             "[]",
             "{}",
             "\xff\xfe",
         }) {
        SCOPED_TRACE(message);
        EXPECT_FALSE(parse_client_event(message).has_value());
    }
}

}  // namespace
}  // namespace kestrova
