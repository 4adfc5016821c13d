// Backbone chains of real proteins: peptide frames, chains split where a
// frame is missing or the chain breaks, runs of one style with OpenGL, the
// residue order along the backbone and the ends of a secondary-structure run.
#include <gtest/gtest.h>

#include <cmath>

#include "core/residue_order.h"
#include "core/structure_helpers.h"
#include "view/backbone.h"
#include "view/protein_fixture.h"
#include "view/view_fixture.h"

using namespace test_molecules;
using protein_fixture::Named;

namespace {

class BackboneChains : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ResetBackbone();
    residues_ = protein_fixture::LoadProtein(workspace_, protein_fixture::HivProteaseText());
    ASSERT_EQ(residues_.size(), 42u);
  }
  void TearDown() override {
    ResetBackbone();
    ViewTest::TearDown();
  }
  ResidueNode* Number(int n) {
    for (ResidueNode* r : residues_)
      if (r->sequenceNumber == n) return r;
    return nullptr;
  }
  static std::vector<int> Numbers(const BackboneChain& chain) {
    std::vector<int> out;
    for (const PeptideFrame& f : chain.frames) out.push_back(f.residue->sequenceNumber);
    return out;
  }
  std::vector<ResidueNode*> residues_;
};

bool IsUnit(const Vector3& v) { return std::fabs(VectorLength(v) - 1.0) < 1e-9; }

TEST_F(BackboneChains, FramesLieInThePeptidePlane) {
  for (ResidueNode* residue : residues_) {
    PeptideLinks links;
    const std::optional<PeptideFrame> frame = BuildPeptideFrame(residue, &links);
    ASSERT_TRUE(frame.has_value()) << residue->sequenceNumber;
    const AtomNode* ca = Named(residue, "CA");
    const AtomNode* c = Named(residue, "C");
    const AtomNode* o = Named(residue, "O");
    const Vector3 pCa{ca->point.x, ca->point.y, ca->point.z}, pC{c->point.x, c->point.y, c->point.z},
        pO{o->point.x, o->point.y, o->point.z};
    EXPECT_TRUE(IsUnit(frame->side) && IsUnit(frame->normal));
    EXPECT_NEAR(DotProduct(frame->side, frame->normal), 0.0, 1e-9);
    EXPECT_NEAR(DotProduct(frame->side, SubtractVectors(pC, pCa)), 0.0, 1e-9);
    EXPECT_NEAR(DotProduct(frame->normal, SubtractVectors(pO, pCa)), 0.0, 1e-9);
    EXPECT_GT(DotProduct(frame->side, SubtractVectors(pO, pCa)), 0.0) << "the side points toward O";
    EXPECT_NEAR(Distance(frame->centre, ScaleVector(AddVectors(pC, pCa), 0.5)), 0.0, 1e-12);
    // Links stop at the ends of the two pieces of the file.
    const int n = residue->sequenceNumber;
    EXPECT_EQ(links.preceding == nullptr, n == 1 || n == 83) << n;
    EXPECT_EQ(links.following == nullptr, n == 25 || n == 99) << n;
  }
}

TEST_F(BackboneChains, WithoutOpenGlEveryFramedRunIsOneChain) {
  const std::vector<BackboneChain> chains = BuildBackboneChains(false);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0].frames.size(), 25u);
  EXPECT_EQ(chains[1].frames.size(), 17u);
  EXPECT_EQ(chains[0].frames.front().residue->sequenceNumber, 1);
  EXPECT_EQ(chains[1].frames.back().residue->sequenceNumber, 99);
}

TEST_F(BackboneChains, AMissingCarbonylOrASecondAlphaCarbonSplitsTheChain) {
  DeleteAtom(Named(Number(10), "O"), false);
  AtomNode* extra = NewAtom(Number(20), kC);
  extra->nameOffset = InternString("CA");
  EXPECT_FALSE(BuildPeptideFrame(Number(10)).has_value());
  EXPECT_FALSE(BuildPeptideFrame(Number(20)).has_value());
  const std::vector<BackboneChain> chains = BuildBackboneChains(false);
  ASSERT_EQ(chains.size(), 4u);
  EXPECT_EQ(Numbers(chains[0]).back(), 9);
  EXPECT_EQ(Numbers(chains[1]).front(), 11);
  EXPECT_EQ(Numbers(chains[1]).back(), 19);
  EXPECT_EQ(Numbers(chains[2]).front(), 21);
}

TEST_F(BackboneChains, ALongBondAcrossAGapInTheNumberingIsABreak) {
  // A bond from residue 25 to 83 bridges the missing residues: no link.
  Bond(Named(Number(25), "C"), Named(Number(83), "N"));
  PeptideLinks links;
  BuildPeptideFrame(Number(25), &links);
  EXPECT_EQ(links.following, nullptr);
  EXPECT_EQ(BuildBackboneChains(false).size(), 2u);
  // A stretched bond between residues that follow each other stays a link.
  AtomNode* c23 = Named(Number(23), "C");
  c23->point.x += 1.5;
  BuildPeptideFrame(Number(23), &links);
  EXPECT_EQ(links.following, Number(24));
}

TEST_F(BackboneChains, AnIsolatedResidueGivesNoChain) {
  for (ResidueNode* r : residues_)
    if (r->sequenceNumber != 5) r->residueKind = kResidueOther;
  EXPECT_TRUE(BuildBackboneChains(false).empty());
}

