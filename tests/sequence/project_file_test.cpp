// The project file: saving and opening give back the same workspace, merging
// appends with the stored ids, and texts of any content survive the trip.
#include "sequence/project_file.h"
#include "sequence/xml_io.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;
using seqtest::FindNode;
using seqtest::Shape;
using seqtest::WorkspaceTest;

// Everything a project file carries, as one comparable text.
std::string Describe() {
  std::string out;
  SequenceWorkspace& w = Workspace();
  auto bag = [](const QLObject& o) {
    std::string text;
    for (int i = 0; i < o.QLObject::AttrCount(); ++i) {
      text += std::string(" ") + o.QLObject::AttrName(i) + "=[";
      for (const std::string& v : *o.BagValues(i)) text += v + "|";
      text += "]";
    }
    return text;
  };
  for (Sequence* s : w.sequenceList)
    out += "seq " + std::to_string(s->id()) + " " + s->label + "/" + s->header + "/" + (s->active ? "on" : "off") +
           "/" + s->residues() + bag(*s) + "\n";
  out += "current msa " + std::to_string(w.currentMsa ? w.currentMsa->id() : 0) + "\n";
  for (MSA* m : w.msaList) {
    out += "msa " + std::to_string(m->id()) + " " + m->label + " base=" + std::to_string(m->isBaseMsa) +
           " width=" + std::to_string(m->width) + bag(*m) + "\n";
    for (MSAString* r : m->rows)
      out += "  row " + std::to_string(r->id()) + " " + r->residues() + " seq=" +
             std::to_string(r->baseSequence ? r->baseSequence->id() : 0) +
             " msa=" + std::to_string(r->baseMsa ? r->baseMsa->id() : 0) + " virtual=" + std::to_string(r->isVirtual) +
             bag(*r) + "\n";
  }
  out += "current tree " + std::to_string(w.currentTree ? w.currentTree->id() : 0) + "\n";
  for (PhyloTree* t : w.treeList) {
    out += "tree " + std::to_string(t->id()) + " " + t->label + " msa=" +
           std::to_string(t->baseMsa ? t->baseMsa->id() : 0) + " unrooted=" + std::to_string(t->unrooted) +
           " shape=" + Shape(t->root) + bag(*t) + "\n";
    PhyloNode* hidden = t->HiddenNode();
    std::vector<PhyloNode*> nodes;
    CollectNodes(t->root, &nodes);
    for (PhyloNode* n : nodes) {
      if (n == hidden) continue;  // the hidden node is made anew
      char length[32];
      std::snprintf(length, sizeof length, "%g", static_cast<double>(n->branchLength));
      out += "  node " + std::to_string(n->id()) + " " + n->name + " len=" + length +
             " row=" + std::to_string(n->row ? n->row->id() : 0) + " index=" + std::to_string(n->nodeIndex) +
             " fame=" + std::to_string(n->fame) +
             " tree=" + std::to_string(n->tree == t) +
             " parent=" + std::to_string(n->parent ? (n->parent == hidden ? t->root->id() : n->parent->id()) : 0) +
             bag(*n) + "\n";
    }
  }
  return out;
}

class ProjectFile : public WorkspaceTest {
 protected:
  // A workspace with every kind of object and a few script-set attributes.
  void BuildWorkspace() {
    EnsureCurrentProject();
    Sequence* a = AddSequence("alpha", "MKVLAAGIVG");
    Sequence* b = AddSequence("beta", "MKVLAGIVG", false);
    Sequence* c = AddSequence("gamma", "MRILSAGLVG");
    a->Set("color", 0, "red");
    b->Set("notes", 1, "second");
    MSA* msa = AddMsa("three globins", {{a, "MKVLAAGIVG"}, {b, "MKVL-AGIVG"}, {c, "MRILSAGLVG"}});
    msa->Set("weights", 0, "1");
    msa->Set("weights", 1, "0.5");
    msa->rows[1]->isVirtual = true;
    MSA* pair = AddMsa("pair", {{a, "MKVLAAGIVG"}, {c, "MRILSAGLVG"}});
    Workspace().currentMsa = msa;
    PhyloTree* rooted = AddTree("((alpha:0.1,beta:0.2):0.05,gamma:0.3);", msa);
    rooted->label = "rooted";
    PhyloTree* unrooted = AddTree("(alpha:0.1,beta:0.2,gamma:0.3);", pair);
    unrooted->label = "unrooted";
    NumberNodes(rooted);
    NumberNodes(unrooted);
    FindNode(unrooted, "gamma")->Set("mark", 0, "x");
    Workspace().currentTree = unrooted;
  }
};

