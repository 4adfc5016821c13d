// Option sets: a titled list of option items, each bound to one of the
// caller's variables, shown in the one generated dialog 166 "Options". The
// dialog gets one control group per item, writes the controls back into the
// bound variables on OK and puts the saved values back on Cancel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/dialogs.h"
#include "sequence/data_sources.h"

namespace sequence {

inline constexpr int kOptionsDialog = 166;
// Item heights and the layout of the generated dialog, in pixels.
inline constexpr int kOptionItemHeight = 25;
inline constexpr int kOptionsFirstTop = 20;
inline constexpr int kOptionsItemGap = 3;
inline constexpr int kOptionsBottomMargin = 5;
inline constexpr int kOptionsButtonBand = 50;

// The controls an item adds to the dialog, and the dialog's text.
struct OptionLayout {
  platform::win::DialogTemplate* dialog = nullptr;
  int nextId = 1000;
  int row = 1;
};

class OptionItem {
 public:
  virtual ~OptionItem() = default;
  // Width and height the item needs.
  virtual std::pair<int, int> Measure(int width, int /*height*/) const { return {width, itemHeight}; }
  // Adds the item's controls to the dialog template.
  virtual void CreateControls(OptionLayout* layout) = 0;
  // Shows the bound value in the controls (the dialog is open).
  virtual void ShowValue(platform::win::WindowHandle dialog) = 0;
  // Stores the controls' state into the bound variable.
  virtual void ReadControls(platform::win::WindowHandle dialog) = 0;
  // Puts back the value saved when the item was made.
  virtual void RestoreValue() = 0;
  virtual void OnCommand(int /*id*/, platform::win::WindowHandle /*dialog*/) {}

  std::string label;
  int control = 0;      // the main control's id
  int labelControl = 0; // the label's id, when there is one
  int itemHeight = kOptionItemHeight;
};

class OptionItemBool : public OptionItem {
 public:
  OptionItemBool(std::string text, bool* flag) : bound(flag), saved(*flag) { label = std::move(text); }
  void CreateControls(OptionLayout* layout) override;
  void ShowValue(platform::win::WindowHandle dialog) override;
  void ReadControls(platform::win::WindowHandle dialog) override;
  void RestoreValue() override { *bound = saved; }

  bool* bound;
  bool saved;
};

class OptionItemEnum : public OptionItem {
 public:
  struct Choice {
    std::string name;
    int32_t value;
  };
  OptionItemEnum(std::string text, int32_t* value) : enumLabel(std::move(text)), bound(value), saved(*value) {}
  void AddChoice(std::string name, int32_t value) { choices.push_back({std::move(name), value}); }
  // The first choice of that value, or -1.
  int IndexOfValue(int32_t value) const;
  void CreateControls(OptionLayout* layout) override;
  void ShowValue(platform::win::WindowHandle dialog) override;
  void ReadControls(platform::win::WindowHandle dialog) override;
  void RestoreValue() override { *bound = saved; }

  std::string enumLabel;
  std::vector<Choice> choices;
  int32_t* bound;
  int32_t saved;
};

class OptionItemDataSource : public OptionItem {
 public:
  OptionItemDataSource(std::string text, DataSourceBase** source, int32_t chooserKind)
      : bound(source), saved(*source), kind(chooserKind) {
    label = std::move(text);
  }
  void CreateControls(OptionLayout* layout) override;
  void ShowValue(platform::win::WindowHandle dialog) override;
  // The choice is stored at once.
  void ReadControls(platform::win::WindowHandle) override {}
  // Puts the saved source back; a source chosen meanwhile is let go.
  void RestoreValue() override;
  // The button opens the data-source chooser.
  void OnCommand(int id, platform::win::WindowHandle dialog) override;

  DataSourceBase** bound;
  DataSourceBase* saved;
  int32_t kind;
};

class OptionSet : public OptionItem {
 public:
  explicit OptionSet(std::string title) { label = std::move(title); }
  std::pair<int, int> Measure(int width, int) const override { return {width, laidOutHeight}; }
  // The group box and every item; lays the items out from the top.
  void CreateControls(OptionLayout* layout) override;
  void ShowValue(platform::win::WindowHandle dialog) override;
  void ReadControls(platform::win::WindowHandle dialog) override;
  void RestoreValue() override;
  void OnCommand(int id, platform::win::WindowHandle dialog) override;

  OptionItemEnum* AddEnum(std::string text, int32_t* value);
  OptionItemBool* AddBool(std::string text, bool* flag);
  OptionItemDataSource* AddDataSource(std::string text, DataSourceBase** source, int32_t kind);

  // Shows the set in dialog 166; true when the user pressed OK.
  bool ShowModal();

  // The dialog template made for the set (valid after ShowModal or
  // BuildDialogTemplate).
  platform::win::DialogTemplate BuildDialogTemplate();
  // Height of the group laid out (20 above the first item, 3 between
  // items, 5 below the last) and the dialog's client height.
  int laidOutHeight = 0;
  int ClientHeight() const { return laidOutHeight + kOptionsButtonBand; }

  std::vector<std::unique_ptr<OptionItem>> items;
};

}  // namespace sequence
