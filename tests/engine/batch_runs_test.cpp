// Batch runs on the real server: the job goes out with the batch word and
// a folder, the workbench lets go of the link, and the server computes
// alone, writing its report and property file there, over both transports.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "protocol/link/dde_link.h"
#include "engine_server.h"
#include "support/file_size_limit.h"
#include "support/private_runtime_folder.h"

namespace engine {
namespace {

using protocol::link::LinkStatus;
namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The server writes after the link has gone: its files are waited for.
bool AppearsWithin(const fs::path& path, int seconds) {
  for (int i = 0; i < seconds * 20 && !fs::exists(path); ++i) usleep(50000);
  return fs::exists(path);
}

std::unique_ptr<protocol::link::EngineLink> StartedLink(bool sockets, testing::RecordedMessages* messages) {
  setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  std::string error;
  std::unique_ptr<protocol::link::EngineLink> l;
  if (sockets) {
    auto s = std::make_unique<protocol::link::ServerLink>();
    s->replyTimeoutMs = 20000;
    EXPECT_EQ(s->StartLocal(testing::ServerPath(), 1, &error), LinkStatus::Ok) << error;
    l = std::move(s);
  } else {
    auto c = std::make_unique<protocol::link::ConversationLink>();
    c->replyTimeoutMs = 20000;
    EXPECT_EQ(c->Start(testing::ServerPath(), "quelmar-engine-mm", &error), LinkStatus::Ok) << error;
    l = std::move(c);
  }
  l->messages = messages;
  int32_t word = 0;
  EXPECT_EQ(protocol::link::ReceiveInformationWord(*l, &word, &error), LinkStatus::Ok) << error;
  EXPECT_EQ(protocol::link::SendParameterFile(*l, std::vector<uint8_t>(1000, 7), &error), LinkStatus::Ok) << error;
  return l;
}

TEST(BatchRuns, TheServerWritesReportAndPropertiesIntoTheFolderSent) {
  UsePrivateRuntimeFolder();
  const fs::path folder = fs::temp_directory_path() / ("quelmar-engine-batch-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  struct Case {
    const char* what;
    bool sockets;
    int32_t type;  // single point 0, molecular dynamics 2
    int32_t index;
    const char* energyLine;
    const char* lastBlock;
  };
  // 137 atoms 0.5 Å off their wells: 137 x 50 x 0.25 at the start.
  const Case cases[] = {
      {"single point over sockets", true, 0, 7, "[total-energy]\n1712.5\n", "Block 1:"},
      {"single point over a conversation", false, 0, 8, "[total-energy]\n1712.5\n", "Block 1:"},
      {"fifty dynamics steps over sockets", true, 2, 9, "[total-energy]\n", "Block 50:"},
      {"fifty dynamics steps over a conversation", false, 2, 10, "[total-energy]\n", "Block 50:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RecordedMessages messages;
    std::unique_ptr<protocol::link::EngineLink> l = StartedLink(c.sockets, &messages);
    protocol::wire::MechanicsRunRecord run;
    run.calculationType = c.type;
    run.runTime = 0.05;
    std::string error;
    ASSERT_EQ(protocol::link::SendBatchState(*l, (1 << 24) | c.index, folder.string(), &error), LinkStatus::Ok)
        << error;
    ASSERT_EQ(protocol::link::SendRecord(*l, protocol::wire::Encode(run), &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::SendRecord(*l, protocol::wire::Encode(protocol::wire::ForceFieldOptionRecord{}), &error),
              LinkStatus::Ok)
        << error;
    ASSERT_EQ(protocol::link::SendAtoms(*l, testing::LineOfAtoms(137), &error), LinkStatus::Ok) << error;
    EXPECT_EQ(l->Release(&error), LinkStatus::Ok) << error;
    EXPECT_FALSE(l->IsConnected());
    const fs::path stem = folder / ("Batch" + std::to_string(c.index));
    ASSERT_TRUE(AppearsWithin(stem.string() + ".EXT", 60));
    ASSERT_TRUE(AppearsWithin(stem.string() + ".TXT", 60));
    const std::string property = FileText(stem.string() + ".EXT");
    EXPECT_EQ(property.rfind("[TVH begin]\n", 0), 0u) << property;
    EXPECT_NE(property.find(c.energyLine), std::string::npos) << property;
    EXPECT_NE(property.find("[TVH end]\n"), std::string::npos) << property;
    const std::string report = FileText(stem.string() + ".TXT");
    EXPECT_NE(report.find("batch run " + std::to_string(c.index)), std::string::npos) << report;
    EXPECT_NE(report.find(c.lastBlock), std::string::npos) << report;
    EXPECT_EQ(report.find("Block 51:"), std::string::npos) << report;
    EXPECT_NE(report.find("The run ended after"), std::string::npos) << report;
  }
  fs::remove_all(folder);
}

// A batch folder the server cannot write its report into is refused while
// the workbench still waits for the answer to the job, over either
// transport: the release says why, instead of the server failing alone
// after the workbench has gone. The conversation server queues the refusal
// behind the answers to the job's unpaced blocks, which the release reads
// past.
TEST(BatchRuns, AFolderTheReportCannotGoIntoIsRefusedWhileTheWorkbenchListens) {
  UsePrivateRuntimeFolder();
  const fs::path writable = fs::temp_directory_path() / ("quelmar-engine-batch-full-" + std::to_string(getpid()));
  fs::remove_all(writable);
  fs::create_directories(writable);
  struct Case {
    const char* what;
    bool sockets;
    std::string folder;
    rlim_t fileSizeLimit;  // 0: none
    std::string said;
  };
  const Case cases[] = {
      // A folder of /proc, where no file can be made.
      {"/proc over sockets", true, "/proc/self/", 0, "nothing can be written into the batch folder /proc/self/"},
      {"/proc over a conversation", false, "/proc/self/", 0, "nothing can be written into the batch folder /proc/self/"},
      // A folder whose first page stops short, as on a full disk.
      {"a stopped write over sockets", true, writable.string(), 1000, "File too large"},
      {"a stopped write over a conversation", false, writable.string(), 1000, "File too large"},
      {"no folder over a conversation", false, "", 0, "is not a full path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::RecordedMessages messages;
    std::unique_ptr<protocol::link::EngineLink> l;
    {
      std::optional<FileSizeLimit> limit;
      if (c.fileSizeLimit != 0) limit.emplace(c.fileSizeLimit);
      l = StartedLink(c.sockets, &messages);
    }
    protocol::wire::MechanicsRunRecord run;
    std::string error;
    ASSERT_EQ(protocol::link::SendBatchState(*l, (1 << 24) | 3, c.folder, &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::SendRecord(*l, protocol::wire::Encode(run), &error), LinkStatus::Ok) << error;
    ASSERT_EQ(protocol::link::SendRecord(*l, protocol::wire::Encode(protocol::wire::ForceFieldOptionRecord{}), &error),
              LinkStatus::Ok)
        << error;
    ASSERT_EQ(protocol::link::SendAtoms(*l, testing::LineOfAtoms(3), &error), LinkStatus::Ok) << error;
    EXPECT_EQ(l->Release(&error), LinkStatus::ServerError);
    EXPECT_NE(error.find("the batch run cannot be done"), std::string::npos) << error;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_FALSE(l->IsConnected());
  }
  EXPECT_TRUE(fs::is_empty(writable)) << "the probe of the folder is left behind";
  fs::remove_all(writable);
}

}  // namespace
}  // namespace engine
