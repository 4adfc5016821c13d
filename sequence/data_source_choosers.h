// Where data sources come from: made by type id when a window opens with its
// default view, or chosen by the user in the "Select Data Source" dialog
// (164), whose list holds what a kind of window can show. Other windows may
// add entries while the list is built (code 14). "Select Profile Sources"
// (153) picks two sources at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sequence/data_sources.h"

namespace sequence {

// Flags handed to a factory.
inline constexpr uint32_t kChoiceActiveOnly = 1;
inline constexpr uint32_t kChoiceCopyOf = 2;

// Dialogs and their controls.
inline constexpr int kSelectDataSourceDialog = 164;
inline constexpr int kSelectProfileSourcesDialog = 153;
inline constexpr int kChoiceList = 1159;
inline constexpr int kSecondChoiceList = 1162;
inline constexpr int kActiveOnlyCheck = 1160;
inline constexpr int kCopyOfCheck = 1161;

// Type ids of CreateDataSource.
inline constexpr int kSourceAllSequences = 3;
inline constexpr int kSourceCurrentMsa = 7;
inline constexpr int kSourceDefaultFunction = 8;
inline constexpr int kSourceCurrentTree = 23;

struct DataSourceChoice {
  // Makes a new source (no holder yet) with the dialog's flags.
  std::function<DataSourceBase*(uint32_t flags)> factory;
  std::string text;
};

struct DataSourceChoiceList {
  int32_t kind = 0;
  std::vector<DataSourceChoice> choices;
  void Add(std::string text, std::function<DataSourceBase*(uint32_t flags)> factory) {
    choices.push_back({std::move(factory), std::move(text)});
  }
};

// A new source by type id, or null for an unknown id.
DataSourceBase* CreateDataSource(int typeId);

// Fills the list for a kind of window: sets and alignments below kind 4,
// alignments below 8, trees when the kind has no bit outside 0x17, the
// sequence functions and the set's per-column properties for kinds 0 and 8;
// then broadcasts code 14 so that windows and sources may add theirs.
void BuildDataSourceChoices(DataSourceChoiceList* list, int32_t kind, DataSource_AlignedSet* object);

// Runs dialog 164; the new source (named as its entry), or null.
DataSourceBase* ChooseDataSource(int32_t kind, DataSource_AlignedSet* object);
// Runs dialog 153; both null unless the user chose in both lists.
std::pair<DataSourceBase*, DataSourceBase*> ChooseProfileSources(int32_t kind, DataSource_AlignedSet* object);

// Registers the templates of dialogs 164 and 153.
void RegisterChooserDialogs();

}  // namespace sequence
