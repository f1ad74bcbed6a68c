/*
 * Exercises the object tree and the components that sit on it, from path lookup and active state
 * to deep copies, deferred destruction and input rules. Tests of pure tree behaviour use a
 * detached tree; those that need a scene, a frame end or a clock hand it to an engine on a virtual
 * clock.
 */
#include <gtest/gtest.h>

#include "engine/components.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene_manager.h"

namespace {

// Each AddChild hands a child to its parent, so the returned root keeps the whole tree alive;
// pointers from Find are valid only while it does.
std::shared_ptr<engine::Object> Tree() {
  auto root = engine::Object::Create("Canvas");
  auto mask = engine::Object::Create("Mask");
  auto logo = engine::Object::Create("Logo");
  logo->Add<engine::Image>().color = engine::Color::Red();
  mask->AddChild(logo);
  root->AddChild(mask);
  return root;
}

TEST(Object, FindsChildrenByPathAndType) {
  auto root = Tree();
  ASSERT_NE(root->Find("Mask/Logo"), nullptr);
  // Search paths leave out the object being asked, whereas Path() begins at the root's own name.
  EXPECT_EQ(root->Find("Mask/Logo")->Path(), "Canvas/Mask/Logo");
  EXPECT_EQ(root->Find<engine::Image>("Mask/Logo")->color, engine::Color::Red());
  EXPECT_EQ(root->TryFind("Mask/Nothing"), nullptr);
  EXPECT_EQ(root->Find<engine::Label>("Mask/Logo"), nullptr);
}

TEST(Object, ActiveInHierarchyFollowsParents) {
  auto root = Tree();
  auto* logo = root->Find("Mask/Logo");
  root->Find("Mask")->SetActive(false);
  EXPECT_TRUE(logo->active_self());
  EXPECT_FALSE(logo->active_in_hierarchy());
}

TEST(Object, InstantiateCopiesDeeplyWithoutSharing) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  auto* root = e.scenes().Add(Tree());
  auto* copy = e.scenes().Instantiate(*root->Find("Mask"), root);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parent(), root);
  copy->Find<engine::Image>("Logo")->color = engine::Color::Green();
  // A shared component would show green here, because the copy's logo was just recoloured.
  EXPECT_EQ(root->Find<engine::Image>("Mask/Logo")->color, engine::Color::Red());
  EXPECT_EQ(root->child_count(), 2u);
}

TEST(Object, DestroyTakesEffectAtEndOfFrameAndHandlesGoEmpty) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  auto* root = e.scenes().Add(Tree());
  engine::ObjectRef logo = root->Find("Mask/Logo")->ref();
  // Only the parent is destroyed; the logo's handle must still expire, since children go with it.
  e.scenes().Destroy(root->Find("Mask"));
  EXPECT_NE(root->TryFind("Mask/Logo"), nullptr) << "still there during the frame";
  e.Tick();
  EXPECT_EQ(root->TryFind("Mask"), nullptr);
  EXPECT_TRUE(logo.expired());
}

TEST(Button, ClickNeedsInteractableAndActiveObject) {
  auto o = engine::Object::Create("Go");
  auto& b = o->Add<engine::Button>();
  int clicks = 0;
  b.onClick.AddListener([&] { ++clicks; });
  EXPECT_TRUE(b.Click());
  b.interactable = false;
  EXPECT_FALSE(b.Click());
  b.interactable = true;
  o->SetActive(false);
  EXPECT_FALSE(b.Click());
  EXPECT_EQ(clicks, 1);
}

TEST(InputField, LimitCountsCharactersNotBytes) {
  auto o = engine::Object::Create("Phone");
  auto& in = o->Add<engine::InputField>();
  in.character_limit = 3;
  // Each of these four letters takes two bytes in UTF-8, so a limit of 3 bytes would split the
  // second letter.
  in.SetTextFromUser("سلام");
  EXPECT_EQ(in.text, "سلا");
  in.content_type = engine::ContentType::Phone;
  in.character_limit = 11;
  // Filtering comes before the limit: dropping the dash and space leaves 12 digits, cut to 11.
  // Cutting the raw text first would leave only 091234567.
  in.SetTextFromUser("0912-345 67890");
  EXPECT_EQ(in.text, "09123456789");
}

TEST(AudioSource, PlaysForTheClipLengthOnTheEngineClock) {
  engine::VirtualClock clock;
  engine::Engine e(clock);
  auto* o = e.scenes().Add(engine::Object::Create("Narrator"));
  auto& source = o->Add<engine::AudioSource>();
  source.clip = std::make_shared<engine::AudioClip>(engine::AudioClip{"intro", "", 2.5});
  source.Play();
  e.Advance(2.4);
  EXPECT_TRUE(source.isPlaying());
  e.Advance(0.2);
  EXPECT_FALSE(source.isPlaying());
}

}  // namespace
