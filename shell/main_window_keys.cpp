// The main window's menu bar (menu 1000), its accelerator table and its
// toolbar, as data.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "shell/main_window.h"
#include "platform/win/menus.h"
#include "lexory/ids.h"

namespace win = platform::win;

namespace {

// One item of a popup: a command (id and caption) or a separator (id 0).
struct Item {
  int id;
  const char* caption;
};
constexpr Item kSeparator{0, nullptr};

struct Popup {
  const char* caption;
  std::initializer_list<Item> items;
};

const std::initializer_list<Popup>& MenuBarData() {
  static const std::initializer_list<Popup> kBar = {
      {"&File",
       {{20618, "&New\tCtrl+N"},
        {20619, "&Open...\tCtrl+O"},
        {20617, "&Merge..."},
        {20622, "&Save\tCtrl+S"},
        {20623, "Save &As...\tCtrl+A"},
        kSeparator,
        {20615, "&Import..."},
        {20614, "&Export..."},
        kSeparator,
        {20625, "Start &Log..."},
        {20626, "Stop Lo&g"},
        {20616, "Log &Comments..."},
        kSeparator,
        {20621, "&Print...\tCtrl+P"},
        {20620, "Pre&ferences..."},
        kSeparator,
        {20609, "&1 (none)"},
        {20610, "&2 (none)"},
        {20611, "&3 (none)"},
        {20612, "&4 (none)"},
        kSeparator,
        {20613, "E&xit"}}},
      {"&Edit",
       {{20606, "&Undo\tCtrl+Z"},
        {20598, "&Redo"},
        kSeparator,
        {20595, "Cu&t\tCtrl+X"},
        {20592, "&Copy\tCtrl+C"},
        {20597, "&Paste\tCtrl+V"},
        {20591, "C&lear\tDel"},
        kSeparator,
        {20593, "Copy &Image"},
        {20594, "Copy ISIS S&ketch"},
        kSeparator,
        {20596, "In&vert"},
        {20599, "Re&flect"},
        {20600, "R&otate..."},
        {20605, "Tr&anslate..."},
        {20607, "&Z Clip..."},
        {20608, "Zoo&m..."},
        kSeparator,
        {20589, "Align &Molecules..."},
        {20590, "Align &Viewer..."},
        kSeparator,
        {20602, "Set Bond &Length..."},
        {20601, "Set Bond A&ngle..."},
        {20603, "Set Bond T&orsion..."},
        kSeparator,
        {20604, "Pr&eferences..."}}},
      {"&Build",
       {{20501, "&Default Element..."},
        {20502, "&Explicit Hydrogens"},
        {20493, "Allow &Arbitrary Valence"},
        {20499, "Constrain Length and &Angles"},
        kSeparator,
        {20491, "Add &Hydrogens"},
        {20503, "&Model Build"},
        {20492, "A&ll Atoms"},
        {20521, "&United Atoms"},
        kSeparator,
        {20494, "Calculate &Types"},
        {20495, "Compile Type &Rules"},
        kSeparator,
        {20500, "Constrain &Geometry..."},
        {20497, "Constrain Bond &Length..."},
        {20496, "Constrain Bond A&ngle..."},
        {20498, "Constrain Bond T&orsion..."},
        kSeparator,
        {20505, "Set Atom T&ype..."},
        {20506, "Set &Charge..."},
        {20508, "Set &Formal Charge..."},
        {20509, "Set Ma&ss..."},
        {20507, "Set Custom La&bel..."},
        kSeparator,
        {20510, "Substitute Acetylene"},
        {20511, "Substitute Alcohol"},
        {20512, "Substitute Amide"},
        {20513, "Substitute Amine"},
        {20514, "Substitute Carboxylic Acid"},
        {20516, "Substitute Methyl"},
        {20517, "Substitute Phenyl"},
        {20518, "Substitute Sulfone"},
        {20519, "Substitute Sulfoxide"},
        {20520, "Substitute Vinyl"},
        {20515, "Substitute Custom..."},
        {20504, "Save Custom Substituent..."}}},
      {"&Select",
       {{20722, "&Atoms"},
        {20732, "&Residues"},
        {20728, "&Molecules"},
        {20733, "Secondary S&tructure"},
        kSeparator,
        {20729, "M&ultiple Selections"},
        {20737, "Select S&phere"},
        kSeparator,
        {20735, "Select A&ll"},
        {20723, "&Complement Selection"},
        {20734, "&Select..."},
        {20736, "Select &Backbone"},
        {20727, "&Geometry..."},
        kSeparator,
        {20724, "Extend &Ring"},
        {20725, "Extend Side C&hain"},
        {20726, "Extend to sp&3"},
        kSeparator,
        {20731, "&Name Selection..."},
        {20730, "Name Mol&ecule..."}}},
      {"&Display",
       {{20573, "&Scale to Fit"},
        kSeparator,
        {20571, "&Rendering..."},
        {20566, "&Last Rendering\tF2"},
        {20567, "&Overlay"},
        {20572, "RMS &Fit and Overlay"},
        kSeparator,
        {20585, "Show Selection &Only"},
        {20574, "Show &All"},
        {20563, "&Hide Selection"},
        {20587, "&Unhide Selection"},
        {20561, "&Don't Show Atoms"},
        kSeparator,
        {20578, "Show H&ydrogens"},
        {20581, "Show &Multiple Bonds"},
        {20575, "Show Aromatic Rings as &Circles"},
        {20577, "Show Hydrogen &Bonds"},
        {20570, "Recompute H &Bonds"},
        {20584, "Show Secondary S&tructure"},
        {20576, "Show Di&pole Moment"},
        {20579, "Show &Inertial Axes"},
        {20582, "Show Periodic Bo&x"},
        {20583, "Show Point, Line, Pla&ne"},
        kSeparator,
        {20580, "Show Is&osurface\tF3"},
        {20564, "Iso&surface...\tF4"},
        kSeparator,
        {20565, "La&bels..."},
        {20559, "&Color Atoms..."},
        {20562, "&Element Color..."},
        {20560, "Color Secondary Structure..."},
        {20588, "User Colo&rs..."}}},
      {"D&atabases",
       {{20548, "&Amino Acids..."},
        {20553, "&Nucleic Acids..."},
        {20558, "&Sequences"},
        kSeparator,
        {20552, "&Mutate..."},
        {20556, "&Replace..."},
        {20551, "Make &Zwitterion"},
        {20555, "Remove &Ionic Ends"},
        {20547, "Add &Counter Ions..."}}},
      {"Se&tup",
       {{20742, "&Molecular Mechanics..."},
        {20748, "&Semi-empirical..."},
        kSeparator,
        {20747, "Select &Parameter Set..."},
        {20741, "&Edit Parameters..."},
        {20739, "&Compile Parameter File"},
        kSeparator,
        {20744, "Periodic &Box..."},
        {20746, "&Restraints..."},
        {20750, "Set &Velocity..."},
        {20749, "Set &Finite Field..."}}},
      {"&Compute",
       {{20541, "&Single Point"},
        {20542, "Single Point C&I..."},
        {20526, "&Geometry Optimization..."},
        {20532, "Molecular &Dynamics..."},
        {20528, "&Langevin Dynamics..."},
        {20533, "&Monte Carlo..."},
        {20544, "&Transition State..."},
        {20545, "&Vibrational Spectrum"},
        {20546, "Vibration, &Rotation Analysis"},
        kSeparator,
        {20538, "Pr&operties...\tF11"},
        {20534, "O&rbitals..."},
        {20524, "&Electronic Spectrum..."},
        {20535, "Entropy and &Free Energy..."},
        {20536, "&Plot Molecular Graphs..."},
        {20537, "Pote&ntial..."},
        {20540, "Rate &Constant..."},
        {20525, "E&quilibrium Constant..."},
        kSeparator,
        {20531, "&Interactive"},
        {20529, "&Batch"},
        {20530, "Ot&her Mode"},
        kSeparator,
        {20523, "Conformational Searc&h"},
        {20539, "QSAR Propert&ies"}}},
      {"A&nnotations",
       {{20486, "&Options..."},
        {20483, "&Symbols..."},
        {20480, "&Color..."},
        {20482, "&Edit Text..."},
        kSeparator,
        {20488, "Select &All"},
        {20489, "Select &Next\tCtrl+K"},
        {20490, "Select &Previous\tCtrl+L"},
        kSeparator,
        {20485, "Move &Forward\tCtrl+F"},
        {20484, "Move &Backward\tCtrl+B"},
        {20481, "&Delete\tCtrl+D"}}},
      {"Sc&ript",
       {{20707, "&Open Script..."},
        {20708, "Script &Editor"},
        {20712, "&Third Party Interfaces"},
        kSeparator,
        {20702, "User Item &1"},
        {20703, "User Item &2"},
        {20704, "User Item &3"},
        {20705, "User Item &4"},
        {20706, "User Item &5"},
        {20709, "User Item &6"},
        {20710, "User Item &7"},
        {20711, "User Item &8"},
        {20713, "User Item &9"},
        {20714, "User Item 1&0"}}},
      {"&Help",
       {{20640, "&Index"},
        {20645, "&Using Help"},
        kSeparator,
        {20638, "Quelmar &Manual"},
        {20639, "Quelmar &Tutorials"},
        {20637, "Modeling T&utorials"},
        {20636, "&Home"}}},
  };
  return kBar;
}

// Where the top-level Cancel command stands: after Annotations and Script,
// before Help.
constexpr const char* kCancelCaption = "Ca&ncel";

}  // namespace