TEST_F(ProjectFile, SavingAndOpeningGiveBackTheSameWorkspace) {
  BuildWorkspace();
  const std::string before = Describe();
  ASSERT_TRUE(SaveProjectFile(Path("p.qlpj")));
  // Saving changes nothing.
  EXPECT_EQ(Describe(), before);
  DestroyProject();
  // Objects made meanwhile hold ids the file wants: opening moves them.
  std::vector<std::unique_ptr<QLObject>> others;
  for (int i = 0; i < 4; ++i) others.push_back(std::make_unique<QLObject>());
  ASSERT_TRUE(OpenProjectFile(Path("p.qlpj")));
  EXPECT_EQ(Describe(), before);
  EXPECT_EQ(Workspace().currentProject->name, "newOne");
  EXPECT_TRUE(Boxes().empty());
  for (auto& o : others) EXPECT_EQ(FindObjectById(o->id()), o.get());
  // And once more: the file written from the opened workspace is the same.
  EXPECT_EQ(ProjectText(), seqtest::ReadFile(Path("p.qlpj")));
}

TEST_F(ProjectFile, LayoutOfASmallProject) {
  EnsureCurrentProject();  // id 1
  Sequence* s = AddSequence("a", "MK");
  s->header = "a";
  EXPECT_EQ(ProjectText(),
            "<xml version=\"1.0\" standalone=\"yes\">\n"
            "\t<Project>\n"
            "\t\t<Sequences>\n"
            "\t\t\t<Sequence ID=\"2\" Label=\"a\" Header=\"a\" IsActive=\"yes\" Residues=\"MK\"/>\n"
            "\t\t</Sequences>\n"
            "\t\t<MSAs/>\n"
            "\t\t<PhyloTrees/>\n"
            "\t</Project>\n"
            "</xml>\n");
}

TEST_F(ProjectFile, UnrootedTreesAreWrittenWithThreeChildren) {
  AddTree("(A:1,B:2,(C:3,D:4):5);");
  std::string text = ProjectText();
  // The root's three children stand one level below it; the hidden node is
  // not written.
  size_t root = text.find("<PhyloNode ID=\"");
  ASSERT_NE(root, std::string::npos);
  int children = 0;
  for (size_t at = text.find("\n\t\t\t\t\t<PhyloNode", root); at != std::string::npos;
       at = text.find("\n\t\t\t\t\t<PhyloNode", at + 1))
    children += 1;
  EXPECT_EQ(children, 3);
  DestroyProject();
  OpenProjectText(text);
  ASSERT_EQ(TreeList().Count(), 1);
  PhyloTree* tree = TreeList().At(0);
  EXPECT_TRUE(tree->unrooted);
  EXPECT_EQ(Shape(tree->root), "(A,(B,(C,D)))");
  ASSERT_NE(tree->HiddenNode(), nullptr);
  EXPECT_EQ(tree->HiddenNode()->parent, tree->root);
  EXPECT_EQ(FindNode(tree, "C")->parent->parent, tree->HiddenNode());
  EXPECT_FLOAT_EQ(FindNode(tree, "C")->parent->branchLength, 5.0f);
}

