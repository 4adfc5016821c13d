/*
 * Holds the ordered table of section and value names that drives the copying of machine settings
 * to a new user, and hands it out in two shapes. BuildTable assembles the runs, drawing on the
 * shared name lists for sections that hold the same parameters; CopiedSettingsTable builds that
 * table once, on first use, and CopiedSettingsRows flattens it into one row for each name. Nothing
 * here reads or writes the registry: the code yields names only. The shared lists are
 * namespace-scope vectors filled during start-up, so the first request for the table must not come
 * from another source file's static initialiser, which could run before them.
 */
#include "welkit/copied_settings.h"

namespace welkit {
namespace {

// Name lists that several parameter-set runs share.

// The AMBER parameter sets, names in upper case.
const std::vector<const char*> kAmberSetUpper = {
    "FILEFORMAT",        "1-4ELECTROSTATICSCALE", "QUADRATICBEND",       "DIELECTRICSCALE",
    "10-12PAIRHBOND",    "6-12ATOMVDWFORMAT",     "DIELECTRIC",          "6-12PAIRVDWFORMAT",
    "1-4VANDERWAALSSCALE", "6-12ATOMVDW",         "FOURIERIMPTORSION",   "QUADRATICSTRETCH",
    "6-12PAIRVDW",       "FOURIERTORSION",
};

// The AMBER parameter sets, names in mixed case; the "ambers" set spells one
// of them differently.
std::vector<const char*> AmberSetMixed(const char* improperTorsion) {
  // The argument goes in eleventh, between FourierTorsion and 6-12AtomVDW, and only its pointer is
  // stored. It therefore has to outlive the table, which the string literals passed by BuildTable
  // do. Apart from letter case and order, these are the same fourteen names as in kAmberSetUpper,
  // so a name added to one list belongs in the other too.
  return {"FileFormat",        "Dielectric",        "DielectricScale",   "1-4ElectrostaticScale",
          "1-4vanderWaalsScale", "6-12AtomVDWFormat", "6-12PairVDWFormat", "QuadraticStretch",
          "QuadraticBend",     "FourierTorsion",    improperTorsion,     "6-12AtomVDW",
          "6-12PairVDW",       "10-12PairHBond"};
}

// The older BIO+ parameter sets.
const std::vector<const char*> kBioSet = {
    "FileFormat",        "Dielectric",        "DielectricScale",  "1-4ElectrostaticScale",
    "6-12AtomVDWFormat", "6-12PairVDWFormat", "QuadraticStretch", "QuadraticBend",
    "FourierTorsion",    "QuadraticImpTorsion", "6-12AtomVDW",    "6-12PairVDW",
    "6-12Atom14VDW",
};

// The CHARMM parameter sets: the BIO+ names with the Urey-Bradley term.
const std::vector<const char*> kCharmmSet = {
    "FileFormat",        "Dielectric",          "DielectricScale",    "1-4ElectrostaticScale",
    "6-12AtomVDWFormat", "6-12PairVDWFormat",   "QuadraticStretch",   "QuadraticBend",
    "FourierTorsion",    "QuadraticImpTorsion", "UreyBradleyStretch", "6-12AtomVDW",
    "6-12PairVDW",       "6-12Atom14VDW",
};

// Appends the runs one by one, and the order of the calls is the order of copying, so a new run
// goes where its values should be copied. Neighbouring string literals join in C++: a comma lost
// between two names compiles without an error and leaves one merged name that matches neither
// value. Section and name pointers are stored as they are, hence everything passed in is a
// literal.
std::vector<CopiedSettingsRun> BuildTable() {
  std::vector<CopiedSettingsRun> runs;
  // A value is identified by section and name together. FileFormat, for instance, is listed here
  // and again under orvel+, amber, bio+, opls and others, and each of those is a separate value.
  runs.push_back(
      {"Preferences",
       {"UseCustomMenu",        "CustomMenuFile",          "ButtonRotationAngle",     "ButtonZRotationAngle",
        "DraggingRotationAngle", "DraggingZRotationAngle", "ButtonTranslateStep",     "ButtonZTranslateStep",
        "DraggingZTranslateStep", "ButtonClippingStep",    "DraggingClippingStep",    "ButtonZoomStep",
        "DraggingZoomStep",     "MouseMode",               "MultipleSelections",      "SelectSphere",
        "SelectLevel",          "FastTranslate",           "TranslateMolecules",      "DefaultAtomicNumber",
        "ExplicitHydrogens",    "AllowIons",               "HydrogenBondDistance",    "HydrogenBondAngle",
        "Perspective",          "HydrogenShown",           "MultipleBondShown",       "HBondShown",
        "IsosurfaceType",       "StickPixelWidth",         "BallsRadius",             "BallsCylindersRadius",
        "CylindersRadius",      "BackgroundColor",         "AtomColor",               "SelectionColor",
        "DefaultAtomLabels",    "DefaultResidueLabels",    "CPKNumberOfRings",        "CPKMaxDoubleBufferAtoms",
        "DotSurfaceAngle",      "BondSpacingDisplayRatio", "WallEyedStereo",          "FillPDBRecords",
        "WritePDBHydrogens",    "WritePDBConnect",         "SaveVelocities",          "PrinterBackgroundWhite",
        "ToolHelpPopup",        "FileFormat",              "PlotInterpPoints",        "PlotOutliersEliminated",
        "ShadedBalls",          "ShadedCPK",               "HighlightedBalls",        "HighlightedCPK",
        "UseSockets",           "AnnotationColor",         "AromRingsShown",          "ColorCylindersByElement",
        "UseAsyncTrans",        "SecondaryStructureShown", "RenderUsingOpenGL",       "User1Color",
        "User1Text",            "User2Color",              "User2Text",               "User3Color",
        "User3Text",            "User4Color",              "User4Text"}});
  runs.push_back(
      {"Compute",
       {"Optimizer",          "RMSGradientCriterion",   "HeatTime",
        "RunTime",            "CoolTime",               "TimeStep",
        "StartingTemperature", "SimulationTemperature", "FinalTemperature",
        "TemperatureStep",    "ConstantTemperature",    "TemperatureRelaxationTime",
        "Restart",            "DataFrequency",          "RefreshFrequency",
        "SnapShotFrequency",  "AveragesFrequency",      "SCFConvergence",
        "SCFIteration",       "Qpt",                    "Orbital",
        "HorizontalGrid",     "VerticalGrid",           "GraphContours",
        "UHF",                "ExcitedState",           "AccelerateConvergence",
        "HuckelConstant",     "HuckelScalingFactor",    "Weight",
        "DOrbitalsSecondRow", "BetaOrbitals",           "ConfigurationInteraction",
        "QuantumLevelShift",  "CICriterion",            "CIOccupied",
        "CIUnoccupied",       "CIExcitationEnergy",     "QuantumMultiplicity",
        "MolecularMechanicsMethod", "SemiEmpiricalMethod", "CalculationMethod",
        "MechanicsPrintLevel", "QuantumPrintLevel",     "WarningType",
        "DynamicsGraphOnset", "AnimateVibrations",      "IRAnimateAmplitude",
        "IRAnimateSteps",     "UseSmallDensityCutoff",  "SmallDensityCutoff",
        "MechanicsComponentFlags", "Zindo1PiPi",        "Zindo1SigmaSigma",
        "ZindoSPiPi",         "ZindoSSigmaSigma",       "PerturbationMethod",
        "AnnotationFilled",   "AnnotationLayerHidden",  "AnnotationLayerInFront",
        "AuxilliaryBasis",    "CorrelationFunctional",  "ElectricFieldDirection",
        "ElectricFieldStrength", "ExchangeFunctional",  "MagneticFieldDirection",
        "MagneticFieldStrength", "ReadHCTHCoefficients", "StateToOptimize",
        "ZandorVersion",      "UseAuxilliaryBasis",     "UseElectricField",
        "UseMagneticField",   "UseMullikanApproximationToDensity", "CIStateToOptimize"}});
  runs.push_back(
      {"Network",
       {"Networking", "BackendCommunications", "BackendEthernetServer", "BackendUserId", "BackendNodes"}});
  // The spaces belong to the value names; "MDL MOL" is one name, not two.
  runs.push_back({"Filter", {"MDL MOL", "MOPAC Z-Matrix", "Tripos MOL2", "ChemDraw CHM"}});
  // A run covers only the values directly under its section. The key below it, orvel+\orvelplus,
  // needs the run of its own that follows, because nothing here descends into sub-keys.
  runs.push_back({"orvel+", {"CurrentFiles", "AtomTypeMass", "FileFormat", "CustomNames"}});
  runs.push_back({"orvel+\\orvelplus",
                  {"FileFormat", "ORVElectrostatics", "ORVStretch", "ORVBend", "ORVBend4", "ORVBend3", "ORVOOPBend",
                   "ORVStretchBend", "ORVTorsion", "ORVTorsion4", "ORVAtomVDW", "ORVPairVDW", "ORVCubicStretch"}});
  runs.push_back({"amber",
                  {"FILEFORMAT", "CUSTOMNAMES", "AMBER94CURRENTFILES", "MMVERSIONIDITEM", "CURRENTFILES",
                   "AMBER94ATOMTYPEMASS", "ATOMTYPEMASS"}});
  // Each run receives its own copy of the shared vector, so the five sections give 5 x 14 = 70
  // rows. The loop variable points at literals, which is why its pointer may be kept after the
  // loop ends.
  for (const char* set : {"amber\\amber2", "amber\\amber3", "amber\\ambers", "amber\\amber94", "amber\\amber96"})
    runs.push_back({set, kAmberSetUpper});
  // The same fourteen names as kAmberSetUpper, written out in sorted order. Unlike the five sets
  // above, this section has no mixed-case run later on.
  runs.push_back({"amber\\amber99",
                  {"1-4ELECTROSTATICSCALE", "1-4VANDERWAALSSCALE", "10-12PAIRHBOND", "6-12ATOMVDW",
                   "6-12ATOMVDWFORMAT", "6-12PAIRVDW", "6-12PAIRVDWFORMAT", "DIELECTRIC", "DIELECTRICSCALE",
                   "FILEFORMAT", "FOURIERIMPTORSION", "FOURIERTORSION", "QUADRATICBEND", "QUADRATICSTRETCH"}});
  runs.push_back({"bio+",
                  {"CurrentFiles", "AtomTypeMass", "FileFormat", "CustomNames", "MMVersionIdItem",
                   "Charmm22AtomTypeMass", "Charmm22CurrentFiles"}});
  for (const char* set : {"bio+\\bio83", "bio+\\bio85", "bio+\\charmm19"}) runs.push_back({set, kBioSet});
  for (const char* set : {"bio+\\charmm22", "bio+\\charmm27"}) runs.push_back({set, kCharmmSet});
  runs.push_back({"opls", {"CurrentFiles", "AtomTypeMass", "FileFormat", "CustomNames"}});
  // The names of AmberSetMixed without 10-12PairHBond, thirteen in all.
  runs.push_back({"opls\\opls",
                  {"FileFormat", "Dielectric", "DielectricScale", "1-4ElectrostaticScale", "1-4vanderWaalsScale",
                   "6-12AtomVDWFormat", "6-12PairVDWFormat", "QuadraticStretch", "QuadraticBend", "FourierTorsion",
                   "FourierImpTorsion", "6-12AtomVDW", "6-12PairVDW"}});
  // Here the value names are the basis set names themselves. Characters such as *, +, / and
  // parentheses are ordinary in a value name; only the backslash separates keys, and only in a
  // section path.
  runs.push_back(
      {"BasisSet",
       {"STO-1G",       "STO-1G*",      "STO-2G",       "STO-2G*",      "STO-3G",       "STO-3G*",
        "STO-4G",       "STO-4G*",      "STO-5G",       "STO-5G*",      "STO-6G",       "STO-6G*",
        "3-21G",        "3-21G*",       "3-21G**",      "4-21G",        "4-21G*",       "4-21G**",
        "4-31G",        "4-31G*",       "4-31G**",      "5-31G",        "5-31G*",       "5-31G**",
        "6-21G",        "6-21G*",       "6-21G**",      "6-311G",       "6-311G*",      "6-311G**",
        "6-31G",        "6-31G*",       "6-31G**",      "3-21++G**",    "3-21++G*",     "3-21++G",
        "6-31+G*",      "6-31++G",      "6-31++G*",     "6-31++G**",    "6-311+G*",     "6-311++G**",
        "6-311++g2d2p", "aug-cc-pVDZ",  "aug-cc-pCV5Z", "aug-cc-pCVDZ", "aug-cc-pCVQZ", "aug-cc-pCVTZ",
        "aug-cc-pV5Z",  "aug-cc-pVQZ",  "aug-cc-pVTZ",  "cc-pCV5Z",     "cc-pCVDZ",     "cc-pCVQZ",
        "cc-pCVTZ",     "cc-pV5Z",      "cc-pVDZ",      "cc-pVQZ",      "cc-pVTZ",      "DGauss A1C",
        "DZ (Dunning)", "SV",           "TZ (Dunning)", "Ahlrichs TZV", "Ahlrichs VDZ", "Ahlrichs VTZ",
        "D95",          "D95*",         "D95**",        "DZVP",         "DZVP2",        "TZVP",
        "DZP",          "pVDZ",         "721/51/1*",    "7111/411/1*"}});
  runs.push_back({"zandor", {"AtomTypeMass", "CurrentFiles", "CustomNames", "FileFormat"}});
  // ABPFile appears under both zandor\default and zandor\zandor; the differing sections make them
  // two values.
  runs.push_back({"zandor\\default", {"ABPFile"}});
  runs.push_back({"zandor\\zandor", {"ABPFile"}});
  runs.push_back({"AbInitio",
                  {"2ElectronBufferSize", "2ElectronCutoff", "CalculateGradient", "DirectSCF", "FiveDOrbitals",
                   "GaussSCFConvergence", "IntegralFormat", "MOInitialGuess", "MP2CorrelationEnergy",
                   "MP2FrozenCore"}});
  // From here to the end come the mixed-case repeats of amber and five of its sets. They add 7 + 5
  // x 14 = 77 rows that name values already listed above.
  runs.push_back({"amber",
                  {"CurrentFiles", "FileFormat", "CustomNames", "MMVersionIditem", "AtomTypeMass",
                   "Amber94AtomTypeMass", "Amber94CurrentFiles"}});
  runs.push_back({"amber\\amber2", AmberSetMixed("FourierImpTorsion")});
  runs.push_back({"amber\\amber3", AmberSetMixed("FourierImpTorsion")});
  // The capital O in the argument is the only difference from the other four calls. It still names
  // the same value as long as names are compared without case; an exact comparison would treat it
  // as another one.
  runs.push_back({"amber\\ambers", AmberSetMixed("FourierImpTOrsion")});
  runs.push_back({"amber\\amber94", AmberSetMixed("FourierImpTorsion")});
  runs.push_back({"amber\\amber96", AmberSetMixed("FourierImpTorsion")});
  return runs;
}

}  // namespace

// The reference stays valid until the program's static objects are destroyed, and every call
// returns the same table.
const std::vector<CopiedSettingsRun>& CopiedSettingsTable() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const std::vector<CopiedSettingsRun> table = BuildTable();
  return table;
}

// Pairs each name with the section of its run, keeping the order of runs and of names within them.
// The Network run, for example, becomes five rows, from Network/Networking to
// Network/BackendNodes. Repeated runs are not merged, so a consumer meets the amber values twice.
// A run without names would give no row. Each call builds a new vector whose strings are copies,
// so the caller may change it without touching the table.
std::vector<CopiedSetting> CopiedSettingsRows() {
  std::vector<CopiedSetting> rows;
  for (const CopiedSettingsRun& run : CopiedSettingsTable())
    for (const char* name : run.names) rows.push_back({run.section, name});
  return rows;
}

}  // namespace welkit
