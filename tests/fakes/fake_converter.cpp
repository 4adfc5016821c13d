// A converter library for the tests of the converter protocol. What it does
// is set by the environment of the test process:
//   QL_FAKE_CONVERTER_TEXT   the native text a read returns (default: one
//                            nitrogen atom)
//   QL_FAKE_CONVERTER_MODE   "break": the converter sets the break flag;
//                            "fail": a read returns null, a write fails
// A read reports "converting" through the status callback; a write writes
// "converted" to the target and keeps the text and the document name it was
// given in <target>.received.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Mode() {
  const char* mode = std::getenv("QL_FAKE_CONVERTER_MODE");
  return mode != nullptr ? mode : "";
}

}  // namespace

extern "C" {

char* GpchGetKvnLszHwnd(const char*, void (*status)(const char*), int32_t* breakFlag) {
  status("converting");
  if (Mode() == "break") *breakFlag = 1;
  if (Mode() == "fail") return nullptr;
  const char* text = std::getenv("QL_FAKE_CONVERTER_TEXT");
  return strdup(text != nullptr ? text : "mol 1\natom 1 N N ** - 0 0 0 0 0\nendmol 1\n");
}

int32_t FPutGpchLszHwnd(const char* kvn, const char* current, const char* path, void (*status)(const char*),
                        int32_t* breakFlag) {
  status("writing");
  if (std::FILE* target = std::fopen(path, "w")) {
    std::fputs("converted\n", target);
    std::fclose(target);
  }
  if (std::FILE* seen = std::fopen((std::string(path) + ".received").c_str(), "w")) {
    std::fprintf(seen, "%s\n%s", current, kvn);
    std::fclose(seen);
  }
  if (Mode() == "break") *breakFlag = 1;
  return Mode() == "fail" ? 0 : 1;
}

void FreeKvnText(char* text) { std::free(text); }

}  // extern "C"
