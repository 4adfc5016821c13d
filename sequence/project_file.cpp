#include "sequence/project_file.h"

#include <cstdlib>

#include "sequence/phylo_tree.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"
#include "sequence/xml_io.h"

namespace sequence {

namespace {

bool IsYes(const std::string& value) { return EqualsNoCase(value, "yes"); }

int32_t IdValue(const std::string& value) { return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)); }

template <typename T>
T* ObjectOfId(const std::string& value) {
  return dynamic_cast<T*>(FindObjectById(IdValue(value)));
}

int32_t IdOf(const QLObject* object) { return object ? object->id() : 0; }

// The attributes of the open tag are read twice: once by ReadPropAttributes
// (pass 0 only), once by the class for its own attributes.
template <typename Handler>
void ReadOwnAttributes(QLObject& object, XmlReader& reader, int pass, Handler&& handler) {
  XmlReader::Position position = reader.SavePosition();
  if (pass == 0) ReadPropAttributes(object, reader);
  reader.RestorePosition(position);
  std::string name, value;
  while (reader.NextAttribute(&name, &value)) handler(name, value);
}

// The children of the open element, one by one. A child the reader does not
// take is entered: its own children stand in its place, and the walk goes on
// after its end (an empty one ends nothing but itself).
class ChildWalk {
 public:
  explicit ChildWalk(XmlReader& reader) : reader_(reader) {}
  bool Next(std::string* name) {
    for (;;) {
      if (reader_.ChildElement(name)) return true;
      if (entered_ == 0 || reader_.Failed()) return false;
      reader_.CloseElement();
      --entered_;
    }
  }
  // Enters the child just found, which is not read as an object: said.
  void Enter(const std::string& name, const std::string& where) {
    reader_.Note("an element \"" + name + "\" stands " + where + "; it is not read as one");
    ++entered_;
  }

 private:
  XmlReader& reader_;
  int entered_ = 0;
};

// A node with one child takes no place in a binary tree: the child takes
// the node's place (a damaged file is the only source of such a node).
void RepairTreeShape(PhyloTree* tree) {
  bool changed = true;
  while (changed) {
    changed = false;
    std::vector<PhyloNode*> nodes;
    CollectNodes(tree->root, &nodes);
    for (PhyloNode* node : nodes) {
      if ((node->firstChild == nullptr) == (node->secondChild == nullptr)) continue;
      PhyloNode* only = node->firstChild ? node->firstChild : node->secondChild;
      only->branchLength += node->branchLength;
      only->parent = node->parent;
      if (node->parent == nullptr) tree->root = only;
      else if (node->parent->firstChild == node) node->parent->firstChild = only;
      else node->parent->secondChild = only;
      node->firstChild = node->secondChild = nullptr;
      delete node;
      changed = true;
      break;
    }
  }
  if (tree->unrooted && tree->HiddenNode() == nullptr) tree->unrooted = false;
}

void WriteNode(XmlWriter& writer, const PhyloNode* node, const PhyloTree* tree) {
  writer.BeginElement("PhyloNode");
  WritePropAttributes(*node, writer);
  writer.WriteAttribute("name", node->name);
  writer.WriteFloatAttribute("BranchWeight", node->branchLength);
  writer.WriteIntAttribute("BaseSequence", IdOf(node->row));
  writer.WriteIntAttribute("node_index", node->nodeIndex);
  writer.WriteIntAttribute("fame_index", node->fame);
  const PhyloNode* hidden = tree ? tree->HiddenNode() : nullptr;
  if (hidden && node == tree->root) {
    WriteNode(writer, node->firstChild, tree);
    WriteNode(writer, hidden->firstChild, tree);
    WriteNode(writer, hidden->secondChild, tree);
  } else {
    if (node->firstChild) WriteNode(writer, node->firstChild, tree);
    if (node->secondChild) WriteNode(writer, node->secondChild, tree);
  }
  writer.EndElement();
}

}  // namespace

// ---- Bag attributes ------------------------------------------------------------------------------

void WritePropAttributes(const QLObject& object, XmlWriter& writer) {
  writer.WriteIntAttribute("ID", object.id());
  for (int i = 0; i < object.QLObject::AttrCount(); ++i) {
    const std::vector<std::string>* values = object.BagValues(i);
    if (values == nullptr || values->empty()) continue;
    if ((*values)[0].empty() && values->size() < 2) continue;
    std::string written;
    for (size_t k = 0; k < values->size(); ++k) {
      if (k > 0) written += '/';
      for (char c : EscapeXmlValue((*values)[k])) {
        if (c == '/') written += "&#47;";
        else written += c;
      }
    }
    std::string name = "prop_" + EscapeXmlName(object.QLObject::AttrName(i));
    writer.WriteRawAttribute(name.c_str(), written);
  }
}

