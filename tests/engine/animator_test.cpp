// Animator state callbacks: deferred to the routines phase, on the latest play only, ended with their
// owner and with the animator's object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/behaviour.h"
#include "engine/components.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "engine/scheduler.h"

namespace {

// An empty behaviour is enough to own callbacks, since ownership only ties their life to that of
// its object. The tests play states on a card's animator, let virtual time pass with Tick or
// Advance, and compare the names logged as played and ended with what should have been reported by
// then. Play itself reports nothing; reports come while the engine runs, so time must pass between
// a play and its check.
struct Listener : engine::Behaviour {};

struct World {
  engine::VirtualClock clock;
  // Built from the clock, which therefore has to be declared before it.
  engine::Engine engine{clock};
  engine::Object* card = nullptr;
  engine::Animator* animator = nullptr;
  engine::Object* owner_object = nullptr;
  Listener* owner = nullptr;
  std::vector<std::string> played, ended;
  World() {
    card = engine.scenes().Add(engine::Object::Create("Card"));
    animator = &card->Add<engine::Animator>();
    animator->states = {"Show", "HideCard"};
    // The tests' timings rest on these two lengths. "Idle", played further down, has no entry on
    // purpose and stands for a state without a length.
    animator->lengths = {{"Show", 0.5}, {"HideCard", 0.3}};
    owner_object = engine.scenes().Add(engine::Object::Create("Owner"));
    owner = &owner_object->Add<Listener>();
    engine.Tick();
  }
  // Both callbacks capture this World, so it must stay in place for as long as they are
  // registered.
  void Listen() {
    animator->OnStatePlayed(*owner, [this](const std::string& s) { played.push_back(s); });
    animator->OnStateEnded(*owner, [this](const std::string& s) { ended.push_back(s); });
  }
};

TEST(Animator, PlayedIsReportedAfterPlayReturnsAndEndedAfterTheStatesLength) {
  World w;
  w.Listen();
  w.animator->Play("Show");
  EXPECT_TRUE(w.played.empty()) << "never inside Play";
  w.engine.Tick();
  EXPECT_EQ(w.played, std::vector<std::string>{"Show"});
  EXPECT_TRUE(w.ended.empty());
  w.engine.Advance(0.4);
  EXPECT_TRUE(w.ended.empty());
  // Brings the total to 0.6 seconds, past the 0.5 of "Show"; the check before it stood at 0.4.
  w.engine.Advance(0.2);
  EXPECT_EQ(w.ended, std::vector<std::string>{"Show"});
  w.engine.Advance(2);
  EXPECT_EQ(w.played.size(), 1u) << "one report per play";
  EXPECT_EQ(w.ended.size(), 1u);
}

TEST(Animator, AStateReplacedBeforeItsEndReportsNoEndAndAStateWithoutLengthEndsAtOnce) {
  World w;
  w.Listen();
  w.animator->Play("Show");
  w.engine.Advance(0.2);
  w.animator->Play("Show");  // played again: only the second play may end
  // At 0.6 seconds the first play would have ended at 0.5, yet nothing may be reported. The second
  // play started at 0.2 and ends at 0.7, which the next advance passes.
  w.engine.Advance(0.4);
  EXPECT_TRUE(w.ended.empty());
  w.engine.Advance(0.2);
  EXPECT_EQ(w.ended, std::vector<std::string>{"Show"});
  w.animator->Play("Idle");
  // One tick delivers both reports, the play and the end, because there is no length to wait for.
  w.engine.Tick();
  EXPECT_EQ(w.ended, (std::vector<std::string>{"Show", "Idle"}));
  EXPECT_EQ(w.played, (std::vector<std::string>{"Show", "Show", "Idle"}));
}

TEST(Animator, AHandlerThatPlaysAnotherStateIsNotReentered) {
  World w;
  w.animator->OnStatePlayed(*w.owner, [&](const std::string& s) {
    w.played.push_back(s);
    // Plays from inside the callback. The new state must get its own report after this one, and
    // "Show" loses its end because it is no longer the current state.
    if (s == "Show") w.animator->Play("HideCard");
  });
  w.animator->OnStateEnded(*w.owner, [&](const std::string& s) { w.ended.push_back(s); });
  w.animator->Play("Show");
  w.engine.Advance(1);
  EXPECT_EQ(w.played, (std::vector<std::string>{"Show", "HideCard"}));
  EXPECT_EQ(w.ended, std::vector<std::string>{"HideCard"}) << "Show was replaced by HideCard";
  EXPECT_EQ(w.animator->current_state, "HideCard");
}

TEST(Animator, CallbacksEndWithTheirOwnerAndWithTheAnimatorsObject) {
  {
    World w;
    w.Listen();
    w.animator->Play("Show");
    w.engine.Tick();
    EXPECT_EQ(w.played.size(), 1u);
    w.engine.scenes().Destroy(w.owner_object);  // at the end of this frame, before the state's end
    w.engine.Advance(1);
    EXPECT_TRUE(w.ended.empty());
    // The wait for the end of "Show" must be gone as well, not merely silent: a routine left
    // running would show up in this count.
    EXPECT_EQ(w.engine.routines().active_count(), 0u);
    w.animator->Play("HideCard");  // the gone owner's listeners are dropped, not called
    w.engine.Advance(1);
    EXPECT_EQ(w.played.size(), 1u);
    EXPECT_EQ(w.engine.routines().active_count(), 0u);
  }
  {
    World w;
    w.Listen();
    w.animator->Play("Show");
    w.engine.Tick();
    // Here the owner lives on and the animator's object goes, the other way for a pending end to
    // be dropped.
    w.engine.scenes().Destroy(w.card);
    w.engine.Advance(1);
    EXPECT_EQ(w.played.size(), 1u);
    EXPECT_TRUE(w.ended.empty()) << "the animator went before the state's end";
  }
}

TEST(Animator, RemovedListenersAndCopiesOfTheAnimatorHearNothing) {
  World w;
  w.Listen();
  // The copy is taken after Listen, so the original has listeners that could have been carried
  // over.
  auto* copy = w.engine.scenes().Instantiate(*w.card, nullptr);
  copy->Get<engine::Animator>()->Play("Show");
  w.engine.Advance(1);
  EXPECT_TRUE(w.played.empty()) << "a copy starts without listeners";
  EXPECT_EQ(copy->Get<engine::Animator>()->LengthOf("Show"), 0.5) << "but keeps the scene's lengths";
  // The owner is still alive, so the silence that follows comes from the removal alone.
  w.animator->RemoveStateListeners(*w.owner);
  w.animator->Play("Show");
  w.engine.Advance(1);
  EXPECT_TRUE(w.played.empty());
  EXPECT_TRUE(w.ended.empty());
}

}  // namespace
