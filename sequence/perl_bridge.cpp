#include "sequence/perl_bridge.h"

#include <cstring>
#include <optional>

#include "sequence/data_sources.h"
#include "sequence/object_model.h"
#include "sequence/object_paths.h"
#include "sequence/output_text.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"
#include "sequence/workspace_windows.h"

// Perl's headers define many short macros; they come after every other header.
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

namespace sequence {

namespace {

struct PerlState {
  platform::win::WindowHandle window = 0;
  DataSourceBase* source = nullptr;
};

PerlState& P() {
  static PerlState state;
  return state;
}

// The one interpreter, which the Perl API macros name; never destroyed.
PerlInterpreter* my_perl = nullptr;

// Everything an extension function does with the workbench is done inside
// this guard: a C++ exception never unwinds through Perl's frames.
template <typename Body>
void Guarded(Body&& body) {
  try {
    body();
  } catch (...) {
    ShowWorkspaceMessage("The command failed inside a Perl script.", "Perl Error");
  }
}

std::string ArgText(pTHX_ SV* value) {
  STRLEN length = 0;
  const char* text = SvPV(value, length);
  return std::string(text, length);
}

std::vector<std::string> Args(pTHX_ SV** base, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(ArgText(aTHX_ base[i]));
  return out;
}

QLObject* DefaultObject() { return P().source; }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Pushes texts as mortal strings in place of the arguments and returns.
#define QL_RETURN_TEXTS(texts)                                                                 \
  do {                                                                                         \
    SP = MARK;                                                                                 \
    for (const std::string& t : texts) XPUSHs(sv_2mortal(newSVpvn(t.data(), t.size())));       \
    PUTBACK;                                                                                   \
    return;                                                                                    \
  } while (0)

XS(QlAlert) {
  dXSARGS;
  std::vector<std::string> args = Args(aTHX_ &ST(0), items);
  Guarded([&] { ShowWorkspaceMessage(args.empty() ? std::string() : args[0], "Perl Alert"); });
  std::vector<std::string> none;
  QL_RETURN_TEXTS(none);
}

XS(QlPrompt) {
  dXSARGS;
  std::vector<std::string> args = Args(aTHX_ &ST(0), items);
  std::vector<std::string> result;
  Guarded([&] {
    std::optional<std::string> answer = PromptForText("Perl Prompt", args.empty() ? "" : args[0], "");
    if (answer) result.push_back(*answer);
  });
  QL_RETURN_TEXTS(result);
}

XS(QlGetVariable) {
  dXSARGS;
  std::vector<std::string> args = Args(aTHX_ &ST(0), items);
  std::vector<std::string> result(1);
  Guarded([&] { result[0] = QueryVariableText(args.empty() ? "" : args[0]).value_or(std::string()); });
  QL_RETURN_TEXTS(result);
}

XS(QlExec) {
  dXSARGS;
  std::vector<std::string> args = Args(aTHX_ &ST(0), items);
  Guarded([&] { RunCommandText(args.empty() ? "" : args[0]); });
  std::vector<std::string> none;
  QL_RETURN_TEXTS(none);
}

XS(QlGetSeqs) {
  dXSARGS;
  (void)items;
  std::vector<std::string> result;
  Guarded([&] {
    auto* set = dynamic_cast<DataSource_SequenceSet*>(P().source);
    if (set == nullptr || set->SequenceCount() == 0) {
      ShowWorkspaceMessage("No data", "Perl Error");
      return;
    }
    for (int i = 0; i < set->SequenceCount(); ++i) {
      const std::string* residues = set->Residues(i);
      std::string text = residues ? *residues : std::string();
      result.push_back(text.substr(0, static_cast<size_t>(std::max(0, set->Length(i)))));
    }
  });
  QL_RETURN_TEXTS(result);
}

XS(QlGetCoords) {
  dXSARGS;
  std::vector<std::string> args = Args(aTHX_ &ST(0), items);
  std::vector<std::string> result;
  Guarded([&] {
    auto* set = dynamic_cast<DataSource_SequenceSet*>(P().source);
    if (set == nullptr || set->SequenceCount() == 0) {
      ShowWorkspaceMessage("No data", "Perl Error");
      return;
    }
    auto* aligned = dynamic_cast<DataSource_AlignedSet*>(set);
    MSAString* row = aligned ? FirstRowWithStructure(aligned) : nullptr;
    if (row == nullptr) {
      ShowWorkspaceMessage("No structure available", "Perl Error");
      return;
    }
    bool isResidue = false;
    int column = args.empty() ? 0 : std::atoi(args[0].c_str());
    int32_t residue = row->ResidueNumberAt(column, &isResidue);
    if (!isResidue) return;
    std::string answer =
        QueryVariableText("coordinates(" + std::to_string(residue + 1) + ",1)").value_or(std::string());
    size_t first = answer.find(',');
    if (first == std::string::npos) return;
    size_t second = answer.find(',', first + 2);
    if (second == std::string::npos) return;
    result = {answer.substr(0, first), answer.substr(first + 2, second - first - 2), answer.substr(second + 2)};
  });
  QL_RETURN_TEXTS(result);
}

XS(QlOutput) {
  dXSARGS;
  std::vector<std::string> args = Args(aTHX_ &ST(0), items);
  Guarded([&] {
    ShowOutputWindow(P().window);
    for (const std::string& text : args) {
      AppendOutputText(text);
      NotifyDataSourcesNow(kCodeOutputText, reinterpret_cast<intptr_t>(text.c_str()));
    }
  });
  std::vector<std::string> none;
  QL_RETURN_TEXTS(none);
}

// The object word of qlGet and qlSet: "my" and handles are taken off the path.
QLObject* TakeObjectWord(std::vector<std::string>& words) {
  QLObject* object = DefaultObject();
  if (words.empty()) return object;
  if (EqualsNoCase(words[0].c_str(), "my")) {
    words.erase(words.begin());
  } else if (StartsWithNoCase(words[0], "obj")) {
    object = ParseObjectHandle(words[0].c_str());
    words.erase(words.begin());
  }
  return object;
}

XS(QlGet) {
  dXSARGS;
  std::vector<std::string> words = Args(aTHX_ &ST(0), items);
  std::vector<std::string> result;
  Guarded([&] {
    if (words.empty()) {
      result.emplace_back();
      return;
    }
    QLObject* object = TakeObjectWord(words);
    if (object == nullptr) {
      result.emplace_back();
      return;
    }
    std::optional<std::vector<TextValue>> list;
    TextValue value = GetObjectPath(object, words, &list);
    if (list) {
      for (const TextValue& v : *list) {
        if (v.IsNull()) break;
        result.push_back(v.Text());
      }
    } else {
      result.push_back(value.Text());
    }
  });
  QL_RETURN_TEXTS(result);
}

XS(QlSet) {
  dXSARGS;
  std::vector<std::string> words = Args(aTHX_ &ST(0), items);
  Guarded([&] {
    if (words.size() < 2) return;
    QLObject* object = TakeObjectWord(words);
    if (object != nullptr && !words.empty()) SetObjectPath(object, words);
  });
  std::vector<std::string> none;
  QL_RETURN_TEXTS(none);
}

XS(QlMembers) {
  dXSARGS;
  std::vector<std::string> args = Args(aTHX_ &ST(0), items);
  std::vector<std::string> result;
  Guarded([&] {
    QLObject* object = DefaultObject();
    if (!args.empty() && StartsWithNoCase(args[0], "obj"))
      object = ParseObjectHandle(args[0].c_str());
    else if (!args.empty() && EqualsNoCase(args[0].c_str(), "project"))
      object = Workspace().currentProject.get();
    if (object == nullptr) return;
    for (int i = 0; i < object->AttrCount(); ++i)
      if (const char* name = object->AttrName(i)) result.emplace_back(name);
  });
  QL_RETURN_TEXTS(result);
}

#undef QL_RETURN_TEXTS

extern "C" void boot_DynaLoader(pTHX_ CV* cv);

// Registered before the start-up code is compiled, so that it can call them.
void InitExtensions(pTHX) {
  // Modules with compiled parts load through DynaLoader.
  newXS("DynaLoader::boot_DynaLoader", boot_DynaLoader, __FILE__);
  newXS("alert", QlAlert, __FILE__);
  newXS("prompt", QlPrompt, __FILE__);
  newXS("tvGet", QlGetVariable, __FILE__);
  newXS("tvExec", QlExec, __FILE__);
  newXS_flags("tvGetSeqs", QlGetSeqs, __FILE__, "", 0);
  newXS_flags("tvGetCoords", QlGetCoords, __FILE__, "$", 0);
  newXS("output", QlOutput, __FILE__);
  newXS_flags("qlGet", QlGet, __FILE__, "@", 0);
  newXS_flags("qlSet", QlSet, __FILE__, "@", 0);
  newXS("qlMembers", QlMembers, __FILE__);
}

std::string ScalarText(const char* name) {
  SV* value = get_sv(name, 0);
  if (value == nullptr || !SvOK(value)) return std::string();
  STRLEN length = 0;
  const char* text = SvPV(value, length);
  return std::string(text, length);
}

void ClearWarnings() {
  if (SV* warnings = get_sv("__ql_warnings", 0)) sv_setpvn(warnings, "", 0);
}

}  // namespace

void SetPerlWindow(platform::win::WindowHandle window) { P().window = window; }
void SetPerlDataSource(DataSourceBase* source) { P().source = source; }
DataSourceBase* PerlDataSource() { return P().source; }

void StartPerl() {
  if (my_perl != nullptr) {
    PERL_SET_CONTEXT(my_perl);
    return;
  }
  static int argc = 0;
  static char** argv = nullptr;
  static char** env = nullptr;
  PERL_SYS_INIT3(&argc, &argv, &env);
  my_perl = perl_alloc();
  PERL_SET_CONTEXT(my_perl);
  perl_construct(my_perl);
  PL_exit_flags |= PERL_EXIT_DESTRUCT_END;
  static const char* const kStartup[] = {
      "",
      "-e",
      "sub AUTOLOAD {our $AUTOLOAD;alert \"Attempt to call $AUTOLOAD failed.\\n\";}",
      "-e",
      "sub __qlperl_eval { eval $_[0] }; $__ql_warnings = \"\";",
      "-e",
      "BEGIN{ $SIG{__WARN__} = sub { $__ql_warnings .= $_[0] } }",
      nullptr};
  perl_parse(my_perl, InitExtensions, 7, const_cast<char**>(kStartup), nullptr);
  EvalPerl("sub tvSet($$){my ($name,$val)=@_;tvExec(\"$name $val\");}");
  EvalPerl(
      "sub ColsToRows(@){my @ans=();foreach(@_){for(my $r=0;$r<length $_;$r++){$ans[$r].=substr($_,$r,1);}} "
      "return @ans;}");
}

bool ReportPerlErrors() {
  std::string error = ScalarText("@");
  if (!error.empty()) {
    ShowWorkspaceMessage(error, "Perl Error");
    ClearWarnings();
    return true;
  }
  std::string warnings = ScalarText("__ql_warnings");
  if (!warnings.empty()) {
    ShowWorkspaceMessage(warnings, "Perl Warning");
    ClearWarnings();
    return true;
  }
  return false;
}

bool EvalPerl(const std::string& text) {
  StartPerl();
  dSP;
  ENTER;
  SAVETMPS;
  eval_pv(text.c_str(), FALSE);
  bool failed = !ScalarText("@").empty();
  ReportPerlErrors();
  FREETMPS;
  LEAVE;
  (void)sp;
  return !failed;
}

bool CallPerlForList(const std::string& text, std::vector<std::string>* out) {
  out->clear();
  StartPerl();
  bool ok = false;
  dSP;
  ENTER;
  SAVETMPS;
  SV* code = eval_pv(("sub{" + text + "}").c_str(), FALSE);
  if (!ReportPerlErrors() && code != nullptr && SvROK(code)) {
    PUSHMARK(SP);
    PUTBACK;
    int count = call_sv(code, G_LIST | G_EVAL);
    SPAGAIN;
    std::vector<std::string> results(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = count - 1; i >= 0; --i) {
      SV* value = POPs;
      if (value != nullptr && SvOK(value)) {
        STRLEN length = 0;
        const char* t = SvPV(value, length);
        results[static_cast<size_t>(i)].assign(t, length);
      }
    }
    PUTBACK;
    if (!ReportPerlErrors()) {
      *out = std::move(results);
      ok = true;
    }
  }
  FREETMPS;
  LEAVE;
  return ok;
}

}  // namespace sequence