TEST_F(ProjectFile, AnyTextSurvives) {
  const std::string nasty = "say \"hi\" <b> & 'x' / y > z\t\nend &amp; &#47;";
  Sequence* s = AddSequence(nasty, "MK");
  s->header = nasty + " header";
  s->Set(nasty.c_str(), 0, nasty.c_str());
  s->Set("pair", 0, "a/b");
  s->Set("pair", 1, "");
  s->Set("pair", 2, "c");
  s->Set("lead", 1, "b");  // values: "", "b"
  PhyloTree* tree = AddTree("('odd \"name\" <1>':1,B:2);");
  tree->label = nasty;
  const std::string before = Describe();
  std::string text = ProjectText();
  DestroyProject();
  EXPECT_TRUE(OpenProjectText(text));
  EXPECT_EQ(Describe(), before);
  Sequence* back = SequenceList().At(0);
  EXPECT_EQ(back->label, nasty);
  EXPECT_EQ(back->Get(nasty.c_str(), 0), TextValue::Of(nasty));
  EXPECT_EQ(back->Count("pair"), 3);
  EXPECT_EQ(back->Get("pair", 0), TextValue::Of("a/b"));
  EXPECT_EQ(back->Count("lead"), 2);
  EXPECT_EQ(TreeList().At(0)->root->firstChild->name, "odd \"name\" <1>");
}

TEST_F(ProjectFile, FilesWrittenWithoutEscapesStillRead) {
  // A file of the original form: raw "&", slashes that separate values, an
  // empty-first list, names compared without regard to case.
  const std::string old =
      "<xml version=\"1.0\" standalone=\"yes\">\n"
      "\t<project>\n"
      "\t\t<SEQUENCES>\n"
      "\t\t\t<Sequence ID=\"4\" prop_color=\"a/b\" prop_x=\"/b\" Label=\"R&D\" Header=\"h\" IsActive=\"NO\" "
      "Residues=\"MKV\"/>\n"
      "\t\t</SEQUENCES>\n"
      "\t\t<MSAs Current=\"5\">\n"
      "\t\t\t<MSA ID=\"5\" Label=\"m\" IsBaseMSA=\"yes\">\n"
      "\t\t\t\t<MSAString ID=\"6\" Residues=\"M-KV\" BaseSequence=\"4\" BaseMSA=\"5\" IsVirtual=\"no\"/>\n"
      "\t\t\t</MSA>\n"
      "\t\t</MSAs>\n"
      "\t\t<PhyloTrees/>\n"
      "\t</project>\n"
      "</xml>\n";
  EXPECT_TRUE(OpenProjectText(old));
  ASSERT_EQ(SequenceList().Count(), 1);
  Sequence* s = SequenceList().At(0);
  EXPECT_EQ(s->id(), 4);
  EXPECT_EQ(s->label, "R&D");
  EXPECT_FALSE(s->active);
  EXPECT_EQ(s->Count("color"), 2);
  EXPECT_EQ(s->Get("color", 1), TextValue::Of("b"));
  EXPECT_EQ(s->Get("x", 0), TextValue::Of(""));
  EXPECT_EQ(s->Get("x", 1), TextValue::Of("b"));
  ASSERT_EQ(MsaList().Count(), 1);
  EXPECT_EQ(Workspace().currentMsa, MsaList().At(0));
  EXPECT_EQ(MsaList().At(0)->width, 4);
  EXPECT_EQ(MsaList().At(0)->rows[0]->baseSequence, s);
}

TEST_F(ProjectFile, LeadingXmlDeclarationIsAccepted) {
  for (const char* start : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml version=\"1.0\">\n<Project>",
                            "<?xml version=\"1.0\"?>\n<Project>", "<Project>"}) {
    DestroyProject();
    std::string text = std::string(start) + "<Sequences><Sequence ID=\"1\" Label=\"q\" Residues=\"M\"/></Sequences>"
                                            "</Project>";
    OpenProjectText(text);
    ASSERT_EQ(SequenceList().Count(), 1) << start;
    EXPECT_EQ(SequenceList().At(0)->label, "q");
  }
}

