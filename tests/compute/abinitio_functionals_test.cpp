// The functionals the ab initio server computes are the words of the option
// lists, in their order: a word added to a list without the server learning
// it (or the other way round) would compute another functional than the one
// the user chose.
#include <gtest/gtest.h>

#include <sstream>

#include "core/string_library.h"
#include "engine/abinitio/abinitio_backend.h"
#include "lexory/ids.h"

namespace {

std::vector<std::string> Words(uint32_t list) {
  std::istringstream in(LoadNumberedString(list));
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(AbInitioFunctionals, TheServerKnowsTheWordsOfTheOptionLists) {
  std::string error;
  if (!IsStringLibraryLoaded())
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
  EXPECT_EQ(Words(kExchangeFunctionalList), engine::abinitio::ExchangeWords());
  EXPECT_EQ(Words(kCorrelationFunctionalList), engine::abinitio::CorrelationWords());
}

}  // namespace
