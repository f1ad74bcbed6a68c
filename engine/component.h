// Components: plain data attached to an object. Behaviours (component.h's Behaviour) add logic.
#pragma once

#include <memory>
#include <string>

namespace engine {

class Object;
class Behaviour;

class Component {
 public:
  virtual ~Component() = default;
  Object* object() const { return object_; }
  // A deep copy for template instantiation; the copy is not yet attached.
  virtual std::unique_ptr<Component> Clone() const = 0;
  // The type name used in scene files ("Image", "Label", ...).
  virtual const char* TypeName() const = 0;
  // This component as a behaviour, or null: the frame loop asks every component each frame, and a
  // virtual call costs far less than a cast that walks the class hierarchy.
  virtual Behaviour* AsBehaviour() { return nullptr; }

 private:
  friend class Object;
  Object* object_ = nullptr;
};

// Copyable data components get Clone from their copy constructor.
template <class Derived>
class DataComponent : public Component {
 public:
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

}  // namespace engine