TEST_F(ProjectFile, MergeAppendsAndTakesTheStoredIds) {
  // The file: one sequence with ID 1 and an alignment over it.
  EnsureCurrentProject();
  Sequence* saved = AddSequence("merged", "MKV");
  MSA* msa = AddMsa("m", {{saved, "MKV"}});
  Workspace().currentMsa = msa;
  std::string text = ProjectText();
  ASSERT_NE(text.find("<Sequence ID=\"2\""), std::string::npos);
  DestroyProject();
  // A workspace whose sequence holds id 2, which the file's sequence wants.
  EnsureCurrentProject();   // id 1
  Sequence* existing = AddSequence("existing", "AAA");  // id 2
  ASSERT_EQ(existing->id(), 2);
  EXPECT_TRUE(MergeProjectText(text));
  ASSERT_EQ(SequenceList().Count(), 2);
  Sequence* merged = SequenceList().At(1);
  EXPECT_EQ(merged->label, "merged");
  EXPECT_EQ(merged->id(), 2);
  EXPECT_NE(existing->id(), 2);
  EXPECT_EQ(FindObjectById(existing->id()), existing);
  // Pass 1 resolved only the merged objects: the row points to the merged
  // sequence; the merged alignment becomes current.
  ASSERT_EQ(MsaList().Count(), 1);
  EXPECT_EQ(MsaList().At(0)->rows[0]->baseSequence, merged);
  EXPECT_EQ(Workspace().currentMsa, MsaList().At(0));
  EXPECT_EQ(existing->label, "existing");
}

TEST_F(ProjectFile, OpeningWhatIsNoProjectKeepsTheWorkspace) {
  AddSequence("kept", "MK");
  seqtest::WriteFile(Path("other.txt"), ">not a project\nMKV\n");
  EXPECT_FALSE(OpenProjectFile(Path("other.txt")));
  EXPECT_FALSE(OpenProjectFile(Path("missing.qlpj")));
  ASSERT_EQ(SequenceList().Count(), 1);
  EXPECT_EQ(SequenceList().At(0)->label, "kept");
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_NE(Boxes()[0].text.find("is not a project file"), std::string::npos);
  EXPECT_NE(Boxes()[1].text.find("cannot be read"), std::string::npos);
}

// A file cut short (inside a value, or between whole elements so that every
// tag read is sound) is refused before the open project is touched: opening
// it must not leave half of it in place of the project.
TEST_F(ProjectFile, ADamagedOrCutShortFileIsRefusedAndTheProjectKept) {
  AddSequence("one", "MK");
  AddSequence("two", "MR");
  const std::string whole = ProjectText();
  const size_t inValue = whole.find("Label=\"two\"");
  const size_t afterFirst = whole.find("/>", whole.find("Label=\"one\""));
  ASSERT_NE(inValue, std::string::npos);
  ASSERT_NE(afterFirst, std::string::npos);
  ASSERT_NE(whole.rfind("</Project"), std::string::npos) << whole;
  const struct {
    const char* what;
    size_t keep;
  } kCuts[] = {{"a value loses its closing quote", inValue + 8}, {"after the first sequence", afterFirst + 2},
               {"inside the project's end tag", whole.rfind("</Project") + 4}};
  for (const auto& cut : kCuts) {
    SCOPED_TRACE(cut.what);
    seqtest::WriteFile(Path("damaged.qlpj"), whole.substr(0, cut.keep));
    DestroyProject();
    AddSequence("kept", "MKV");
    platform::win::ResetMessageBoxes();
    EXPECT_FALSE(OpenProjectFile(Path("damaged.qlpj")));
    EXPECT_FALSE(MergeProjectFile(Path("damaged.qlpj")));
    ASSERT_EQ(SequenceList().Count(), 1);
    EXPECT_EQ(SequenceList().At(0)->label, "kept");
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_NE(Boxes()[0].text.find("cut short"), std::string::npos);
  }
  seqtest::WriteFile(Path("whole.qlpj"), whole);
  EXPECT_TRUE(OpenProjectFile(Path("whole.qlpj")));
  EXPECT_EQ(SequenceList().Count(), 2);
}

