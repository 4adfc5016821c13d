#include "platform/win/common_controls.h"

#include <algorithm>
#include <map>

#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

namespace platform::win {
namespace {

struct StatusPart {
  int right = -1;
  std::string text;
  bool borderless = false;
};

struct ImageStrip {
  int width = 0;
  int height = 0;
  int count = 0;
  std::vector<uint32_t> pixels;  // rows of count * width pixels
};

struct ControlsState {
  std::map<WindowHandle, ImageStrip> toolbarImages;
  std::map<WindowHandle, std::vector<StatusPart>> statusBars;
  std::map<WindowHandle, std::vector<ToolbarButton>> toolbars;
  struct Progress {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
  };
  std::map<WindowHandle, Progress> progressBars;
};

ControlsState& CommonControlsState() {
  static ControlsState state;
  return state;
}

void ForgetToolbar(WindowHandle window) {
  CommonControlsState().toolbarImages.erase(window);
  CommonControlsState().statusBars.erase(window);
  CommonControlsState().toolbars.erase(window);
  CommonControlsState().progressBars.erase(window);
}

LResult ControlProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

WindowHandle CreateChild(WindowHandle parent, int id, const char* className, const std::string& text) {
  AddWindowDestroyListener(&ForgetToolbar);
  WindowDesc desc;
  desc.proc = &ControlProc;
  desc.className = className;
  desc.text = text;
  desc.style = WS_CHILD | WS_VISIBLE;
  desc.parent = parent;
  desc.controlId = id;
  return CreateAppWindow(desc);
}

std::vector<StatusPart>* Parts(WindowHandle bar) {
  auto it = CommonControlsState().statusBars.find(bar);
  return it == CommonControlsState().statusBars.end() || !IsWindow(bar) ? nullptr : &it->second;
}

std::vector<ToolbarButton>* Buttons(WindowHandle bar) {
  auto it = CommonControlsState().toolbars.find(bar);
  return it == CommonControlsState().toolbars.end() || !IsWindow(bar) ? nullptr : &it->second;
}

ToolbarButton* Button(WindowHandle bar, int id) {
  std::vector<ToolbarButton>* buttons = Buttons(bar);
  if (!buttons || id == kToolbarSeparator) return nullptr;
  for (ToolbarButton& b : *buttons)
    if (b.id == id) return &b;
  return nullptr;
}

ControlsState::Progress* Progress(WindowHandle bar) {
  auto it = CommonControlsState().progressBars.find(bar);
  return it == CommonControlsState().progressBars.end() || !IsWindow(bar) ? nullptr : &it->second;
}

// The part edges of SB_SETPARTS come as a count and an array; a count above
// this is refused rather than trusted.
constexpr WParam kMaxStatusParts = 256;

LResult ControlProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  std::string cls = GetClassName(window);
  int low = static_cast<int>(LowWord(wParam));
  if (cls == "StatusBar") {
    if (message == SB_SETTEXT)
      return StatusBarSetText(window, static_cast<int>(wParam & 0xFF),
                              lParam ? reinterpret_cast<const char*>(lParam) : "",
                              (wParam & SBT_NOBORDERS) != 0);
    if (message == SB_SETPARTS) {
      if (wParam == 0 || wParam > kMaxStatusParts || lParam == 0) return 0;
      const int* edges = reinterpret_cast<const int*>(lParam);
      return StatusBarSetParts(window, std::vector<int>(edges, edges + wParam));
    }
  } else if (cls == "ProgressBar") {
    switch (message) {
      case PBM_SETRANGE: {
        int minimum = 0, maximum = 0;
        ProgressGetRange(window, &minimum, &maximum);
        ProgressSetRange(window, static_cast<int>(LowWord(static_cast<uintptr_t>(lParam))),
                         static_cast<int>(HighWord(static_cast<uintptr_t>(lParam))));
        return MakeLParam(minimum, maximum);
      }
      case PBM_SETRANGE32:
        ProgressSetRange(window, static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
        return 0;
      case PBM_SETPOS: {
        int old = ProgressGetPosition(window);
        ProgressSetPosition(window, static_cast<int>(static_cast<intptr_t>(wParam)));
        return old;
      }
      case PBM_GETPOS:
        return ProgressGetPosition(window);
    }
  } else if (cls == "ToolBar") {
    bool on = LowWord(static_cast<uintptr_t>(lParam)) != 0;
    switch (message) {
      case TB_ENABLEBUTTON: return ToolbarSetEnabled(window, low, on);
      case TB_CHECKBUTTON: return ToolbarSetChecked(window, low, on);
      case TB_ISBUTTONENABLED: return ToolbarIsEnabled(window, low);
      case TB_ISBUTTONCHECKED: return ToolbarIsChecked(window, low);
    }
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

WindowHandle CreateStatusBar(WindowHandle parent, int id, const std::string& text) {
  WindowHandle bar = CreateChild(parent, id, "StatusBar", text);
  if (bar) CommonControlsState().statusBars[bar] = {StatusPart{-1, text, false}};
  return bar;
}

bool StatusBarSetParts(WindowHandle bar, const std::vector<int>& rightEdges) {
  std::vector<StatusPart>* parts = Parts(bar);
  if (!parts || rightEdges.empty() || rightEdges.size() > 256) return false;
  parts->resize(rightEdges.size());
  for (size_t i = 0; i < rightEdges.size(); ++i) (*parts)[i].right = rightEdges[i];
  NotifyControlChanged(bar);
  return true;
}

std::vector<int> StatusBarGetParts(WindowHandle bar) {
  std::vector<int> edges;
  if (std::vector<StatusPart>* parts = Parts(bar))
    for (const StatusPart& p : *parts) edges.push_back(p.right);
  return edges;
}

bool StatusBarSetText(WindowHandle bar, int part, const std::string& text, bool borderless) {
  std::vector<StatusPart>* parts = Parts(bar);
  if (!parts || part < 0 || part >= static_cast<int>(parts->size())) return false;
  (*parts)[static_cast<size_t>(part)].text = text;
  (*parts)[static_cast<size_t>(part)].borderless = borderless;
  if (part == 0) SetWindowText(bar, text);
  NotifyControlChanged(bar);
  return true;
}

std::string StatusBarGetText(WindowHandle bar, int part) {
  std::vector<StatusPart>* parts = Parts(bar);
  if (!parts || part < 0 || part >= static_cast<int>(parts->size())) return {};
  return (*parts)[static_cast<size_t>(part)].text;
}

bool StatusBarIsBorderless(WindowHandle bar, int part) {
  std::vector<StatusPart>* parts = Parts(bar);
  if (!parts || part < 0 || part >= static_cast<int>(parts->size())) return false;
  return (*parts)[static_cast<size_t>(part)].borderless;
}

Rect StatusBarGetPartRect(WindowHandle bar, int part) {
  std::vector<StatusPart>* parts = Parts(bar);
  if (!parts || part < 0 || part >= static_cast<int>(parts->size())) return Rect{};
  Rect client = GetClientRect(bar);
  int left = part == 0 ? 0 : (*parts)[static_cast<size_t>(part - 1)].right;
  int right = (*parts)[static_cast<size_t>(part)].right;
  if (right < 0) right = client.right;
  if (left < 0) left = client.right;
  return Rect{left, 0, std::max(left, right), client.bottom};
}

WindowHandle CreateToolbar(WindowHandle parent, int id) {
  WindowHandle bar = CreateChild(parent, id, "ToolBar", "");
  if (bar) CommonControlsState().toolbars[bar] = {};
  return bar;
}

bool ToolbarAddButtons(WindowHandle bar, const std::vector<ToolbarButton>& buttons) {
  std::vector<ToolbarButton>* list = Buttons(bar);
  if (!list) return false;
  list->insert(list->end(), buttons.begin(), buttons.end());
  NotifyControlChanged(bar);
  return true;
}

std::vector<ToolbarButton> ToolbarGetButtons(WindowHandle bar) {
  std::vector<ToolbarButton>* list = Buttons(bar);
  return list ? *list : std::vector<ToolbarButton>{};
}

bool ToolbarSetChecked(WindowHandle bar, int id, bool checked) {
  ToolbarButton* b = Button(bar, id);
  if (!b) return false;
  if (b->checked == checked) return true;  // unchanged: the shown bar stays as it is
  b->checked = checked;
  NotifyControlChanged(bar);
  return true;
}

bool ToolbarIsChecked(WindowHandle bar, int id) {
  ToolbarButton* b = Button(bar, id);
  return b && b->checked;
}

bool ToolbarSetEnabled(WindowHandle bar, int id, bool enabled) {
  ToolbarButton* b = Button(bar, id);
  if (!b) return false;
  if (b->enabled == enabled) return true;  // unchanged: the shown bar stays as it is
  b->enabled = enabled;
  NotifyControlChanged(bar);
  return true;
}

bool ToolbarIsEnabled(WindowHandle bar, int id) {
  ToolbarButton* b = Button(bar, id);
  return b && b->enabled;
}

bool ToolbarSetTooltip(WindowHandle bar, int id, const std::string& tooltip) {
  ToolbarButton* b = Button(bar, id);
  if (!b) return false;
  b->tooltip = tooltip;
  NotifyControlChanged(bar);
  return true;
}

bool ToolbarSetImages(WindowHandle bar, int width, int height, int count, const uint32_t* pixels) {
  // A strip of at most 4096 images of at most 256 x 256 pixels: bounds
  // before the size is trusted.
  if (!Buttons(bar) || !pixels || width <= 0 || height <= 0 || count <= 0 || width > 256 ||
      height > 256 || count > 4096)
    return false;
  ImageStrip strip;
  strip.width = width;
  strip.height = height;
  strip.count = count;
  strip.pixels.assign(pixels, pixels + static_cast<size_t>(width) * count * height);
  CommonControlsState().toolbarImages[bar] = std::move(strip);
  NotifyControlChanged(bar);
  return true;
}

std::vector<uint32_t> ToolbarGetImage(WindowHandle bar, int index, int* width, int* height) {
  auto it = CommonControlsState().toolbarImages.find(bar);
  if (it == CommonControlsState().toolbarImages.end() || !IsWindow(bar) || index < 0 || index >= it->second.count) return {};
  const ImageStrip& strip = it->second;
  if (width) *width = strip.width;
  if (height) *height = strip.height;
  std::vector<uint32_t> image;
  image.reserve(static_cast<size_t>(strip.width) * strip.height);
  size_t rowLength = static_cast<size_t>(strip.width) * strip.count;
  for (int y = 0; y < strip.height; ++y) {
    auto row = strip.pixels.begin() + static_cast<std::ptrdiff_t>(y * rowLength + index * strip.width);
    image.insert(image.end(), row, row + strip.width);
  }
  return image;
}

bool ClickToolbarButton(WindowHandle bar, int id) {
  ToolbarButton* b = Button(bar, id);
  if (!b || !b->enabled || !IsWindowEnabled(bar)) return false;
  if (b->checkGroup) {
    // The group: adjacent check-group buttons, up to a separator or a plain button.
    std::vector<ToolbarButton>& list = *Buttons(bar);
    size_t at = static_cast<size_t>(b - list.data());
    size_t begin = at;
    while (begin > 0 && list[begin - 1].checkGroup && list[begin - 1].id != kToolbarSeparator) --begin;
    size_t end = at + 1;
    while (end < list.size() && list[end].checkGroup && list[end].id != kToolbarSeparator) ++end;
    for (size_t i = begin; i < end; ++i) list[i].checked = i == at;
    NotifyControlChanged(bar);
  }
  return PostMessage(GetParent(bar), WM_COMMAND, MakeWParam(static_cast<uint32_t>(id), 0),
                     static_cast<LParam>(bar));
}

WindowHandle CreateProgressBar(WindowHandle parent, int id) {
  WindowHandle bar = CreateChild(parent, id, "ProgressBar", "");
  if (bar) CommonControlsState().progressBars[bar] = {};
  return bar;
}

bool ProgressSetRange(WindowHandle bar, int minimum, int maximum) {
  ControlsState::Progress* p = Progress(bar);
  if (!p || minimum > maximum) return false;
  p->minimum = minimum;
  p->maximum = maximum;
  p->position = std::clamp(p->position, minimum, maximum);
  NotifyControlChanged(bar);
  return true;
}

bool ProgressSetPosition(WindowHandle bar, int position) {
  ControlsState::Progress* p = Progress(bar);
  if (!p) return false;
  p->position = std::clamp(position, p->minimum, p->maximum);
  NotifyControlChanged(bar);
  return true;
}

int ProgressGetPosition(WindowHandle bar) {
  ControlsState::Progress* p = Progress(bar);
  return p ? p->position : 0;
}

bool ProgressGetRange(WindowHandle bar, int* minimum, int* maximum) {
  ControlsState::Progress* p = Progress(bar);
  if (!p) return false;
  if (minimum) *minimum = p->minimum;
  if (maximum) *maximum = p->maximum;
  return true;
}

void ResetCommonControls() { CommonControlsState() = ControlsState{}; }

}  // namespace platform::win
