// The project file (".qlpj"): the whole content of the sequence workspace in
// the XML dialect of xml_io.h. Each object writes itself as one element;
// references between objects are stored as registry ids, so reading runs
// twice over the file: pass 0 creates the objects and gives them the ids the
// file stores, pass 1 turns the stored ids into pointers.
//
//   <xml version="1.0" standalone="yes">
//     <Project>
//       <Sequences>  <Sequence ID prop_* Label Header IsActive Residues/> ...
//       <MSAs Current>  <MSA ID prop_* Label IsBaseMSA> <MSAString ID prop_* Residues
//                       BaseSequence BaseMSA IsVirtual/> ... </MSA> ...
//       <PhyloTrees Current>  <PhyloTree ID prop_* Label BaseMSA UnRooted>
//                             <PhyloNode ID prop_* name BranchWeight BaseSequence
//                                        node_index fame_index> children </PhyloNode>
#pragma once

#include <string>

#include "sequence/object_model.h"

namespace sequence {

class XmlReader;
class XmlWriter;

// ID, then one "prop_" attribute per script-set bag attribute (values joined
// with "/"; a "/" inside a value is written as a reference).
void WritePropAttributes(const QLObject& object, XmlWriter& writer);
// ID moves the object to the stored id; "prop_" attributes set the named
// attribute through the object's own Set.
void ReadPropAttributes(QLObject& object, XmlReader& reader);

// Saves the workspace (making a project first when there is none). False
// when the file could not be written; a box has said why.
bool SaveProjectFile(const std::string& path);
// Replaces the workspace by the file's content. False when the file could
// not be read (a box has said so); a file that is not a project reads nothing.
bool OpenProjectFile(const std::string& path);
// Appends the file's content to the workspace.
bool MergeProjectFile(const std::string& path);

// The same over texts in memory (tests, and the fuzz entry).
std::string ProjectText();
// False when the text was damaged (the part before the damage was read).
bool OpenProjectText(const std::string& text);
bool MergeProjectText(const std::string& text);

}  // namespace sequence
