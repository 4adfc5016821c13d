// The numbered texts of atom typing and the parameter sets: messages, word
// lists and the file names kept in the string library.
#pragma once

#include <cstdint>

// ---- Word lists and file names ---------------------------------------------------------

inline constexpr int32_t kForceFieldNamesList = 8528;     // the seven force-field names
inline constexpr int32_t kTypeTableFilesList = 8496;      // default atom-type table per kind
inline constexpr int32_t kTypeTableFormatsList = 8512;    // its default format per kind
inline constexpr int32_t kSemiEmpiricalMethodsList = 8544;
inline constexpr int32_t kTypeRulesTextFile = 9360;       // the type-rules text
inline constexpr int32_t kCompiledTypeRulesFile = 9376;   // the compiled type rules
inline constexpr int32_t kSelectParameterSetTitle = 9568; // s: force-field name
inline constexpr int32_t kEditParametersTitle = 9569;     // s: force-field or method name

// ---- Type-rule compiler -------------------------------------------------------------------

inline constexpr int32_t kErrRulesNoHeader = 13216;        // d s: line, file
inline constexpr int32_t kErrRulesNoElement = 13232;       // d s
inline constexpr int32_t kErrRulesNoRule = 13248;          // d s
inline constexpr int32_t kErrRulesRingDigit = 14096;       // d s
inline constexpr int32_t kWarnRulesUnknownType = 14097;    // no arguments
inline constexpr int32_t kErrRulesUnknownElement = 14098;  // s d s: symbol, line, file
inline constexpr int32_t kErrRulesUnknownForceField = 14099;  // d s
inline constexpr int32_t kErrRulesSecondSection = 14100;   // d s
inline constexpr int32_t kErrRulesSecondElement = 14101;   // d s
inline constexpr int32_t kErrRulesTrailingText = 14102;    // d s
inline constexpr int32_t kErrRulesNoForceField = 13376;    // s: force-field name
// Refusals that keep a rule from being stored wrongly.
inline constexpr int32_t kErrRulesLongTypeName = 14113;    // s d s: name, line, file
inline constexpr int32_t kErrRulesPatternTooLarge = 14114; // d d s: node limit, line, file
inline constexpr int32_t kErrRulesFileDamaged = 14115;     // s s: file, what is wrong

// ---- Parameter sets and tables --------------------------------------------------------------

inline constexpr int32_t kErrTableLine = 14432;            // d s: line, path
inline constexpr int32_t kErrTableCharacter = 14080;       // d s: line, path
inline constexpr int32_t kErrTableUnknownType = 12864;     // s d s: name, line, path
inline constexpr int32_t kErrTorsionMultZero = 14416;      // g: the value
inline constexpr int32_t kWarnTableDuplicate = 12880;      // s s s s s: prefix, four types
inline constexpr int32_t kErrTableNoFile = 16192;          // s: value name
inline constexpr int32_t kErrDbfCannotOpen = 12592;        // s: path
inline constexpr int32_t kWarnBadFileFormat = 16320;       // s: section
inline constexpr int32_t kErrTypeTableTooLarge = 14440;    // s d: path, type limit
inline constexpr int32_t kErrTypeNameTooLong = 14441;      // s d s: name, line, path
inline constexpr int32_t kErrParameterFileDamaged = 14442; // s s: file, what is wrong
inline constexpr int32_t kErrSetNameTooLong = 14443;       // s d: set name, limit
inline constexpr int32_t kErrTableWrite = 14444;           // s s: path, reason

// ---- dBASE tables (code + 0x2FFF) -----------------------------------------------------------

inline constexpr int32_t kDbfMessageBase = 0x2FFF;

// ---- Semi-empirical files -------------------------------------------------------------------

inline constexpr int32_t kErrSemiEmpiricalField = 13392;   // s d: path, entry
inline constexpr int32_t kErrAbpCannotOpen = 12816;        // s: path