void ReadPropAttributes(QLObject& object, XmlReader& reader) {
  std::string name, value, raw;
  while (reader.NextAttribute(&name, &value, &raw)) {
    if (EqualsNoCase(name, "ID")) {
      SetObjectId(&object, IdValue(value));
    } else if (StartsWithNoCase(name, "prop_")) {
      std::string attribute = UnescapeXmlText(std::string_view(name).substr(5));
      std::vector<TextValue> pieces = TextValue::Of(raw).Split('/');
      for (size_t k = 0; k < pieces.size(); ++k)
        object.Set(attribute.c_str(), static_cast<int>(k), UnescapeXmlText(pieces[k].Text()).c_str());
    }
  }
}

// ---- Sequence and MSAString ----------------------------------------------------------------------

void Sequence::WriteXml(XmlWriter& writer) const {
  writer.BeginElement("Sequence");
  WritePropAttributes(*this, writer);
  writer.WriteAttribute("Label", label);
  writer.WriteAttribute("Header", header);
  writer.WriteBoolAttribute("IsActive", active);
  writer.WriteDataAttribute("Residues", residues_.data(), residues_.size());
  writer.EndElement();
}

void Sequence::ReadXml(XmlReader& reader, int pass) {
  ReadOwnAttributes(*this, reader, pass, [&](const std::string& name, const std::string& value) {
    if (pass != 0) return;
    if (EqualsNoCase(name, "Label")) label = value;
    else if (EqualsNoCase(name, "Header")) header = value;
    else if (EqualsNoCase(name, "IsActive")) active = IsYes(value);
    else if (EqualsNoCase(name, "Residues")) SetResidues(value);
  });
  reader.CloseElement();
}

void MSAString::WriteXml(XmlWriter& writer) const {
  writer.BeginElement("MSAString");
  WritePropAttributes(*this, writer);
  writer.WriteDataAttribute("Residues", residues_.data(), residues_.size());
  writer.WriteIntAttribute("BaseSequence", IdOf(baseSequence));
  writer.WriteIntAttribute("BaseMSA", IdOf(baseMsa));
  writer.WriteBoolAttribute("IsVirtual", isVirtual);
  writer.EndElement();
}

void MSAString::ReadXml(XmlReader& reader, int pass) {
  ReadOwnAttributes(*this, reader, pass, [&](const std::string& name, const std::string& value) {
    if (pass == 0) {
      if (EqualsNoCase(name, "Residues")) residues_ = value;
      else if (EqualsNoCase(name, "IsVirtual")) isVirtual = IsYes(value);
    } else {
      if (EqualsNoCase(name, "BaseSequence")) baseSequence = ObjectOfId<Sequence>(value);
      else if (EqualsNoCase(name, "BaseMSA")) baseMsa = ObjectOfId<MSA>(value);
    }
  });
  reader.CloseElement();
}

// ---- MSA -----------------------------------------------------------------------------------------

void MSA::WriteXml(XmlWriter& writer) const {
  writer.BeginElement("MSA");
  WritePropAttributes(*this, writer);
  writer.WriteAttribute("Label", label);
  writer.WriteBoolAttribute("IsBaseMSA", isBaseMsa);
  for (const MSAString* row : rows) row->WriteXml(writer);
  writer.EndElement();
}

void MSA::ReadOrMerge(XmlReader& reader, int pass, bool merge) {
  ReadOwnAttributes(*this, reader, pass, [&](const std::string& name, const std::string& value) {
    if (pass != 0) return;
    if (EqualsNoCase(name, "Label")) label = value;
    else if (EqualsNoCase(name, "IsBaseMSA")) isBaseMsa = IsYes(value);
  });
  size_t k = 0;
  std::string child;
  while (reader.ChildElement(&child)) {
    if (!EqualsNoCase(child, "MSAString")) {
      reader.Note("an element \"" + child + "\" stands among the rows of the alignment \"" + label +
                  "\"; it is not read");
      reader.CloseElement();
      continue;
    }
    MSAString* row = nullptr;
    if (pass == 0) {
      row = new MSAString;
      row->baseMsa = this;
      rows.push_back(row);
      // Rows read into an alignment that does not own its rows still need
      // an owner: the alignment that read them.
      if (!isBaseMsa) readRows_.emplace_back(row);
    } else if (k < rows.size()) {
      row = rows[k];
    }
    if (row == nullptr) reader.CloseElement();
    else if (merge) row->MergeXml(reader, pass);
    else row->ReadXml(reader, pass);
    k += 1;
  }
  reader.CloseElement();
  if (!rows.empty()) width = rows[0]->length();
}

