// Roles: how a lower layer calls up into a higher one.
//
// A layer that needs something of a layer above it (the object tree telling
// the command language that an item changed, a file reader asking the view
// for its settings) declares a small abstract interface for that role and
// one RoleSlot that holds it. The owner, a higher layer, implements the
// interface and installs its object in the slot at start-up. Until it does,
// the slot answers with a stand-in that does the harmless thing written in
// the interface, so a layer can be built and tested alone.
//
// One rule for every slot: Install replaces whatever was installed; null
// puts the stand-in back. The slot never owns the object: the owner keeps it
// alive for as long as it is installed (a function-local static is usual).
//
// Every slot is listed by name with the subsystem that owns the role, so the
// program's wiring can be checked: after start-up a slot that is still not
// installed names a subsystem that is not built or not connected.
//
//   // core/change_announcer.h (the lower layer)
//   class ItemChangeListener {
//    public:
//     virtual ~ItemChangeListener() = default;
//     virtual void ItemChanged(int32_t item) {}
//   };
//   RoleSlot<ItemChangeListener>& ItemChanges();
//
//   // core/change_announcer.cpp
//   RoleSlot<ItemChangeListener>& ItemChanges() {
//     static ItemChangeListener standIn;
//     static RoleSlot<ItemChangeListener> slot("item changes", "command", &standIn);
//     return slot;
//   }
//
//   // command (the owner), at start-up
//   static DeliveringListener listener;
//   ItemChanges().Install(&listener);
#pragma once

#include <string>
#include <vector>

namespace roles {

// What the wiring report shows of one slot.
struct SlotReport {
  std::string role;   // what the interface is for, e.g. "item changes"
  std::string owner;  // the subsystem (folder) that installs it, e.g. "command"
  bool installed = false;
};

class SlotBase {
 public:
  SlotBase(const char* role, const char* owner);
  ~SlotBase();
  SlotBase(const SlotBase&) = delete;
  SlotBase& operator=(const SlotBase&) = delete;

  const char* Role() const { return role_; }
  const char* Owner() const { return owner_; }
  virtual bool IsInstalled() const = 0;

 private:
  const char* role_;
  const char* owner_;
};

// Every slot that exists in this program, in the order they were made.
std::vector<SlotReport> ReportSlots();

}  // namespace roles

template <class Interface>
class RoleSlot : public roles::SlotBase {
 public:
  // `standIn` answers until an owner installs its object; it must outlive
  // the slot (a static of the same function is usual).
  RoleSlot(const char* role, const char* owner, Interface* standIn)
      : SlotBase(role, owner), standIn_(standIn) {}

  // Installs the owner's object; null puts the stand-in back.
  void Install(Interface* implementation) { installed_ = implementation; }
  bool IsInstalled() const override { return installed_ != nullptr; }

  // The installed object, or the stand-in.
  Interface& Get() const { return installed_ != nullptr ? *installed_ : *standIn_; }
  Interface* operator->() const { return &Get(); }

 private:
  Interface* standIn_;
  Interface* installed_ = nullptr;
};
