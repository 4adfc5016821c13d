// The bridge between the workbench's native molecule text and the molecules
// of the chemistry library that reads and writes the foreign formats. The
// converter libraries are loaded into the workbench on their own, so the
// bridge reads and writes the text itself: only the records that carry
// chemistry (molecules, residues, atoms with their bonds, formal charges)
// cross; everything else of the text stays with the workbench.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace OpenBabel {
class OBMol;
}

namespace converters {

// One molecule of the chemistry library as native text: every connected
// fragment becomes a "mol" block of its own (a lone atom must stand alone),
// numbered from `*nextMolecule`. Partial charges cross only when the file
// carried them (`withCharges`); the library is never asked to invent them.
// The bonds of aromatic five- and six-rings cross as aromatic bonds, however
// the file wrote them, and a ring atom whose hydrogen the workbench could not
// count from aromatic bonds (a pyrrole nitrogen) gets that hydrogen as an
// atom. A flat drawing's stereo centres cross only where `wedged` (atom
// numbers from 1, when the format tells them) has a wedge drawn from them.
// False (with `error` set) for a molecule the native text cannot hold.
bool AppendKvnMolecules(OpenBabel::OBMol& molecule, bool withCharges, int* nextMolecule, std::string* text,
                        std::string* error, const std::set<unsigned>* wedged = nullptr);

// The single and double bonds of the bonds a file marked aromatic (atom
// numbers of the record, from 1), chosen so that every atom of them has its
// element's valence with its formal charge: the nitrogen of a pyrazolium or
// pyridinium ion takes a double bond, a neutral nitrogen with its hydrogen
// none. A ring atom drawn without its hydrogen (a pyrrole nitrogen) may go
// without a double bond and gets the hydrogen implied. False (with `error`
// naming the atoms) when no such choice exists: the molecule is not read with
// bonds other than those its drawing and charges give.
bool AssignKekuleBonds(OpenBabel::OBMol& molecule, const std::vector<std::pair<unsigned, unsigned>>& aromatic,
                       std::string* error);

// Empties a molecule, its residues first: the library empties it atom by
// atom, each taking itself out of its residue's lists, which costs the
// square of a residue's atoms (a 10,000-atom molecule in one residue took
// seconds).
void ClearMolecule(OpenBabel::OBMol& molecule);

// The molecules of a native text, one per "mol" block, with residues, atom
// names, elements, positions, partial and formal charges and bonds (aromatic
// bonds given alternating orders); the hydrogens the workbench would complete
// are implied. False (with `error` set) for a text whose records are damaged.
bool ReadKvnMolecules(const std::string& text, std::vector<OpenBabel::OBMol>* molecules, std::string* error);

}  // namespace converters