// ---- Trees ---------------------------------------------------------------------------------------

void PhyloTree::WriteXml(XmlWriter& writer) const {
  writer.BeginElement("PhyloTree");
  WritePropAttributes(*this, writer);
  writer.WriteAttribute("Label", label);
  writer.WriteIntAttribute("BaseMSA", IdOf(baseMsa));
  writer.WriteBoolAttribute("UnRooted", unrooted);
  if (root) WriteNode(writer, root, this);
  writer.EndElement();
}

void PhyloTree::ReadOrMerge(XmlReader& reader, int pass, bool merge) {
  ReadOwnAttributes(*this, reader, pass, [&](const std::string& name, const std::string& value) {
    if (pass == 0) {
      if (EqualsNoCase(name, "Label")) label = value;
      else if (EqualsNoCase(name, "UnRooted")) unrooted = IsYes(value);
    } else if (EqualsNoCase(name, "BaseMSA")) {
      baseMsa = ObjectOfId<MSA>(value);
    }
  });
  bool rootRead = false;
  std::string child;
  ChildWalk walk(reader);
  while (walk.Next(&child)) {
    // Another element is entered: its children are read as if they stood
    // in its place.
    if (!EqualsNoCase(child, "PhyloNode")) {
      walk.Enter(child, "in the tree \"" + label + "\"");
      continue;
    }
    if (rootRead || (pass == 0 && root != nullptr) || (pass != 0 && root == nullptr)) {
      reader.CloseElement();
      continue;
    }
    if (pass == 0) {
      root = new PhyloNode;
      root->isRoot = true;
    }
    root->parent = nullptr;
    root->tree = this;
    root->ReadOrMerge(reader, pass, merge, 0);
    rootRead = true;
  }
  reader.CloseElement();
}

void PhyloNode::WriteXml(XmlWriter& writer) const { WriteNode(writer, this, tree); }

void PhyloNode::ReadOrMerge(XmlReader& reader, int pass, bool merge, int depth) {
  if (depth > kMaxXmlDepth) {
    reader.Abandon();
    return;
  }
  ReadOwnAttributes(*this, reader, pass, [&](const std::string& attribute, const std::string& value) {
    if (pass == 0) {
      if (EqualsNoCase(attribute, "name")) name = value;
      else if (EqualsNoCase(attribute, "BranchWeight")) branchLength = std::strtof(value.c_str(), nullptr);
      else if (EqualsNoCase(attribute, "node_index")) nodeIndex = IdValue(value);
      else if (EqualsNoCase(attribute, "fame_index")) fame = IdValue(value);
    } else if (EqualsNoCase(attribute, "BaseSequence")) {
      row = ObjectOfId<MSAString>(value);
    }
  });
  bool unrootedRoot = parent == nullptr && tree != nullptr && tree->unrooted && tree->root == this;
  int i = 0;
  std::string child;
  ChildWalk walk(reader);
  while (walk.Next(&child)) {
    if (!EqualsNoCase(child, "PhyloNode")) {
      walk.Enter(child, "among the nodes of a tree");
      continue;
    }
    PhyloNode* holder = this;
    PhyloNode** slot = nullptr;
    if (i == 0) {
      slot = &firstChild;
    } else if (i == 1 && !unrootedRoot) {
      slot = &secondChild;
    } else if (i == 1) {
      if (pass == 0 && secondChild == nullptr) {
        secondChild = new PhyloNode;
        secondChild->parent = this;
        secondChild->tree = tree;
      }
      holder = secondChild;
      slot = holder ? &holder->firstChild : nullptr;
    } else if (i == 2 && unrootedRoot && secondChild != nullptr) {
      holder = secondChild;
      slot = &holder->secondChild;
    }
    i += 1;
    if (slot == nullptr || (pass == 0 && *slot != nullptr)) {
      reader.CloseElement();
      continue;
    }
    if (pass == 0) {
      *slot = new PhyloNode;
      (*slot)->parent = holder;
    }
    PhyloNode* node = *slot;
    if (node == nullptr) {
      reader.CloseElement();
      continue;
    }
    node->tree = holder->tree;
    node->ReadOrMerge(reader, pass, merge, depth + 1);
  }
  reader.CloseElement();
}