win::MenuHandle BuildMainMenuBar() {
  win::MenuHandle bar = win::CreateMenu();
  for (const Popup& popup : MenuBarData()) {
    if (std::string_view(popup.caption) == "&Help")
      win::AppendMenu(bar, win::MF_STRING | win::MF_GRAYED, kMenuCancel, kCancelCaption);
    win::MenuHandle menu = win::CreatePopupMenu();
    for (const Item& item : popup.items) {
      if (item.id == 0) {
        win::AppendMenu(menu, win::MF_SEPARATOR, 0, "");
      } else {
        win::AppendMenu(menu, win::MF_STRING, static_cast<uintptr_t>(item.id), item.caption);
      }
    }
    win::AppendMenu(bar, win::MF_POPUP, menu, popup.caption);
  }
  return bar;
}

std::vector<win::Accelerator> MainAcceleratorEntries() {
  using win::FCONTROL;
  using win::FSHIFT;
  using win::FVIRTKEY;
  auto key = [](uint8_t flags, int k, int command) {
    return win::Accelerator{static_cast<uint8_t>(FVIRTKEY | flags), static_cast<uint16_t>(k),
                            static_cast<uint16_t>(command)};
  };
  return {
      key(FCONTROL, 'A', 20623),        key(0, win::VK_F12, 20623),          key(FCONTROL, 'B', 20484),
      key(FCONTROL, 'C', 20592),        key(FCONTROL, 'D', 20481),           key(FCONTROL, 'F', 20485),
      key(FCONTROL, 'K', 20489),        key(FCONTROL, 'L', 20490),           key(FCONTROL, 'N', 20618),
      key(FCONTROL, 'O', 20619),        key(FCONTROL, win::VK_F12, 20619),   key(FCONTROL, 'P', 20621),
      key(FCONTROL, 'S', 20622),        key(FSHIFT, win::VK_F12, 20622),     key(FCONTROL, 'V', 20597),
      key(0, win::VK_DELETE, 20591),    key(FSHIFT, win::VK_DELETE, 20595),  key(FCONTROL, 'X', 20595),
      key(0, win::VK_F11, 20538),
      // The key every user tries first to take an edit back.
      key(FCONTROL, 'Z', 20606),
  };
}

std::vector<win::ToolbarButton> MainToolbarButtons() {
  std::vector<win::ToolbarButton> buttons;
  auto add = [&](int id, int image, bool group) {
    win::ToolbarButton b;
    b.id = id;
    b.image = image;
    b.checkGroup = group;
    buttons.push_back(b);
  };
  auto separator = [&] { buttons.push_back(win::ToolbarButton{}); };
  for (int i = 0; i < 8; ++i) add(kFirstToolButton + i, i, true);
  separator();
  for (int i = 8; i < 12; ++i) add(kFirstToolButton + i, i, true);
  separator();
  for (int i = 0; i < 4; ++i) add(10300 + i, 12 + i, true);
  separator();
  add(20618, 16, false);
  add(20619, 17, false);
  add(20622, 18, false);
  separator();
  add(20595, 19, false);
  add(20592, 20, false);
  add(20597, 21, false);
  separator();
  add(20621, 22, false);
  add(20640, 24, false);
  return buttons;
}