// One damaged element name, or a section whose end is missing: everything
// else of the file is read, and the box names the line of what was not.
TEST_F(ProjectFile, ADamagedElementOrAMissingEndIsNamedAndTheRestRead) {
  BuildWorkspace();
  for (int i = 0; i < 6; ++i) AddSequence("extra" + std::to_string(i), "MKV");
  const std::string before = Describe();
  const std::string whole = ProjectText();
  const auto lineOf = [&](size_t at) { return 1 + std::count(whole.begin(), whole.begin() + at, '\n'); };
  const size_t second = whole.find("<Sequence ", whole.find("<Sequence ") + 1);
  const size_t msasEnd = whole.find("</MSAs>");
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(msasEnd, std::string::npos);
  std::string damagedName = whole;
  damagedName.replace(second, 10, "<Sequ ");
  std::string openSection = whole;
  openSection.erase(msasEnd, 7);
  const struct {
    const char* what;
    std::string text;
    int sequences;
    std::string note;
  } kCases[] = {
      {"a damaged element name", damagedName, 8,
       "line " + std::to_string(lineOf(second)) + ": an element \"Sequ\" stands among the sequences"},
      {"a section without its end", openSection, 9,
       "the section \"MSAs\" has no end before \"PhyloTrees\" begins"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    seqtest::WriteFile(Path("damaged.qlpj"), c.text);
    DestroyProject();
    platform::win::ResetMessageBoxes();
    EXPECT_TRUE(OpenProjectFile(Path("damaged.qlpj")));
    EXPECT_EQ(SequenceList().Count(), c.sequences);
    EXPECT_EQ(MsaList().Count(), 2);
    EXPECT_EQ(TreeList().Count(), 2);
    EXPECT_NE(Workspace().currentMsa, nullptr);
    EXPECT_NE(Workspace().currentTree, nullptr);
    if (c.sequences == 9) {
      EXPECT_EQ(Describe(), before);
    }
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find("damaged.qlpj"), std::string::npos) << Boxes()[0].text;
    EXPECT_NE(Boxes()[0].text.find(c.note), std::string::npos) << Boxes()[0].text;
  }
}

TEST_F(ProjectFile, ReferencesOfTheWrongKindOrHugeIdsAreIgnored) {
  const std::string text =
      "<xml><Project><Sequences><Sequence ID=\"999999999\" Label=\"s\" Residues=\"M\"/></Sequences>"
      "<MSAs Current=\"1\"><MSA ID=\"3\"><MSAString ID=\"4\" Residues=\"M\" BaseSequence=\"3\" BaseMSA=\"1\"/></MSA>"
      "</MSAs><PhyloTrees Current=\"4\"/></Project></xml>";
  OpenProjectText(text);
  ASSERT_EQ(SequenceList().Count(), 1);
  EXPECT_LT(SequenceList().At(0)->id(), 100);
  EXPECT_LT(RegistryCapacity(), 1000);
  ASSERT_EQ(MsaList().Count(), 1);
  MSAString* row = MsaList().At(0)->rows[0];
  EXPECT_EQ(row->baseSequence, nullptr);  // id 3 is the alignment
  EXPECT_EQ(row->baseMsa, nullptr);       // id 1 is the project
  EXPECT_EQ(Workspace().currentMsa, nullptr);
  EXPECT_EQ(Workspace().currentTree, nullptr);
}

TEST_F(ProjectFile, DamagedTreesAreMadeBinary) {
  const std::string text =
      "<xml><Project><PhyloTrees><PhyloTree ID=\"2\" UnRooted=\"yes\">"
      "<PhyloNode ID=\"3\" name=\"r\"><PhyloNode ID=\"4\" name=\"a\" BranchWeight=\"1\"/>"
      "<PhyloNode ID=\"5\" name=\"b\"/></PhyloNode>"
      "</PhyloTree><PhyloTree ID=\"6\"><PhyloNode ID=\"7\" name=\"x\" BranchWeight=\"1\">"
      "<PhyloNode ID=\"8\" name=\"y\" BranchWeight=\"2\"/></PhyloNode></PhyloTree></PhyloTrees></Project></xml>";
  OpenProjectText(text);
  ASSERT_EQ(TreeList().Count(), 2);
  PhyloTree* first = TreeList().At(0);
  EXPECT_FALSE(first->unrooted);  // two children: no hidden node to speak of
  EXPECT_EQ(Shape(first->root), "(a,b)");
  PhyloTree* second = TreeList().At(1);
  EXPECT_EQ(Shape(second->root), "y");
  EXPECT_FLOAT_EQ(second->root->branchLength, 3.0f);
  EXPECT_EQ(second->root->parent, nullptr);
}

}  // namespace