TEST_F(BackboneChains, WithOpenGlARunReachesIntoTheNextRun) {
  // Residues 83-99: coil 83-86, helix 87-90, coil 91-95, sheet 96-98, coil 99.
  for (ResidueNode* r : residues_)
    if (r->sequenceNumber < 83) r->ribbonStyle = kRibbonNone;
  const std::vector<BackboneChain> chains = BuildBackboneChains(true);
  ASSERT_EQ(chains.size(), 4u);
  EXPECT_EQ(chains[0].style, kRibbonRandomCoil);
  EXPECT_EQ(Numbers(chains[0]), (std::vector<int>{83, 84, 85, 86, 87}));
  EXPECT_EQ(chains[1].style, kRibbonAlphaCylinder);
  EXPECT_EQ(Numbers(chains[1]), (std::vector<int>{87, 88, 89, 90, 91}));
  EXPECT_EQ(chains[2].style, kRibbonRandomCoil);
  EXPECT_EQ(Numbers(chains[2]).back(), 96);
  EXPECT_EQ(chains[3].style, kRibbonThick);
  EXPECT_EQ(Numbers(chains[3]), (std::vector<int>{96, 97, 98, 99}));
}

TEST_F(BackboneChains, ACyclicPeptideClosesOnItsStart) {
  for (ResidueNode* r : residues_)
    if (r->sequenceNumber > 6) r->residueKind = kResidueOther;
  // Residues 1-6 made a ring: the first N moved next to the last C (the
  // frames read CA, C and O only).
  AtomNode* c6 = Named(Number(6), "C");
  AtomNode* n1 = Named(Number(1), "N");
  Place(n1, c6->point.x + 1.33, c6->point.y, c6->point.z);
  Bond(c6, n1);
  const std::vector<BackboneChain> chains = BuildBackboneChains(false);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(Numbers(chains[0]), (std::vector<int>{1, 2, 3, 4, 5, 6, 1}));
}

TEST_F(BackboneChains, ResiduesAreSortedAlongTheBackbone) {
  MoleculeNode* molecule = MoleculeOf(residues_[0]);
  // Shuffle: move 3 to the end, 20 to the front and 90 before 84.
  LinkNode(Number(3), molecule, kLinkAppend);
  LinkNode(Number(20), molecule, kLinkFirstChild);
  LinkNode(Number(90), Number(84), kLinkBefore);
  SortResiduesByBackbone(molecule);
  std::vector<int> order;
  for (TreeNode* n = molecule->firstChild; n != nullptr; n = n->nextSibling)
    order.push_back(static_cast<ResidueNode*>(n)->sequenceNumber);
  std::vector<int> expected;
  for (int i = 1; i <= 25; ++i) expected.push_back(i);
  for (int i = 83; i <= 99; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(FindFollowingResidue(Number(3)), Number(4));
  EXPECT_EQ(FindPrecedingResidue(Number(3)), Number(2));
  EXPECT_EQ(FindFollowingResidue(Number(99)), nullptr);
}

TEST_F(BackboneChains, ACyclicChainKeepsItsOrder) {
  Bond(Named(Number(25), "C"), Named(Number(1), "N"));
  MoleculeNode* molecule = MoleculeOf(residues_[0]);
  LinkNode(Number(83), Number(1), kLinkBefore);  // the second chain's head first
  SortResiduesByBackbone(GetWorkspace());
  std::vector<int> order;
  for (TreeNode* n = molecule->firstChild; n != nullptr; n = n->nextSibling)
    order.push_back(static_cast<ResidueNode*>(n)->sequenceNumber);
  // The 83-99 chain is put in order behind its head; the ring 1-25 stays.
  EXPECT_EQ(order.front(), 83);
  EXPECT_EQ(order[16], 99);
  EXPECT_EQ(order[17], 1);
  EXPECT_EQ(order.back(), 25);
}

TEST_F(BackboneChains, RunEndsAreFoundAlongTheResiduesOwnChain) {
  // Sheet 10-15 of the first piece, helix 87-90 of the second.
  AtomNode* inSheet = Named(Number(12), "CA");
  EXPECT_EQ(ResidueOf(FindRunStartAtom(inSheet)), Number(10));
  EXPECT_EQ(ResidueOf(FindRunEndAtom(inSheet)), Number(15));
  AtomNode* inHelix = Named(Number(88), "CA");
  EXPECT_EQ(ResidueOf(FindRunStartAtom(inHelix)), Number(87));
  EXPECT_EQ(ResidueOf(FindRunEndAtom(inHelix)), Number(90));
  // A residue of the second chain never answers an atom of the first, nor
  // none: the coil 83-86 starts at 83.
  EXPECT_EQ(ResidueOf(FindRunStartAtom(Named(Number(85), "N"))), Number(83));
  AtomNode* loose = NewAtom(MoleculeOf(residues_[0]), kC);
  EXPECT_EQ(FindRunStartAtom(loose), loose);
  EXPECT_EQ(FindRunEndAtom(loose), loose);
}

TEST_F(BackboneChains, NucleotidesLinkThroughPrimeAndStarNames) {
  MoleculeNode* molecule = NewMolecule(GetWorkspace(), "dna");
  for (const char* mark : {"'", "*"}) {
    auto* first = AllocateNodeOf<ResidueNode>(kResidueNodeType);
    auto* second = AllocateNodeOf<ResidueNode>(kResidueNodeType);
    LinkNode(first, molecule, kLinkAppend);
    LinkNode(second, molecule, kLinkAppend);
    first->residueKind = second->residueKind = kResidueNucleotide;
    AtomNode* o3 = NewAtom(first, kO);
    o3->nameOffset = InternString((std::string("O3") + mark).c_str());
    AtomNode* p = NewAtom(second, 15);
    p->nameOffset = InternString("P");
    Bond(o3, p);
    EXPECT_EQ(FindFollowingResidue(first), second) << mark;
    EXPECT_EQ(FindPrecedingResidue(second), first) << mark;
    EXPECT_EQ(FindResidueAtom(first, "O3*"), o3) << mark;
  }
}

}  // namespace
