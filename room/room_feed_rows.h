// The activity feed's rows, shared by the feed's files: one function per kind of data.state and one
// per gesture of data.response, looked up by the kind's wire word.
#pragma once

#include <map>
#include <string>

#include "foundation/wire/room_wire.h"
#include "platform/prefs/prefs.h"
#include "room/room_controller.h"

namespace room {

struct LoadingRoom::FeedRows {
  // What a row reads: the room, the whole message, its data and "Step" as it was on arrival.
  struct In {
    LoadingRoom& room;
    const General& message;
    const Data& d;
    const std::string& step;
    platform::prefs::Prefs& prefs;
  };
  using Row = void (*)(const In&);
  struct GestureRow {
    bool (*holds)(const In&);  // the row's condition on "Step" and state; nullptr: always
    Row effect;
  };

  static const std::map<wire::StateKind, Row>& StateRows();      // room_feed_states.cpp
  static const std::map<wire::Gesture, GestureRow>& GestureRows();  // room_feed.cpp

  // Who may publish a kind, from the roster's ids (the server may publish every kind).
  static bool FromLegitSender(const In& in, const realtime::Message& message, wire::Sender who);

  // The seat's child at `path`; throws when the seat or the child is missing, which ends the row.
  static engine::Object* Child(const In& in, int32_t seat, const char* path);
  template <class C>
  static C& ChildPart(const In& in, int32_t seat, const char* path) {
    C* c = Child(in, seat, path)->Get<C>();
    if (!c) throw std::out_of_range(std::string("seat child without its part: ") + path);
    return *c;
  }
  static void Show(const In& in, int32_t seat, const char* path, bool on) { Child(in, seat, path)->SetActive(on); }
  // A number the kind names equals the own seat.
  static bool Me(const In& in, std::optional<int32_t> seat);
  static bool NotWatcher(const In& in);
  // The seat named by a connection id: by object name, else by occupant; throws when none.
  static int32_t SeatNamed(const In& in, const Text& connection);
  // activity.target as a seat number; throws when it is not a decimal integer.
  static int32_t Target(const In& in);
  static const Models::Response::Activity& Activity(const In& in);
  static int32_t Required(std::optional<int32_t> n, const char* what);
  // A seat frame keeps red and turns white otherwise.
  static void KeepRed(engine::Image* frame);
  // The own panel and its leave button ("Close" for the owner, "Back" for the others).
  static engine::Object* OwnPanel(const In& in);
  static engine::Button* OwnLeaveButton(const In& in);
};

}  // namespace room