// ---- Project -------------------------------------------------------------------------------------

void ProjectObject::WriteXml(XmlWriter& writer) const {
  SequenceWorkspace& w = Workspace();
  writer.WriteDeclaration();
  writer.BeginElement("Project");
  writer.BeginElement("Sequences");
  for (const Sequence* s : w.sequenceList) s->WriteXml(writer);
  writer.EndElement();
  writer.BeginElement("MSAs");
  if (w.currentMsa) writer.WriteIntAttribute("Current", w.currentMsa->id());
  for (const MSA* msa : w.msaList) msa->WriteXml(writer);
  writer.EndElement();
  writer.BeginElement("PhyloTrees");
  if (w.currentTree) writer.WriteIntAttribute("Current", w.currentTree->id());
  for (const PhyloTree* tree : w.treeList) tree->WriteXml(writer);
  writer.EndElement();
  writer.EndElement();
  writer.EndElement();
}

namespace {

// The sections of a project, by their element names.
int SectionIndex(const std::string& name) {
  return EqualsNoCase(name, "Sequences") ? 0 : EqualsNoCase(name, "MSAs") ? 1 : EqualsNoCase(name, "PhyloTrees") ? 2 : -1;
}

// The objects of one section: pass 0 appends new ones, pass 1 takes the
// list's entries from `start` on, in the order of the elements. A section
// that begins inside this one means that this one's end is missing: its name
// is answered, with the reader in its start tag, so that it is read next in
// its own place; otherwise the answer is empty.
template <typename T, typename Append>
std::string ReadSection(XmlReader& reader, OwningArray<T>& list, const char* elementName, const char* where,
                        int pass, bool merge, int start, Append&& append) {
  int k = start;
  std::string child;
  ChildWalk walk(reader);
  while (walk.Next(&child)) {
    if (SectionIndex(child) >= 0) return child;
    if (!EqualsNoCase(child, elementName)) {
      walk.Enter(child, where);
      continue;
    }
    T* object = pass == 0 ? append(list) : (k < list.Count() ? list.At(k) : nullptr);
    k += 1;
    if (object == nullptr) reader.CloseElement();
    else if (merge) object->MergeXml(reader, pass);
    else object->ReadXml(reader, pass);
  }
  return std::string();
}

// The Current attribute of a section's open tag, read in pass 1.
template <typename T>
void ReadCurrent(XmlReader& reader, int pass, T** current) {
  if (pass == 0) return;
  std::string name, value;
  while (reader.NextAttribute(&name, &value))
    if (EqualsNoCase(name, "Current")) *current = ObjectOfId<T>(value);
}

// Past the "xml" element (or a declaration) to the open Project tag.
bool EnterProject(XmlReader& reader) {
  std::string name;
  if (!reader.NextElement(&name)) return false;
  if (EqualsNoCase(name, "xml") && !reader.ChildElement(&name)) return false;
  return EqualsNoCase(name, "project");
}

}  // namespace

void ProjectObject::ReadOrMerge(XmlReader& reader, int pass, bool merge) {
  if (!EnterProject(reader)) return;
  SequenceWorkspace& w = Workspace();
  std::string section;
  std::string next;  // a section that began inside the one before it
  ChildWalk walk(reader);
  while (!next.empty() || walk.Next(&section)) {
    if (!next.empty()) section = std::move(next);
    next.clear();
    const int index = SectionIndex(section);
    if (index < 0) {
      walk.Enter(section, "in the project");
      continue;
    }
    if (pass == 0) mergeStart_[index] = merge ? (index == 0   ? w.sequenceList.Count()
                                                 : index == 1 ? w.msaList.Count()
                                                              : w.treeList.Count())
                                              : 0;
    int start = merge ? mergeStart_[index] : 0;
    if (index == 0) {
      next = ReadSection(reader, w.sequenceList, "Sequence", "among the sequences", pass, merge, start,
                         AppendNewSequence);
    } else if (index == 1) {
      ReadCurrent(reader, pass, &w.currentMsa);
      next = ReadSection(reader, w.msaList, "MSA", "among the alignments", pass, merge, start, AppendNewMSA);
    } else {
      ReadCurrent(reader, pass, &w.currentTree);
      next = ReadSection(reader, w.treeList, "PhyloTree", "among the trees", pass, merge, start, AppendNewPhyloTree);
    }
    // A section whose end is missing has no end tag to pass: the end the file
    // has closes the project instead.
    if (!next.empty()) reader.Note("the section \"" + section + "\" has no end before \"" + next + "\" begins");
    else reader.CloseElement();
  }
}

