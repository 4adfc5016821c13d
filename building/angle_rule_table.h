// Made by tools/building/make_angle_rules.py from RDKit's MMFF94 (python3-rdkit);
// do not edit. Each value is the angle at the lowest MMFF94 minimum of the
// model molecule named above its rows.
#pragma once

#include "building/angle_rule_kinds.h"
#include "building/building_namespace.h"

namespace building {

inline constexpr TableAngle kTableAngles[] = {
    // formaldehyde: O=C
    {AngleCentre::kCarbonyl, {AngleEnd::kHydrogen, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kHydrogen, 115.6},
    {AngleCentre::kCarbonyl, {AngleEnd::kHydrogen, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kOxo, 122.2},
    // acetaldehyde: CC=O
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kHydrogen, 115.6},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 123.4},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kOxo, 121.0},
    // acetone, ketones: CC(C)=O
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kAlkyl, 116.8},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 121.6},
    // benzaldehyde: O=Cc1ccccc1
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kHydrogen, 116.5},
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxo, 122.2},
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kOxo, 121.3},
    // acetophenone, enones: CC(=O)c1ccccc1
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kEne, 119.0},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 121.0},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxo, 120.0},
    // benzophenone: O=C(c1ccccc1)c1ccccc1
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kEne, 121.6},
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxo, 119.2},
    // biacetyl, 1,2-diketones: CC(=O)C(C)=O
    {AngleCentre::kCarbonyl, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kAlkyl, 116.4},
    {AngleCentre::kCarbonyl, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kOxo, 119.7},
    {AngleCentre::kCarbonyl, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 123.9},
    // formic acid: OC=O
    {AngleCentre::kOxygen, {AngleEnd::kAcyl, AngleEnd::kHydrogen, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kHydrogen, 104.3},
    {AngleCentre::kCarbonyl, {AngleEnd::kHydrogen, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kHydroxyl, 111.5},
    {AngleCentre::kCarbonyl, {AngleEnd::kHydrogen, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kOxo, 126.7},
    {AngleCentre::kCarbonyl, {AngleEnd::kHydrogen, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydroxyl, AngleEnd::kOxo, 121.8},
    // acetic acid: CC(=O)O
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kHydroxyl, 112.4},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 126.6},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydroxyl, AngleEnd::kOxo, 121.0},
    // benzoic acid, conjugated acids: OC(=O)c1ccccc1
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kHydroxyl, 112.9},
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxo, 125.9},
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydroxyl, AngleEnd::kOxo, 121.2},
    // methyl formate: COC=O
    {AngleCentre::kOxygen, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kAlkyl, 113.8},
    {AngleCentre::kCarbonyl, {AngleEnd::kEther, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEther, AngleEnd::kHydrogen, 109.0},
    {AngleCentre::kCarbonyl, {AngleEnd::kEther, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEther, AngleEnd::kOxo, 126.6},
    {AngleCentre::kCarbonyl, {AngleEnd::kEther, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kOxo, 124.4},
    // methyl acetate, esters and lactones: CC(=O)OC
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kEther, 110.0},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 124.4},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEther, AngleEnd::kOxo, 125.6},
    // methyl benzoate, conjugated esters: COC(=O)c1ccccc1
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kEther, 110.7},
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxo, 123.6},
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEther, AngleEnd::kOxo, 125.7},
    // formate: [O-]C=O
    {AngleCentre::kCarbonyl, {AngleEnd::kHydrogen, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kOxide, 114.5},
    {AngleCentre::kCarbonyl, {AngleEnd::kHydrogen, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kOxo, 114.5},
    {AngleCentre::kCarbonyl, {AngleEnd::kHydrogen, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kOxide, AngleEnd::kOxo, 131.0},
    // acetate: CC(=O)[O-]
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxide, 114.8},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 115.3},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kOxide, AngleEnd::kOxo, 129.9},
    // benzoate: [O-]C(=O)c1ccccc1
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxide, 117.2},
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxo, 117.2},
    {AngleCentre::kCarbonyl, {AngleEnd::kEne, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kOxide, AngleEnd::kOxo, 125.6},
    // N-methylformamide: CNC=O
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kAlkyl, 122.4},
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kHydrogen, 118.5},
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kHydrogen, 119.1},
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kHydrogen, 111.7},
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kOxo, 125.9},
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kHydrogen, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kOxo, 122.4},
    // N-methylacetamide, amides and lactams: CNC(C)=O
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kAmino, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kAmino, 114.1},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kAmino, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 122.1},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kAmino, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kOxo, 123.8},
    // N-methylbenzamide: CNC(=O)c1ccccc1
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kEne, 116.3},
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kOxo, 123.4},
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxo, 120.3},
    // urea: NC(N)=O
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kAmino, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kAmino, 113.0},
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kAmino, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kOxo, 123.5},
    // methyl carbamate: COC(N)=O
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kEther, 109.9},
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kOxo, 123.6},
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEther, AngleEnd::kOxo, 126.5},
    // carbamic acid: NC(=O)O
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kHydroxyl, 110.4},
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kOxo, 127.0},
    {AngleCentre::kCarbonyl, {AngleEnd::kAmino, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kHydroxyl, AngleEnd::kOxo, 122.6},
    // dimethyl carbonate: COC(=O)OC
    {AngleCentre::kCarbonyl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEther, AngleEnd::kEther, 108.2},
    {AngleCentre::kCarbonyl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEther, AngleEnd::kOxo, 125.9},
    // S-methyl thioacetate: CSC(C)=O
    {AngleCentre::kSulfur, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kAlkyl, 99.3},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kSulfurEnd, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 123.4},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kSulfurEnd, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kSulfurEnd, 114.1},
    {AngleCentre::kCarbonyl, {AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kSulfurEnd, AngleEnd::kNone}, AngleEnd::kOxo, AngleEnd::kSulfurEnd, 122.5},
    // acetic anhydride: CC(=O)OC(C)=O
    {AngleCentre::kOxygen, {AngleEnd::kAcyl, AngleEnd::kAcyl, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kAcyl, 117.6},
    // phenyl acetate: CC(=O)Oc1ccccc1
    {AngleCentre::kOxygen, {AngleEnd::kAcyl, AngleEnd::kEne, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kEne, 115.2},
    // N,N-dimethylacetamide: CN(C)C(C)=O
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kAlkyl, 121.2},
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kAlkyl, 117.6},
    // acetanilide: CC(=O)Nc1ccccc1
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kEne, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kEne, 127.6},
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kEne, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kHydrogen, 116.7},
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kEne, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kHydrogen, 115.7},
    // N-methylacetanilide: CC(=O)N(C)c1ccccc1
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kAlkyl, 116.9},
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kEne, 125.9},
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kEne, 117.2},
    // diacetamide, imides: CC(=O)NC(C)=O
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAcyl, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kAcyl, 125.2},
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAcyl, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kHydrogen, 117.4},
    // N-methyldiacetamide: CC(=O)N(C)C(C)=O
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kAcyl, 124.8},
    {AngleCentre::kAmide, {AngleEnd::kAcyl, AngleEnd::kAcyl, AngleEnd::kAlkyl, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kAlkyl, 117.6},
    // N-methylpyrrolidone, lactams: CN1CCCC1=O
    {AngleCentre::kFiveRingAmide, {AngleEnd::kAlkyl, AngleEnd::kRingAcyl, AngleEnd::kRingCarbon, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kRingAcyl, 122.8},
    {AngleCentre::kFiveRingAmide, {AngleEnd::kAlkyl, AngleEnd::kRingAcyl, AngleEnd::kRingCarbon, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kRingCarbon, 121.7},
    // 2-pyrrolidinone: O=C1CCCN1
    {AngleCentre::kFiveRingAmide, {AngleEnd::kHydrogen, AngleEnd::kRingAcyl, AngleEnd::kRingCarbon, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kRingAcyl, 119.9},
    {AngleCentre::kFiveRingAmide, {AngleEnd::kHydrogen, AngleEnd::kRingAcyl, AngleEnd::kRingCarbon, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, 125.8},
    // 1-phenylpyrrolidin-2-one: O=C1CCCN1c1ccccc1
    {AngleCentre::kFiveRingAmide, {AngleEnd::kEne, AngleEnd::kRingAcyl, AngleEnd::kRingCarbon, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kRingAcyl, 126.5},
    {AngleCentre::kFiveRingAmide, {AngleEnd::kEne, AngleEnd::kRingAcyl, AngleEnd::kRingCarbon, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kRingCarbon, 122.6},
    // succinimide, imides: O=C1CCC(=O)N1
    {AngleCentre::kFiveRingAmide, {AngleEnd::kHydrogen, AngleEnd::kRingAcyl, AngleEnd::kRingAcyl, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kRingAcyl, 123.3},
    // N-methylsuccinimide: CN1C(=O)CCC1=O
    {AngleCentre::kFiveRingAmide, {AngleEnd::kAlkyl, AngleEnd::kRingAcyl, AngleEnd::kRingAcyl, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kRingAcyl, 123.5},
    // 1-acetylpyrrolidine, prolyl amides: CC(=O)N1CCCC1
    {AngleCentre::kFiveRingAmide, {AngleEnd::kAcyl, AngleEnd::kRingCarbon, AngleEnd::kRingCarbon, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kRingCarbon, 124.3},
    // propene: C=CC
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, 121.3},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kHydrogen, 117.4},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, 124.1},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, 119.2},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kHeavy, AngleEnd::kHydrogen, 116.7},
    // (Z)-2-butene: C/C=C\C
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavyCis, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHeavyCis, 127.9},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavyCis, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, 117.5},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavyCis, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kHeavyCis, AngleEnd::kHydrogen, 114.6},
    // isobutene: CC(C)=C
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kHeavy, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, 122.0},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kHeavy, AngleEnd::kNone}, AngleEnd::kHeavy, AngleEnd::kHeavy, 116.0},
    // 2-methyl-2-butene: CC(C)=CC
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kHeavyCis, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, 120.4},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kHeavyCis, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHeavyCis, 125.6},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kHeavyCis, AngleEnd::kNone}, AngleEnd::kHeavy, AngleEnd::kHeavyCis, 114.0},
    // 2,3-dimethyl-2-butene: CC(C)=C(C)C
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavyCis, AngleEnd::kHeavyCis, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHeavyCis, 123.9},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleCarbon, AngleEnd::kHeavyCis, AngleEnd::kHeavyCis, AngleEnd::kNone}, AngleEnd::kHeavyCis, AngleEnd::kHeavyCis, 112.2},
    // acrylic acid, conjugated carbonyls: C=CC(=O)O
    {AngleCentre::kAlkene, {AngleEnd::kAcyl, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kDoubleCarbon, 120.6},
    {AngleCentre::kAlkene, {AngleEnd::kAcyl, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kHydrogen, 117.6},
    {AngleCentre::kAlkene, {AngleEnd::kAcyl, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, 121.8},
    // (Z)-crotonic acid: C/C=C\C(=O)O
    {AngleCentre::kAlkene, {AngleEnd::kAcylCis, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAcylCis, AngleEnd::kDoubleCarbon, 126.4},
    {AngleCentre::kAlkene, {AngleEnd::kAcylCis, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kAcylCis, AngleEnd::kHydrogen, 114.7},
    {AngleCentre::kAlkene, {AngleEnd::kAcylCis, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, 118.9},
    // methacrylic acid: C=C(C)C(=O)O
    {AngleCentre::kAlkene, {AngleEnd::kAcyl, AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kDoubleCarbon, 122.0},
    {AngleCentre::kAlkene, {AngleEnd::kAcyl, AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kNone}, AngleEnd::kAcyl, AngleEnd::kHeavy, 115.3},
    {AngleCentre::kAlkene, {AngleEnd::kAcyl, AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHeavy, 122.7},
    // (E)-acetaldoxime: C/C=N/O
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, 120.9},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleNitrogen, AngleEnd::kHydrogen, 122.1},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kHeavy, AngleEnd::kHydrogen, 117.0},
    {AngleCentre::kImine, {AngleEnd::kDoubleCarbon, AngleEnd::kHydroxyl, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHydroxyl, 108.8},
    {AngleCentre::kOxygen, {AngleEnd::kHydrogen, AngleEnd::kImino, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kImino, 102.3},
    // (Z)-acetaldoxime: C/C=N\O
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavyCis, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleNitrogen, AngleEnd::kHeavyCis, 127.2},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavyCis, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kDoubleNitrogen, AngleEnd::kHydrogen, 117.0},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavyCis, AngleEnd::kHydrogen, AngleEnd::kNone}, AngleEnd::kHeavyCis, AngleEnd::kHydrogen, 115.8},
    // acetone oxime: CC(C)=NO
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, AngleEnd::kHeavyCis, AngleEnd::kNone}, AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, 118.4},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, AngleEnd::kHeavyCis, AngleEnd::kNone}, AngleEnd::kDoubleNitrogen, AngleEnd::kHeavyCis, 124.1},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, AngleEnd::kHeavyCis, AngleEnd::kNone}, AngleEnd::kHeavy, AngleEnd::kHeavyCis, 117.5},
    // acetone imine: CC(C)=N
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, AngleEnd::kHeavy, AngleEnd::kNone}, AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, 120.9},
    {AngleCentre::kAlkene, {AngleEnd::kDoubleNitrogen, AngleEnd::kHeavy, AngleEnd::kHeavy, AngleEnd::kNone}, AngleEnd::kHeavy, AngleEnd::kHeavy, 118.2},
    {AngleCentre::kImine, {AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kHydrogen, 111.2},
    // cyclopropane: C1CC1
    {AngleCentre::kThreeRing, {AngleEnd::kHydrogen, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingCarbon}, AngleEnd::kHydrogen, AngleEnd::kHydrogen, 114.3},
    {AngleCentre::kThreeRing, {AngleEnd::kHydrogen, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingCarbon}, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, 118.0},
    // methylcyclopropane: CC1CC1
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingCarbon}, AngleEnd::kHeavy, AngleEnd::kHydrogen, 111.8},
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingCarbon}, AngleEnd::kHeavy, AngleEnd::kRingCarbon, 120.3},
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingCarbon}, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, 117.8},
    // 1,1-dimethylcyclopropane: CC1(C)CC1
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHeavy, AngleEnd::kRingCarbon, AngleEnd::kRingCarbon}, AngleEnd::kHeavy, AngleEnd::kHeavy, 114.4},
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHeavy, AngleEnd::kRingCarbon, AngleEnd::kRingCarbon}, AngleEnd::kHeavy, AngleEnd::kRingCarbon, 118.0},
    // oxirane: C1CO1
    {AngleCentre::kThreeRing, {AngleEnd::kHydrogen, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHydrogen, AngleEnd::kHydrogen, 115.0},
    {AngleCentre::kThreeRing, {AngleEnd::kHydrogen, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, 118.5},
    {AngleCentre::kThreeRing, {AngleEnd::kHydrogen, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHydrogen, AngleEnd::kRingHetero, 117.5},
    // methyloxirane, epoxides: CC1CO1
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHeavy, AngleEnd::kHydrogen, 113.7},
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHeavy, AngleEnd::kRingCarbon, 121.3},
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHeavy, AngleEnd::kRingHetero, 114.5},
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, 119.4},
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHydrogen, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHydrogen, AngleEnd::kRingHetero, 118.2},
    // 2,2-dimethyloxirane: CC1(C)CO1
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHeavy, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHeavy, AngleEnd::kHeavy, 117.1},
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHeavy, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHeavy, AngleEnd::kRingCarbon, 119.6},
    {AngleCentre::kThreeRing, {AngleEnd::kHeavy, AngleEnd::kHeavy, AngleEnd::kRingCarbon, AngleEnd::kRingHetero}, AngleEnd::kHeavy, AngleEnd::kRingHetero, 113.7},
    // nitromethane: C[N+](=O)[O-]
    {AngleCentre::kNitro, {AngleEnd::kAlkyl, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxide, 117.0},
    {AngleCentre::kNitro, {AngleEnd::kAlkyl, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 117.0},
    {AngleCentre::kNitro, {AngleEnd::kAlkyl, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kOxide, AngleEnd::kOxo, 126.0},
    // nitrobenzene: [O-][N+](=O)c1ccccc1
    {AngleCentre::kNitro, {AngleEnd::kEne, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxide, 117.8},
    {AngleCentre::kNitro, {AngleEnd::kEne, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxo, 117.8},
    {AngleCentre::kNitro, {AngleEnd::kEne, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kOxide, AngleEnd::kOxo, 124.4},
    // N-methyl imine: CN=C(C)C
    {AngleCentre::kImine, {AngleEnd::kAlkyl, AngleEnd::kDoubleCarbon, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kDoubleCarbon, 118.5},
    // N-phenyl imine: CC(C)=Nc1ccccc1
    {AngleCentre::kImine, {AngleEnd::kDoubleCarbon, AngleEnd::kEne, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kEne, 119.6},
    // acetone O-methyloxime: CON=C(C)C
    {AngleCentre::kOxygen, {AngleEnd::kAlkyl, AngleEnd::kImino, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kImino, 108.4},
    {AngleCentre::kImine, {AngleEnd::kDoubleCarbon, AngleEnd::kEther, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kEther, 111.1},
    // acetone hydrazone: CC(C)=NN
    {AngleCentre::kImine, {AngleEnd::kAmino, AngleEnd::kDoubleCarbon, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAmino, AngleEnd::kDoubleCarbon, 117.7},
    // azomethane: C/N=N/C
    {AngleCentre::kImine, {AngleEnd::kAlkyl, AngleEnd::kDoubleNitrogen, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kDoubleNitrogen, 111.8},
    // azobenzene: c1ccc(/N=N/c2ccccc2)cc1
    {AngleCentre::kImine, {AngleEnd::kDoubleNitrogen, AngleEnd::kEne, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kDoubleNitrogen, AngleEnd::kEne, 110.7},
    // acetone azine: CC(C)=NN=C(C)C
    {AngleCentre::kImine, {AngleEnd::kDoubleCarbon, AngleEnd::kImino, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kDoubleCarbon, AngleEnd::kImino, 113.5},
    // methanol: CO
    {AngleCentre::kOxygen, {AngleEnd::kAlkyl, AngleEnd::kHydrogen, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kHydrogen, 107.1},
    // dimethyl ether: COC
    {AngleCentre::kOxygen, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kAlkyl, 111.5},
    // anisole, aryl and vinyl ethers: COc1ccccc1
    {AngleCentre::kOxygen, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kEne, 116.8},
    // phenol: Oc1ccccc1
    {AngleCentre::kOxygen, {AngleEnd::kEne, AngleEnd::kHydrogen, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kHydrogen, 108.5},
    // diphenyl ether: c1ccc(Oc2ccccc2)cc1
    {AngleCentre::kOxygen, {AngleEnd::kEne, AngleEnd::kEne, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kEne, 117.3},
    // dimethyl peroxide: COOC
    {AngleCentre::kOxygen, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kEther, 105.4},
    // trimethyl phosphate: COP(=O)(OC)OC
    {AngleCentre::kOxygen, {AngleEnd::kAlkyl, AngleEnd::kPhosphorus, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kPhosphorus, 116.4},
    {AngleCentre::kPhosphoryl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo}, AngleEnd::kEther, AngleEnd::kEther, 103.3},
    {AngleCentre::kPhosphoryl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo}, AngleEnd::kEther, AngleEnd::kOxo, 115.1},
    // methyl methanesulfonate: COS(C)(=O)=O
    {AngleCentre::kOxygen, {AngleEnd::kAlkyl, AngleEnd::kSulfurEnd, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kSulfurEnd, 117.0},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kEther, 97.2},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kOxo, 108.8},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kEther, AngleEnd::kOxo, 108.6},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kOxo, AngleEnd::kOxo, 122.0},
    // dimethyl sulfate: COS(=O)(=O)OC
    {AngleCentre::kSulfonyl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kEther, AngleEnd::kEther, 102.7},
    {AngleCentre::kSulfonyl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kEther, AngleEnd::kOxo, 107.9},
    {AngleCentre::kSulfonyl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kOxo, AngleEnd::kOxo, 120.9},
    // methanesulfonic acid: CS(=O)(=O)O
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kHydroxyl, 98.0},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kOxo, 109.6},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kHydroxyl, AngleEnd::kOxo, 107.0},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kHydroxyl, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kOxo, AngleEnd::kOxo, 122.7},
    {AngleCentre::kOxygen, {AngleEnd::kHydrogen, AngleEnd::kSulfurEnd, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kHydrogen, AngleEnd::kSulfurEnd, 107.8},
    // methanethiol: CS
    {AngleCentre::kSulfur, {AngleEnd::kAlkyl, AngleEnd::kHydrogen, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kHydrogen, 96.6},
    // dimethyl sulfide: CSC
    {AngleCentre::kSulfur, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kAlkyl, 98.6},
    // thioanisole, aryl and vinyl sulfides: CSc1ccccc1
    {AngleCentre::kSulfur, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kEne, 99.9},
    // thiophenol: Sc1ccccc1
    {AngleCentre::kSulfur, {AngleEnd::kEne, AngleEnd::kHydrogen, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kHydrogen, 96.6},
    // diphenyl sulfide: c1ccc(Sc2ccccc2)cc1
    {AngleCentre::kSulfur, {AngleEnd::kEne, AngleEnd::kEne, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kEne, 102.0},
    // dimethyl disulfide: CSSC
    {AngleCentre::kSulfur, {AngleEnd::kAlkyl, AngleEnd::kSulfurEnd, AngleEnd::kNone, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kSulfurEnd, 101.9},
    // dimethyl sulfoxide: CS(C)=O
    {AngleCentre::kSulfinyl, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kAlkyl, 95.8},
    {AngleCentre::kSulfinyl, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 107.5},
    // methyl phenyl sulfoxide: CS(=O)c1ccccc1
    {AngleCentre::kSulfinyl, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kEne, 97.0},
    {AngleCentre::kSulfinyl, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kAlkyl, AngleEnd::kOxo, 107.2},
    {AngleCentre::kSulfinyl, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kNone}, AngleEnd::kEne, AngleEnd::kOxo, 106.1},
    // dimethyl sulfone: CS(C)(=O)=O
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kAlkyl, 103.0},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kOxo, 107.8},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kOxo, AngleEnd::kOxo, 121.0},
    // methyl phenyl sulfone: CS(=O)(=O)c1ccccc1
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kEne, 103.2},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kOxo, 108.1},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kEne, AngleEnd::kOxo, 107.7},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kOxo, AngleEnd::kOxo, 120.8},
    // methanesulfonamide: CS(N)(=O)=O
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kAmino, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kAmino, 101.8},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kAmino, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kOxo, 109.5},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kAmino, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAmino, AngleEnd::kOxo, 105.7},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kAmino, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kOxo, AngleEnd::kOxo, 122.5},
    // benzenesulfonamide: NS(=O)(=O)c1ccccc1
    {AngleCentre::kSulfonyl, {AngleEnd::kAmino, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAmino, AngleEnd::kEne, 102.0},
    {AngleCentre::kSulfonyl, {AngleEnd::kAmino, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAmino, AngleEnd::kOxo, 105.9},
    {AngleCentre::kSulfonyl, {AngleEnd::kAmino, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kEne, AngleEnd::kOxo, 109.3},
    {AngleCentre::kSulfonyl, {AngleEnd::kAmino, AngleEnd::kEne, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kOxo, AngleEnd::kOxo, 122.4},
    // methanesulfonate: CS(=O)(=O)[O-]
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kOxide, 103.0},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kOxo, 103.0},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kOxide, AngleEnd::kOxo, 115.1},
    {AngleCentre::kSulfonyl, {AngleEnd::kAlkyl, AngleEnd::kOxide, AngleEnd::kOxo, AngleEnd::kOxo}, AngleEnd::kOxo, AngleEnd::kOxo, 115.1},
    // dimethyl methylphosphonate: COP(C)(=O)OC
    {AngleCentre::kPhosphoryl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kEther, 104.4},
    {AngleCentre::kPhosphoryl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kOxo, 115.4},
    {AngleCentre::kPhosphoryl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo}, AngleEnd::kEther, AngleEnd::kEther, 102.6},
    {AngleCentre::kPhosphoryl, {AngleEnd::kAlkyl, AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxo}, AngleEnd::kEther, AngleEnd::kOxo, 114.3},
    // trimethylphosphine oxide: CP(C)(C)=O
    {AngleCentre::kPhosphoryl, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kAlkyl, 105.7},
    {AngleCentre::kPhosphoryl, {AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kAlkyl, AngleEnd::kOxo}, AngleEnd::kAlkyl, AngleEnd::kOxo, 113.0},
    // dimethyl phosphate: COP(=O)([O-])OC
    {AngleCentre::kPhosphoryl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxide, AngleEnd::kOxo}, AngleEnd::kEther, AngleEnd::kEther, 98.8},
    {AngleCentre::kPhosphoryl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxide, AngleEnd::kOxo}, AngleEnd::kEther, AngleEnd::kOxide, 108.6},
    {AngleCentre::kPhosphoryl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxide, AngleEnd::kOxo}, AngleEnd::kEther, AngleEnd::kOxo, 108.6},
    {AngleCentre::kPhosphoryl, {AngleEnd::kEther, AngleEnd::kEther, AngleEnd::kOxide, AngleEnd::kOxo}, AngleEnd::kOxide, AngleEnd::kOxo, 121.4},
};

}  // namespace building
