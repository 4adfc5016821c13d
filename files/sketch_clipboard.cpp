/*
 * Carries sketch records to and from the clipboard inside a metafile picture. Copying turns the
 * selected atoms into a record stream, stores it as metafile comments behind a picture header, and
 * opens the clipboard only once that block is complete. Pasting and the availability test both go
 * through the same extraction, which accepts the chunks it recognises and hands back their bare
 * record data. The "MDLSK" marker is written but not consulted here, so recognition rests on the
 * picture alone.
 */
#include "files/sketch_clipboard.h"

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "files/clipboard_exchange.h"
#include "files/interactive_read_monitor.h"
#include "files/sketch_records.h"
#include "lexory/ids.h"
#include "platform/gdi/metafile.h"
#include "platform/win/clipboard.h"

namespace files {

namespace gdi = platform::gdi;
namespace win = platform::win;

namespace {

constexpr uint32_t kSketchMappingMode = 8;  // anisotropic
constexpr size_t kPictureHeaderBytes = 16;
constexpr size_t kMarkerBytes = 16;

// Low byte first, whatever the host's byte order: 8 becomes 08 00 00 00.
void PutWord32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t SketchFormat() { return win::RegisterClipboardFormat("MDLSK"); }

// Closes the clipboard on every way out, when it was opened.
struct OpenedSketchClipboard {
  // Set only after a successful open, so a failed one is not followed by a close.
  bool open = false;
  ~OpenedSketchClipboard() {
    if (open) win::CloseClipboard();
  }
};

}  // namespace

std::vector<uint8_t> MakeSketchPicture(const std::vector<uint8_t>& stream) {
  gdi::DcHandle metafile = gdi::CreateMetafileDc();
  if (metafile == nullptr) RaiseError(kErrResources);
  // The split falls between whole records, and each chunk becomes one metafile comment.
  for (const std::vector<uint8_t>& chunk : SplitSketchStream(stream))
    if (!gdi::RecordMetafileComment(*metafile, chunk)) RaiseError(kErrResources);
  std::vector<uint8_t> bytes = gdi::CloseMetafile(std::move(metafile));
  if (bytes.empty()) RaiseError(kErrResources);
  std::vector<uint8_t> picture;
  PutWord32(&picture, kSketchMappingMode);
  PutWord32(&picture, 0);
  PutWord32(&picture, 0);
  PutWord32(&picture, 0);
  picture.insert(picture.end(), bytes.begin(), bytes.end());
  return picture;
}

std::vector<std::string> SketchChunksOfPicture(std::span<const uint8_t> picture) {
  // A picture block starts with its mapping mode; a placeable metafile with
  // its key, a bare one with its header.
  std::span<const uint8_t> metafile = picture;
  const bool placeable = picture.size() >= 4 && picture[0] == 0xD7 && picture[1] == 0xCD && picture[2] == 0xC6 &&
                         picture[3] == 0x9A;
  // Type 1 or 2, then a header size of 9 words. A picture block made here starts 08 00 00 00, so
  // it fails both tests and has its 16 header bytes skipped.
  const bool bare = picture.size() >= 4 && (picture[0] == 1 || picture[0] == 2) && picture[1] == 0 &&
                    picture[2] == 9 && picture[3] == 0;
  if (!placeable && !bare) {
    if (picture.size() < kPictureHeaderBytes) return {};
    metafile = picture.subspan(kPictureHeaderBytes);
  }
  gdi::ParsedMetafile parsed;
  if (!gdi::ParseMetafile(metafile, &parsed, nullptr)) return {};
  std::vector<std::string> chunks;
  for (const gdi::MetaRecord& record : parsed.records) {
    uint16_t escape = 0;
    std::vector<uint8_t> data;
    if (!gdi::MetaEscapeData(record, &escape, &data)) continue;
    // The 3 added words are the record's own size (two) and function (one): 3 parameter words give
    // 6, or 12 bytes, which passes the more-than-10-bytes test in IsSketchChunk; 2 would give 10
    // and fail.
    const uint32_t words = static_cast<uint32_t>(record.params.size()) + 3;
    if (!IsSketchChunk(escape, words, data)) continue;
    chunks.emplace_back(data.begin() + kSketchChunkHeaderBytes, data.end());
  }
  return chunks;
}

void CopySketchToClipboard() {
  if (!HasSelectedAtoms()) RaiseError(kErrNothingSelected);
  std::vector<uint8_t> stream = MakeSketchStream(true, DocumentReadMonitor());
  // Cancelled: the clipboard keeps what it held.
  if (stream.empty()) return;
  // Built before the clipboard is opened and emptied, since a failure here must leave the old
  // contents in place.
  std::vector<uint8_t> picture = MakeSketchPicture(stream);
  OpenedSketchClipboard clipboard;
  if (!win::OpenClipboard(GetMainWindowHandle())) RaiseError(kErrClipboardBusy);
  clipboard.open = true;
  win::EmptyClipboard();
  win::SetClipboardData(win::CF_METAFILEPICT, std::move(picture));
  win::SetClipboardData(SketchFormat(), win::ClipboardBytes(kMarkerBytes, 0));
}

bool ClipboardHasSketch() {
  if (!win::IsClipboardFormatAvailable(win::CF_METAFILEPICT)) return false;
  std::optional<win::ClipboardBytes> picture = win::GetClipboardData(win::CF_METAFILEPICT);
  // The format alone is not enough, as any program's picture may use it; the metafile is parsed
  // for chunks.
  return picture && !SketchChunksOfPicture(*picture).empty();
}

void PasteSketchFromClipboard(const char* name) {
  std::optional<win::ClipboardBytes> picture = win::GetClipboardData(win::CF_METAFILEPICT);
  std::vector<std::string> chunks;
  if (picture) chunks = SketchChunksOfPicture(*picture);
  // The views point into the strings of `chunks`, which must stay unchanged until the read
  // returns. Without a picture the list is empty, and the reader raises its no-data error.
  std::vector<std::string_view> views(chunks.begin(), chunks.end());
  ReadSketchChunks(views, name, DocumentReadMonitor());
}

}  // namespace files