// ---- Commands ------------------------------------------------------------------------------------

std::string ProjectText() {
  XmlWriter writer;
  EnsureCurrentProject()->WriteXml(writer);
  writer.Close();
  return writer.Text();
}

bool SaveProjectFile(const std::string& path) {
  XmlWriter writer(path);
  EnsureCurrentProject()->WriteXml(writer);
  if (writer.Close()) return true;
  ShowWorkspaceMessage("The project could not be saved to \"" + path + "\": " + writer.Error(), "Error");
  return false;
}

namespace {

bool IsProjectText(const std::string& text) {
  XmlReader reader;
  reader.LoadText(text);
  return EnterProject(reader);
}

// Whether the project element is whole: every element of it closes before
// the text ends. A file cut short, or damaged in its shape, is refused before
// the project in the workspace is touched.
bool IsWholeProjectText(const std::string& text) {
  XmlReader reader;
  reader.LoadText(text);
  if (!EnterProject(reader)) return false;
  reader.CloseElement();
  return !reader.Failed() && !reader.RanOut();
}

void ReadProject(ProjectObject* project, XmlReader& reader, bool merge) {
  if (merge) project->MergeXml(reader, 0);
  else project->ReadXml(reader, 0);
  reader.Rewind();
  if (merge) project->MergeXml(reader, 1);
  else project->ReadXml(reader, 1);
  // Once both passes have walked the file (a damaged file may stop them at
  // different places), every tree is made binary again.
  for (PhyloTree* tree : TreeList()) RepairTreeShape(tree);
}

// Reads both passes; false when the text was damaged (what came before the
// damage has been read). `notes` receives what was passed over, by line.
bool LoadProjectText(const std::string& text, bool merge, std::vector<std::string>* notes = nullptr) {
  XmlReader reader;
  reader.LoadText(text);
  ProjectObject* project;
  if (merge) {
    project = EnsureCurrentProject();
  } else {
    DestroyProject();
    Workspace().currentProject = std::make_unique<ProjectObject>("newOne");
    project = Workspace().currentProject.get();
  }
  ReadProject(project, reader, merge);
  if (notes != nullptr) *notes = reader.Notes();
  return !reader.Failed();
}

// The notes of a read, as lines of a message: the first twenty.
std::string NotesText(const std::vector<std::string>& notes) {
  std::string text;
  for (size_t i = 0; i < notes.size() && i < 20; ++i) text += "\n" + notes[i];
  if (notes.size() > 20) text += "\n(" + std::to_string(notes.size() - 20) + " more)";
  return text;
}

// Reads the file and makes sure it is a project before anything of the
// workspace changes.
bool LoadProjectFile(const std::string& path, bool merge) {
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text) {
    ShowWorkspaceMessage("The project file \"" + path + "\" cannot be read.", "Error");
    return false;
  }
  if (!IsProjectText(*text)) {
    ShowWorkspaceMessage("\"" + path + "\" is not a project file.", "Error");
    return false;
  }
  if (!IsWholeProjectText(*text)) {
    ShowWorkspaceMessage("The project file \"" + path + "\" is damaged or cut short; nothing of it was read and the "
                         "open project is kept.",
                         "Error");
    return false;
  }
  std::vector<std::string> notes;
  if (!LoadProjectText(*text, merge, &notes))
    ShowWorkspaceMessage("The project file \"" + path + "\" is damaged; only the part before the damage was read." +
                             NotesText(notes),
                         "Warning");
  else if (!notes.empty())
    ShowWorkspaceMessage("The project file \"" + path + "\" was read, but not all of it:" + NotesText(notes),
                         "Warning");
  return true;
}

}  // namespace

bool OpenProjectText(const std::string& text) { return LoadProjectText(text, false); }

bool MergeProjectText(const std::string& text) { return LoadProjectText(text, true); }

bool OpenProjectFile(const std::string& path) { return LoadProjectFile(path, false); }

bool MergeProjectFile(const std::string& path) { return LoadProjectFile(path, true); }

}  // namespace sequence
