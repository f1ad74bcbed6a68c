// The widget components every screen is made of. Plain data plus the listeners the controllers wire.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/color.h"
#include "engine/component.h"
#include "engine/sprite.h"

namespace engine {

// Click and value listeners, like an editor-wired event: several handlers, called in order.
template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  void AddListener(Handler h) { handlers_.push_back(std::move(h)); }
  void RemoveAllListeners() { handlers_.clear(); }
  size_t listener_count() const { return handlers_.size(); }
  void Invoke(Args... args) const {
    // A handler may add or remove listeners: call a copy.
    auto copy = handlers_;
    for (auto& h : copy) h(args...);
  }

 private:
  std::vector<Handler> handlers_;
};

struct Image : DataComponent<Image> {
  const char* TypeName() const override { return "Image"; }
  std::shared_ptr<Sprite> sprite;
  Color color;
  bool raycast_target = true;
  float fill_amount = 1;
  bool preserve_aspect = false;
};

enum class TextAlign { Center, Leading, Trailing, Left, Right };

struct Label : DataComponent<Label> {
  const char* TypeName() const override { return "Label"; }
  std::string text;
  Color color;
  float font_size = 28;
  bool bold = false;
  TextAlign align = TextAlign::Center;
  bool right_to_left = true;
};

struct Button : DataComponent<Button> {
  const char* TypeName() const override { return "Button"; }
  bool interactable = true;
  Color normal_color;
  Color disabled_color{0.78f, 0.78f, 0.78f, 0.5f};
  Event<> onClick;
  // A press from the user or a test: nothing happens while the button or its object is not usable.
  bool Click();
};

enum class ContentType { Standard, Integer, Decimal, Phone, Password, Name };

struct InputField : DataComponent<InputField> {
  const char* TypeName() const override { return "InputField"; }
  std::string text;
  std::string placeholder;
  int character_limit = 0;  // 0: no limit
  ContentType content_type = ContentType::Standard;
  bool interactable = true;
  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;
  // Typing: applies the limit and the content type, then notifies.
  void SetTextFromUser(const std::string& value);
};

struct Dropdown : DataComponent<Dropdown> {
  const char* TypeName() const override { return "Dropdown"; }
  std::vector<std::string> options;
  // A picture beside each option's text, by index; shorter than `options` or null where there is none.
  std::vector<std::shared_ptr<Sprite>> images;
  int value = 0;
  bool interactable = true;
  Event<int> onValueChanged;
  void Select(int index);
  std::string selected_text() const;
  std::shared_ptr<Sprite> image_of(int index) const;
  std::shared_ptr<Sprite> selected_image() const { return image_of(value); }
};

// A scrolling list: rows are copies of a template placed under the content object.
struct ScrollList : DataComponent<ScrollList> {
  const char* TypeName() const override { return "ScrollList"; }
  std::string content = "Viewport/Content";  // path of the rows' parent, relative to this object
  bool vertical = true;
  float spacing = 8;
  float scroll = 0;  // 0 at the start, 1 at the end
};

class Behaviour;
class Object;

// Who listens to an animator's states. A copy of the animator (a template's instance) starts
// without listeners: they belong to the behaviours of the running scene, not to the scene content.
class AnimatorListeners {
 public:
  using Handler = std::function<void(const std::string& state)>;
  struct Entry {
    Behaviour* owner;
    std::weak_ptr<Object> owner_object;  // expired once the owner's object is gone
    Handler handler;
  };
  AnimatorListeners() = default;
  AnimatorListeners(const AnimatorListeners&) {}
  AnimatorListeners& operator=(const AnimatorListeners&) { return *this; }
  std::vector<Entry> played;
  std::vector<Entry> ended;
};

struct Animator : DataComponent<Animator> {
  const char* TypeName() const override { return "Animator"; }
  std::vector<std::string> states;  // named states the scene offers
  std::string current_state;
  double state_started = 0;         // engine time the state was entered
  std::map<std::string, double> lengths;  // seconds a state plays before it ends (absent: 0)
  std::map<std::string, bool> bools;
  std::vector<std::string> triggers;  // triggers set since the front end last consumed them
  void Play(const std::string& state);
  void SetBool(const std::string& name, bool value) { bools[name] = value; }
  bool GetBool(const std::string& name) const;
  void SetTrigger(const std::string& name) { triggers.push_back(name); }
  bool HasState(const std::string& state) const;
  double LengthOf(const std::string& state) const;

  // Callbacks when a state is played and when it has played its length without another state
  // replacing it. They run on the main thread in a later routines phase (never inside Play), as
  // routines of `owner`: they end with it, and a listener whose owner is gone is dropped.
  void OnStatePlayed(Behaviour& owner, AnimatorListeners::Handler handler);
  void OnStateEnded(Behaviour& owner, AnimatorListeners::Handler handler);
  void RemoveStateListeners(const Behaviour& owner);
  // How many times a state was played; an end is reported only for the latest play.
  uint64_t play_count() const { return plays_; }

 private:
  void Notify(const std::string& state);
  AnimatorListeners listeners_;
  uint64_t plays_ = 0;
};

struct AudioClip {
  std::string name;
  std::string path;    // file the front end plays; empty for silent clips
  double length = 0;   // seconds
};

// Playback is timed on the engine clock, so narration ends under a virtual clock too; the front end
// hears about plays and stops through the engine's audio hook.
struct AudioSource : DataComponent<AudioSource> {
  const char* TypeName() const override { return "AudioSource"; }
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  bool mute = false;
  float volume = 1;
  bool play_on_awake = false;
  void Play();
  void PlayOneShot(std::shared_ptr<AudioClip> one_shot);
  void Stop();
  bool isPlaying() const;
  double time() const;  // seconds into the clip

 private:
  double started_ = -1;
  double length_ = 0;
  bool playing_ = false;
};

struct Video : DataComponent<Video> {
  const char* TypeName() const override { return "Video"; }
  std::string clip;
  bool loop = true;
  bool playing = false;
  void Play() { playing = true; }
  void Stop() { playing = false; }
};

struct Toggle : DataComponent<Toggle> {
  const char* TypeName() const override { return "Toggle"; }
  bool isOn = false;
  bool interactable = true;
  Event<bool> onValueChanged;
  void Set(bool on);
};

// Front-end hook for sound: the engine layer only keeps time; the app plays the files.
struct AudioHook {
  std::function<void(const AudioSource&, const AudioClip&)> on_play;
  std::function<void(const AudioSource&)> on_stop;
};
AudioHook& audio_hook();

}  // namespace engine
