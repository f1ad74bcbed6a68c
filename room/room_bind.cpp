/*
 * Connects the room controller to its scene: it fills the widget pointers by path, proves that
 * children reached later by name exist, and attaches the click handlers that belong to the scene
 * as a whole. Bind does the lookups, and for many paths it drops the result because only the
 * binder's record of what is lacking matters. WireSceneHandlers relies on fields Bind has set,
 * such as infoBox and connection_notificaton, so it has to run after it. It ends by handing over
 * to the methods that wire the host controls and the ways out.
 */
#include "engine/binder.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "room/room_controller.h"

namespace room {

namespace {

// Children of a seat that the room's methods touch, with the component each must carry.
enum class Kind { Object, Image, Label, Button, Animator };
// The path starts at the seat in kSeatChildren and at the scene root in kOtherChildren. A child
// used through several components has one row for each, as Challenge does for its button, image
// and animator.
struct ChildRef {
  const char* path;
  Kind kind;
};
constexpr ChildRef kSeatChildren[] = {
    {"Highlight", Kind::Image},
    {"Avatar", Kind::Image},          {"Frame", Kind::Image},          {"Name Frame/Name", Kind::Label},
    {"NoFrame", Kind::Image},         {"NoFrame/Number", Kind::Label}, {"Role Frame", Kind::Image},
    {"Role Frame/Role", Kind::Image}, {"Ring", Kind::Object},          {"Grave", Kind::Object},
    {"Speak", Kind::Object},          {"Card", Kind::Object},          {"Like", Kind::Animator},
    {"Dislike", Kind::Animator},      {"Vote", Kind::Animator},        {"Challenge", Kind::Button},
    {"Challenge", Kind::Image},       {"Challenge", Kind::Animator},   {"Ability", Kind::Image},
    {"Judgement", Kind::Object},      {"Chaos", Kind::Object},         {"Chaos/Target/Number", Kind::Label},
    {"Disconnect", Kind::Object},
};

// Other children the room's methods reach by name, relative to the scene root.
constexpr ChildRef kOtherChildren[] = {
    {"Canvas/AbilityCard", Kind::Button},
    {"Canvas/AbilityCard/Image", Kind::Image},
    {"Canvas/AbilityCard/Text", Kind::Label},
    {"Canvas/Searching/AdLayer/Banner", Kind::Image},
    {"Canvas/Searching/Leave", Kind::Button},
    {"Canvas/AdminPanel/Back", Kind::Button},
    {"Canvas/ViewerPanel/Back", Kind::Button},
    {"Canvas/TopBar/Counter/Text", Kind::Label},
    {"Canvas/TopBar/Counter", Kind::Animator},
    {"Canvas/MainPanel/ChaosBox/Chaos1/Text", Kind::Label},
    {"Canvas/MainPanel/ChaosBox/Chaos2/Text", Kind::Label},
    {"Canvas/AdditionalBox/Zodiak", Kind::Object},
    {"Canvas/AdditionalBox/Nostra", Kind::Object},
    {"Canvas/AdditionalBox/Nostra/Dark", Kind::Object},
    {"Canvas/AdditionalBox/Nostra/Choose", Kind::Object},
    {"Canvas/AdditionalBox/Detective", Kind::Object},
    {"Canvas/AdditionalBox/Detective/Positive", Kind::Object},
    {"Canvas/AdditionalBox/Detective/Negative", Kind::Object},
    {"Canvas/AdditionalBox/Reporter", Kind::Object},
    {"Canvas/AdditionalBox/Reporter/Title", Kind::Label},
    {"Canvas/AdditionalBox/Reporter/Positive", Kind::Object},
    {"Canvas/AdditionalBox/Reporter/Negative", Kind::Object},
    {"Canvas/AdditionalBox/Godfather", Kind::Object},
    {"Canvas/AdditionalBox/Bomber", Kind::Object},
    {"Canvas/AdditionalBox/Bomber/Code", Kind::Object},
    {"Canvas/AdditionalBox/Keeper", Kind::Object},
    {"Canvas/AdditionalBox/Keeper/Ask", Kind::Object},
    {"Canvas/AdditionalBox/Keeper/Code", Kind::Object},
    {"Canvas/AdditionalBox/Godfather/Roles/RoleButton/Mask/Image", Kind::Image},
    {"Canvas/AdditionalBox/Godfather/Roles/RoleButton/Text", Kind::Label},
    {"Canvas/AdditionalBox/Godfather/Roles/RoleButton", Kind::Button},
    {"Canvas/WatcherPanel/Mic", Kind::Button},
    {"Canvas/WatcherPanel/Show", Kind::Button},
    {"Canvas/WatcherPanel/Continue", Kind::Button},
    {"Canvas/WatcherPanel/Pause", Kind::Button},
    {"Canvas/OwnerPanel/Ready", Kind::Button},
    {"Canvas/OwnerPanel/Close", Kind::Button},
    {"Canvas/WaiterPanel/Ready", Kind::Button},
    {"Canvas/WaiterPanel/Back", Kind::Button},
    {"Canvas/InfoBox/Close", Kind::Button},
    {"Canvas/ProfileBox/Close", Kind::Button},
    {"Canvas/Card", Kind::Animator},
};
constexpr const char* kAbilitySlots[] = {"Canvas/AbilityBox/Ability1", "Canvas/AbilityBox/Ability2",
                                         "Canvas/AbilityBox/Ability3"};
constexpr const char* kRoleCardTemplates[] = {"Canvas/ScrollViewParent/Templates/WhiteCard",
                                              "Canvas/ScrollViewParent/Templates/DarkCard",
                                              "Canvas/ScrollViewParent/Templates/IndependentCard"};

// The found component is dropped. The lookup is the point: a gap in the scene shows at binding,
// not when a method first reaches for the child in the middle of a game.
void Check(engine::Binder& b, const std::string& path, Kind kind) {
  switch (kind) {
    case Kind::Object:
      b.Obj(path);
      break;
    case Kind::Image:
      b.Comp<engine::Image>(path);
      break;
    case Kind::Label:
      b.Comp<engine::Label>(path);
      break;
    case Kind::Button:
      b.Comp<engine::Button>(path);
      break;
    case Kind::Animator:
      b.Comp<engine::Animator>(path);
      break;
  }
}

constexpr size_t kGodPlaces = 2;
// Matches the size of the controller's `cards` and `lastCardsDesc`: a button's index in lastCards
// is the slot, 0 to 4, that OnLastCardButton uses to read the card.
constexpr size_t kLastCardSlots = 5;

}  // namespace

void LoadingRoom::Bind(engine::Binder& b) {
// Each list macro applies the row macro it is given to every entry, so one entry of ROOM_LABELS
// becomes one assignment of the label at its path. The header expands the same lists to declare
// the fields, which keeps declaration and binding in step.
#define ROOM_BIND_LABEL(name, path) name = b.Comp<engine::Label>(path);
#define ROOM_BIND_AUDIO(name, path) name = b.Comp<engine::AudioSource>(path);
#define ROOM_BIND_OBJECT(name, path) name = b.Obj(path);
#define ROOM_BIND_BUTTON(name, path) name = b.Comp<engine::Button>(path);
#define ROOM_BIND_IMAGE(name, path) name = b.Comp<engine::Image>(path);
// Sprites and clips have no path: the field's own name, made a string by #name, is what gets
// looked up. Renaming such a field therefore changes which asset is asked for.
#define ROOM_BIND_SPRITE(name) name = b.SpriteNamed(#name);
#define ROOM_BIND_CLIP(name) name = b.Clip(#name);
#define ROOM_BIND_CLIPS(name, at_least) name = b.Clips(#name, at_least);
  ROOM_LABELS(ROOM_BIND_LABEL)
  ROOM_AUDIO_SOURCES(ROOM_BIND_AUDIO)
  ROOM_OBJECTS(ROOM_BIND_OBJECT)
  ROOM_TABLE_OBJECTS(ROOM_BIND_OBJECT)
  ROOM_BUTTONS(ROOM_BIND_BUTTON)
  ROOM_IMAGES(ROOM_BIND_IMAGE)
  ROOM_SPRITES(ROOM_BIND_SPRITE)
  ROOM_CLIPS(ROOM_BIND_CLIP)
  ROOM_CLIP_ARRAYS(ROOM_BIND_CLIPS)

  // The seats' highlights sit on the seats themselves, taken as the seats are made (room_table.cpp).
  players.clear();

  // The four god lists run in parallel, one index for one place, so they are cleared and filled
  // together. Without the clearing, a second Bind would add the places again.
  godsObjects.clear();
  godsAvatar.clear();
  godsFrames.clear();
  godsName.clear();
  for (engine::Object* g : b.Children(paths::kGods, kGodPlaces)) {
    std::string at = g->Path();
    godsObjects.push_back(g);
    godsAvatar.push_back(b.Comp<engine::Image>(at + "/Avatar"));
    godsFrames.push_back(b.Comp<engine::Image>(at + "/Frame"));
    godsName.push_back(b.Comp<engine::Label>(at + "/Name"));
    b.Comp<engine::Button>(at);
  }

  lastCards.clear();
  for (engine::Object* c : b.Children(paths::kLastCards, kLastCardSlots)) {
    std::string at = c->Path();
    lastCards.push_back(b.Comp<engine::Button>(at));
    b.Comp<engine::Label>(at + "/Title");
    b.Comp<engine::Label>(at + "/Description");
  }

  _day = b.Comp<engine::Video>(paths::kDayVideo);
  _night = b.Comp<engine::Video>(paths::kNightVideo);
  inquiryResult = b.Comp<engine::Animator>(paths::kInquiryResult);
  // Only the colour is kept, not the image; if the image is not found, `grey` stays as it was.
  if (auto* g = b.Comp<engine::Image>(paths::kGrey)) grey = g->color;
  // Asked for only so that a lack is noted here; WireSceneHandlers later takes the clip from the
  // scene's assets by the same name.
  b.Clip(paths::kConnectionCue);

  // Every seat template carries every child the room touches, and the seat's own button.
  for (const char* t : {"Canvas/Table/Templates/LeftSeat", "Canvas/Table/Templates/RightSeat",
                        "Canvas/Table/Templates/TopSeat", "Canvas/Table/Templates/BottomSeat"}) {
    b.Comp<engine::Button>(t);
    for (const ChildRef& c : kSeatChildren) Check(b, std::string(t) + "/" + c.path, c.kind);
  }
  for (const ChildRef& c : kOtherChildren) Check(b, c.path, c.kind);
  for (const char* slot : kAbilitySlots) {
    b.Comp<engine::Button>(slot);
    b.Comp<engine::Image>(std::string(slot) + "/Mask/Image");
    b.Comp<engine::Label>(std::string(slot) + "/Text");
  }
  for (const char* t : kRoleCardTemplates)
    for (const char* child : {"/Mask/Front/Avatar"}) b.Comp<engine::Image>(std::string(t) + child);
  for (const char* t : kRoleCardTemplates) {
    b.Comp<engine::Label>(std::string(t) + "/Mask/Front/Name");
    b.Comp<engine::Label>(std::string(t) + "/Mask/Front/Description");
  }

  // These lookups keep nothing. The two button tags are searched again in WireSceneHandlers, which
  // gathers the buttons themselves.
  b.Tagged("Music");
  b.Tagged("ChangeMicStateButton");
  b.Tagged("ChangeReadyStateButton");
}

// Meant to run once for a scene: it adds listeners without removing earlier ones, unlike the
// action buttons' wiring, so a second call would make one click run ChangeMic twice.
void LoadingRoom::WireSceneHandlers() {
  auto& scenes = engine().scenes();
  micStateButtons.clear();
  readyStateButtons.clear();
  for (engine::Object* o : scenes.FindAllWithTag("ChangeMicStateButton"))
    if (auto* button = o->Get<engine::Button>()) {
      micStateButtons.push_back(button);
      button->onClick.AddListener([this, o] { ChangeMic(o); });
    }
  // The ready buttons are only gathered here; their clicks are not attached in this loop.
  for (engine::Object* o : scenes.FindAllWithTag("ChangeReadyStateButton"))
    if (auto* button = o->Get<engine::Button>()) readyStateButtons.push_back(button);
  if (infoBox)
    if (auto* close = infoBox->TryFind("Close"))
      if (auto* button = close->Get<engine::Button>())
        button->onClick.AddListener([this] { CloseInfoBox(); });
  if (profileBox)
    if (auto* close = profileBox->TryFind("Close"))
      if (auto* button = close->Get<engine::Button>())
        button->onClick.AddListener([this] { CloseProfileBox(); });
  // The microphone cue's source plays one clip; the music object plays the room's music.
  auto& clips = scenes.assets().clips;
  // A clip the source already has is left alone. If the assets lack the cue, the source simply
  // stays without one.
  if (connection_notificaton && !connection_notificaton->clip) {
    auto it = clips.find(paths::kConnectionCue);
    if (it != clips.end()) connection_notificaton->clip = it->second;
  }
  // The host, day-box and form buttons, and the card's reveal.
  WireRoleAndHostControls();
  // Every panel's way out.
  WireWaysOut();
}

}  // namespace room
